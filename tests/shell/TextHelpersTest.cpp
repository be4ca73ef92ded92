/*
 * Checks two text helpers with tables of input and expected result: a strict parser for 32-bit
 * decimal integers, and a trimmer for the ends of a text.
 */
#include "shell/TextHelpers.h"

#include "support/QtPrinters.h"
#include <gtest/gtest.h>

using namespace Quillon;

// The whole text must be the number: an optional sign, then decimal digits. Leading zeros do not
// mean octal, so 007 is 7. 2147483647 is accepted, while 2147483648 no longer fits and gives no
// value.
TEST(TextHelpers, IntegerSyntax) {
    const struct {
        const char* text;
        std::optional<std::int32_t> value;
    } cases[] = {{"12", 12},
                 {"-1", -1},
                 {"+5", 5},
                 {"007", 7},
                 {"2147483647", 2147483647},
                 {"-2147483648", INT32_MIN},
                 {"2147483648", {}},
                 {"", {}},
                 {" 1", {}},
                 {"1 ", {}},
                 {"0x10", {}},
                 {"1.5", {}},
                 {"-", {}},
                 {"+-1", {}},
                 {"1e3", {}},
                 {"abc", {}}};
    for (const auto& c : cases)
        EXPECT_EQ(Parse_Integer(QString::fromLatin1(c.text)), c.value) << c.text;
    // Digits of other scripts are no decimal digits here.
    EXPECT_EQ(Parse_Integer(QStringLiteral("\u0661")), std::nullopt);
}

// Characters up to the blank (0x20) go at both ends, while 0x7F and blanks inside the text stay.
TEST(TextHelpers, TrimBlanksRemovesBlanksAndControlCharactersAtBothEnds) {
    const struct {
        const char* text;
        const char* trimmed;
    } cases[] = {{"", ""},
                 {"   ", ""},
                 {" a ", "a"},
                 {"\t\r\na b\x01", "a b"},
                 {"a  b", "a  b"},
                 {"\x1f"
                  "x"
                  "\x20",
                  "x"},
                 {"x\x7f", "x\x7f"}};
    for (const auto& c : cases)
        EXPECT_EQ(Trim_Blanks(QString::fromLatin1(c.text)), QString::fromLatin1(c.trimmed))
            << c.text;
    EXPECT_EQ(Trim_Blanks(QStringLiteral("\u00a0x")),
              QStringLiteral("\u00a0x")); // no-break space stays
}
