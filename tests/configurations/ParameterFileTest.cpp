/*
 * Checks how the parameter file is written, found again and read. Tests that touch the disk create
 * a ProjectFolder first, because the file's path comes from the open project held in State(); the
 * reading rules work on bytes in memory. Writing takes a full set of dialog texts, while reading
 * gives the raw text of an element or its integer with a default to fall back on.
 */
#include "configurations/ParameterFile.h"
#include "configurations/ParGenModel.h"
#include "shell/QuillonError.h"

#include "support/ProjectFixture.h"
#include "support/QtPrinters.h"
#include <gtest/gtest.h>

using namespace Quillon;
using QuillonTest::ProjectFolder;

TEST(ParameterFile, WritesTheTwentyElementsThenTheComment) {
    ProjectFolder folder;
    Write_Parameter_File(ParGen_Defaults());
    const QByteArray& expected = QuillonTest::kDialogDefaultsFile;
    EXPECT_EQ(folder.read(QStringLiteral("ParGen.xml")), expected);
    // A second write over the existing file must replace it, giving the same bytes and nothing
    // appended.
    Write_Parameter_File(ParGen_Defaults());
    EXPECT_EQ(folder.read(QStringLiteral("ParGen.xml")), expected);
}

TEST(ParameterFile, AnExistingFileKeepsItsSpellingAndIsFoundWithoutRegardToCase) {
    ProjectFolder folder;
    folder.write(QStringLiteral("pargen.xml"), "<x><Eth_IP1>7</Eth_IP1></x>");
    ASSERT_TRUE(Parameter_File_Exists());
    EXPECT_EQ(ParameterFile::Load(Parameter_File_Path()).Integer(QStringLiteral("Eth_IP1")), 7);
    // The write has to go to the file that was found; on a case-sensitive file system a new
    // ParGen.xml would show up as a second entry below.
    Write_Parameter_File(ParGen_Defaults());
    EXPECT_EQ(QDir(folder.project()).entryList(QDir::Files),
              QStringList{QStringLiteral("pargen.xml")});
}

TEST(ParameterFile, ReadingRules) {
    const ParameterFile file = ParameterFile::From_Bytes(
        "<Other><Extra>1</Extra><Eth_IP2>300</Eth_IP2><Eth_IP1>10</Eth_IP1><eth_ip3>5</eth_ip3>"
        "<Eth_PORT></Eth_PORT><Eth_IP1>99</Eth_IP1><DeviceNet_ID>abc</DeviceNet_ID>"
        "<Eth_SM1><x/></Eth_SM1></Other>");
    EXPECT_EQ(file.Integer(QStringLiteral("Eth_IP1")), 10);  // first of two
    EXPECT_EQ(file.Integer(QStringLiteral("Eth_IP2")), 300); // cut by the field, not here
    EXPECT_EQ(file.Integer(QStringLiteral("Eth_IP3")), 0);   // names match case included
    // An empty element gives the default as an integer, but its text stays empty, as the last
    // check of this test shows.
    EXPECT_EQ(file.Integer(QStringLiteral("Eth_PORT")), 10001);
    EXPECT_EQ(file.Integer(QStringLiteral("DeviceNet_ID")), 20);
    EXPECT_EQ(file.Integer(QStringLiteral("Eth_SM1")), 255); // holds an element
    EXPECT_EQ(file.Integer(QStringLiteral("DeviceNet_NB_OUT")), 455);
    EXPECT_EQ(file.Text(QStringLiteral("Eth_PORT")), QString());
}

TEST(ParameterFile, MalformedFileRaisesTheParserError) {
    ProjectFolder folder;
    folder.write(QStringLiteral("ParGen.xml"), "<Par_Gen><Eth_IP1>1</Par_Gen>");
    try {
        ParameterFile::Load(Parameter_File_Path());
        // Reached only when Load does not throw, so a file accepted by mistake cannot pass the
        // test.
        FAIL();
    } catch (const QuillonError& error) {
        EXPECT_TRUE(error.text().contains(QStringLiteral("ParGen.xml")));
        EXPECT_TRUE(error.text().contains(QStringLiteral("(line 1, column ")))
            << error.text().toStdString();
    }
}

TEST(ParameterFile, NothingIsFoundWithoutAnOpenConfiguration) {
    ProjectFolder folder;
    // Clearing the path stands for a closed configuration: the lookup then just says no, whereas
    // writing raises an error.
    State().Path_Project.clear();
    EXPECT_FALSE(Parameter_File_Exists());
    EXPECT_THROW(Write_Parameter_File(ParGen_Defaults()), QuillonError);
}
