#include "configurations/ParameterFile.h"
#include "shell/QuillonError.h"

#include "support/ProjectFixture.h"
#include "support/QtPrinters.h"
#include <gtest/gtest.h>

using namespace Quillon;
using QuillonTest::ProjectFolder;

TEST(ParameterFile, WritesTheTwentyElementsThenTheComment) {
    ProjectFolder folder;
    Write_Parameter_File(QuillonTest::Dialog_Default_Texts());
    const QByteArray expected =
        "<Par_Gen><Select_Device>1</Select_Device><Eth_IP1>192</Eth_IP1><Eth_IP2>168</Eth_IP2>"
        "<Eth_IP3>0</Eth_IP3><Eth_IP4>15</Eth_IP4><Eth_SM1>255</Eth_SM1><Eth_SM2>255</Eth_SM2>"
        "<Eth_SM3>255</Eth_SM3><Eth_SM4>0</Eth_SM4><Eth_En_Gat>0</Eth_En_Gat>"
        "<Eth_GAT1>192</Eth_GAT1><Eth_GAT2>168</Eth_GAT2><Eth_GAT3>0</Eth_GAT3>"
        "<Eth_GAT4>1</Eth_GAT4><Eth_PORT>10001</Eth_PORT><Eth_PROTO>0</Eth_PROTO>"
        "<DeviceNet_ID>20</DeviceNet_ID><DeviceNet_Baud>2</DeviceNet_Baud>"
        "<DeviceNet_NB_IN>455</DeviceNet_NB_IN><DeviceNet_NB_OUT>455</DeviceNet_NB_OUT>"
        "</Par_Gen><!--SW_VERSION = 2.001-->";
    EXPECT_EQ(folder.read(QStringLiteral("ParGen.xml")), expected);
    Write_Parameter_File(QuillonTest::Dialog_Default_Texts());
    EXPECT_EQ(folder.read(QStringLiteral("ParGen.xml")), expected);
}

TEST(ParameterFile, AnExistingFileKeepsItsSpellingAndIsFoundWithoutRegardToCase) {
    ProjectFolder folder;
    folder.write(QStringLiteral("pargen.xml"), "<x><Eth_IP1>7</Eth_IP1></x>");
    ASSERT_TRUE(Parameter_File_Exists());
    EXPECT_EQ(ParameterFile::Load(Parameter_File_Path()).Integer(QStringLiteral("Eth_IP1")), 7);
    Write_Parameter_File(QuillonTest::Dialog_Default_Texts());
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
    EXPECT_EQ(file.Integer(QStringLiteral("Eth_PORT")), 10001);
    EXPECT_EQ(file.Integer(QStringLiteral("DeviceNet_ID")), 20);
    EXPECT_EQ(file.Integer(QStringLiteral("Eth_SM1")), 255); // holds an element
    EXPECT_EQ(file.Integer(QStringLiteral("DeviceNet_NB_OUT")), 455);
    EXPECT_EQ(file.Text(QStringLiteral("Eth_PORT")), QString());
}

TEST(ParameterFile, IntegerSyntax) {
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
                 {"abc", {}}};
    for (const auto& c : cases)
        EXPECT_EQ(Parameter_Integer(QString::fromLatin1(c.text)), c.value) << c.text;
}

TEST(ParameterFile, MalformedFileRaisesTheParserError) {
    ProjectFolder folder;
    folder.write(QStringLiteral("ParGen.xml"), "<Par_Gen><Eth_IP1>1</Par_Gen>");
    try {
        ParameterFile::Load(Parameter_File_Path());
        FAIL();
    } catch (const QuillonError& error) {
        EXPECT_TRUE(error.text().contains(QStringLiteral("ParGen.xml")));
        EXPECT_TRUE(error.text().contains(QStringLiteral("(line 1, column ")))
            << error.text().toStdString();
    }
}

TEST(ParameterFile, NothingIsFoundWithoutAnOpenConfiguration) {
    ProjectFolder folder;
    State().Path_Project.clear();
    EXPECT_FALSE(Parameter_File_Exists());
    EXPECT_THROW(Write_Parameter_File(QuillonTest::Dialog_Default_Texts()), QuillonError);
}
