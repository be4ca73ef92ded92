// Windows port names as the registry, the DOS device table and --port give them.
#include "ComName.h"

#include <gtest/gtest.h>

using SerUpdate::comPortNumber;

TEST(ComName, ReadsTheNumberOfCOMnInAnyCase) {
    EXPECT_EQ(comPortNumber("COM1"), 1);
    EXPECT_EQ(comPortNumber("com7"), 7);
    EXPECT_EQ(comPortNumber("Com12"), 12);
    EXPECT_EQ(comPortNumber("COM256"), 256);
}

TEST(ComName, MalformedNamesAreNoComPorts) {
    for (const char* name : {"", "COM", "COM0", "COM01", "COM257", "COM1000", "COMx", "COM1x",
                             "COM 1", "CO1", "LPT1", R"(\\.\COM1)", "COM-1", "\x03OM1", "cOm+1"})
        EXPECT_FALSE(comPortNumber(name)) << name;
}
