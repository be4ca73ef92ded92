/*
 * Builds the two bank files from a parameter file and compares their bytes at fixed offsets. A
 * test writes ParGen.xml through the fixture or by hand, then Build_Bank_Data fills the buffers
 * and Save_Bank_Files puts them into the bin folder, in that order. The fixture reads both files
 * back, so the expectations apply to what is on disk. Numbers wider than a byte are stored low
 * byte first, addresses in reading order, and the image ends with a checksum.
 */
#include "configurations/ParGenModel.h"
#include "configurations/ParameterFile.h"
#include "image/USaveBincc.h"
#include "shell/QuillonError.h"

#include "support/ProjectFixture.h"
#include "support/QtPrinters.h"
#include <gtest/gtest.h>

using namespace Quillon;
using QuillonTest::ProjectFolder;

namespace {

// fromHex skips characters that are not hex digits, so the blanks in some literals do no harm.
QByteArray hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text));
}

// Each byte becomes unsigned before it is widened, because a signed char such as 0x9b would spread
// its sign over the higher bytes. The top byte is widened to 32 bits before its shift to keep it
// out of an int's sign bit. Bytes ed 0d 00 00 give 237 + 13 * 256 = 3565. The image must have its
// full 2048 bytes.
std::uint32_t storedChecksum(const QByteArray& image) {
    return static_cast<std::uint8_t>(image[2044]) | static_cast<std::uint8_t>(image[2045]) << 8 |
           static_cast<std::uint8_t>(image[2046]) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(image[2047])) << 24;
}

class BankFilesTest : public ::testing::Test {
protected:
    // Writes the dialog's defaults with the given texts changed, builds and saves.
    void buildWith(const QList<QPair<const char*, QString>>& changes = {}) {
        // Starting from the defaults lets a test name only the texts it cares about; the texts are
        // not range-checked on the way to the file.
        ParameterTexts texts = ParGen_Defaults();
        for (const auto& [key, text] : changes)
            texts.Set(QString::fromLatin1(key), text);
        Write_Parameter_File(texts);
        buildAndSave();
    }
    void buildAndSave() {
        Build_Bank_Data();
        Save_Bank_Files();
        list = folder.read(QStringLiteral("bin/bank.bin"));
        image = folder.read(QStringLiteral("bin/bank_k.bin"));
    }

    ProjectFolder folder;
    // Both arrays hold the files as last read back by buildAndSave. If building or saving throws,
    // they keep the bytes of the run before.
    QByteArray list;
    QByteArray image;
};

} // namespace

TEST_F(BankFilesTest, WithoutParameterFileTheImageCarriesTheBuiltInDefaults) {
    buildAndSave();
    EXPECT_EQ(list, hex("04000000"));
    ASSERT_EQ(image.size(), 2048);
    EXPECT_EQ(image.left(8), hex("90d0030090d00300")); // 250000 twice
    EXPECT_EQ(image.mid(28, 4), hex("00000000"));      // node ID 0
    EXPECT_EQ(image.mid(40, 24), hex("c0a802cdffffff00ffffffff10271127112700008025 0000"));
    EXPECT_EQ(image.mid(116, 8), hex("0000000000000000"));
    EXPECT_EQ(storedChecksum(image), 3565u);
    EXPECT_EQ(image.right(4), hex("ed0d0000"));
}

TEST_F(BankFilesTest, DialogDefaultsWithTheGatewayDisabled) {
    buildWith();
    // After four leading bytes come address, mask, gateway flag (offset 12), gateway address, port
    // (17), a zero, node ID (20), baud item (21) and the two sizes, 455 being c7 01. The gateway
    // address is listed although the flag is 0; the image has ff bytes in its place.
    EXPECT_EQ(list, hex("04000000c0a8000fffffff0000c0a800011127001402c701c701"));
    ASSERT_EQ(image.size(), 2048);
    EXPECT_EQ(image.left(16), hex("20a1070020a107000000000080250000"));
    EXPECT_EQ(image.mid(16, 12), QByteArray(12, '\0'));
    EXPECT_EQ(image.mid(28, 4), hex("14000000"));
    EXPECT_EQ(image.mid(40, 24), hex("c0a8000fffffff00ffffffff1027112711270000 80250000"));
    EXPECT_EQ(image.mid(116, 8), hex("c7010000c7010000"));
    EXPECT_EQ(image.mid(124, 220), QByteArray(220, '\0'));
    EXPECT_EQ(image.mid(344, 4), hex("00000600"));
    EXPECT_EQ(image.mid(348, 1696), QByteArray(1696, '\0'));
    // The bytes expected above already add up to 3483, so a non-zero byte in the stretches not
    // compared, 32 to 39 and 64 to 115, would raise the sum and show here.
    EXPECT_EQ(image.right(4), hex("9b0d0000")); // 3483
}

TEST_F(BankFilesTest, EnablingTheGatewayChangesTheImageAndOneListByte) {
    buildWith();
    const QByteArray disabledList = list;
    const QByteArray disabledImage = image;
    buildWith({{"Eth_En_Gat", QStringLiteral("1")}});
    EXPECT_EQ(image.mid(48, 4), hex("c0a80001"));
    // Four ff bytes (1020) give way to 192 + 168 + 0 + 1 = 361, which lowers the sum by 659.
    EXPECT_EQ(storedChecksum(image), 3483u - 659u);
    // The list carries the gateway address in both cases, so the flag at offset 12 is the one byte
    // allowed to differ.
    for (int i = 0; i < list.size(); ++i)
        EXPECT_EQ(list[i] == disabledList[i], i != 12) << "offset " << i;
    EXPECT_EQ(list[12], '\x01');
    EXPECT_EQ(image.left(48), disabledImage.left(48));
}

TEST_F(BankFilesTest, RateAndPortExamples) {
    buildWith({{"DeviceNet_Baud", QStringLiteral("0")}});
    EXPECT_EQ(image.left(8), hex("48e8010048e80100")); // 125000 twice
    EXPECT_EQ(list[21], '\x00');

    // The port appears twice in the image, at 54 and 56, and once in the list at 17; all three
    // must follow the setting.
    buildWith({{"Eth_PORT", QStringLiteral("65535")}});
    EXPECT_EQ(image.mid(54, 2), hex("ffff"));
    EXPECT_EQ(image.mid(56, 2), hex("ffff"));
    EXPECT_EQ(list.mid(17, 2), hex("ffff"));
}

TEST_F(BankFilesTest, ValuesOutsideTheirFieldsAreCutNotRefused) {
    // Each field keeps the low bits that fit: -1 becomes ffff as a port and ffffffff as a node ID.
    // Baud item 7 names no rate, so the image takes 500000, while the list stores the 7 itself.
    buildWith({{"Eth_IP4", QStringLiteral("300")},
               {"Eth_PORT", QStringLiteral("-1")},
               {"DeviceNet_ID", QStringLiteral("-1")},
               {"DeviceNet_Baud", QStringLiteral("7")}});
    EXPECT_EQ(image[43], '\x2c'); // 300 - 256 = 44
    EXPECT_EQ(list[7], '\x2c');
    EXPECT_EQ(image.mid(54, 2), hex("ffff"));
    EXPECT_EQ(image.mid(28, 4), hex("ffffffff"));
    EXPECT_EQ(image.left(4), hex("20a10700")); // 500000
    EXPECT_EQ(list[21], '\x07');
}

TEST_F(BankFilesTest, GatewayFlagReadsDifferentlyForListAndImage) {
    // The list stores the flag as an integer, so "yes" falls back to 0; the image looks at the
    // text and takes anything but "0" as enabled. With "yes" the two files therefore disagree, and
    // these cases pin that down.
    const struct {
        const char* flag;
        char listByte;
    } cases[] = {{"2", '\x02'}, {"yes", '\x00'}};
    for (const auto& c : cases) {
        buildWith(
            {{"Eth_En_Gat", QString::fromLatin1(c.flag)}, {"Eth_GAT1", QStringLiteral("10")}});
        EXPECT_EQ(image.mid(48, 4), hex("0aa80001")) << c.flag; // only "0" or missing disables
        EXPECT_EQ(list[12], c.listByte) << c.flag;
    }
    folder.write(QStringLiteral("ParGen.xml"), "<Par_Gen><Eth_GAT1>10</Eth_GAT1></Par_Gen>");
    buildAndSave();
    EXPECT_EQ(image.mid(48, 4), hex("ffffffff")); // missing flag disables
    EXPECT_EQ(list.mid(13, 4), hex("0aa80001"));
}

TEST_F(BankFilesTest, OtherRootNameOrderAndExtraElementsReadTheSame) {
    buildWith();
    const QByteArray expectedList = list;
    const QByteArray expectedImage = image;
    // Select_Device and Eth_PROTO are left out as well, and the bytes must still match those built
    // from the dialog's full file.
    folder.write(QStringLiteral("ParGen.xml"),
                 "<Root><DeviceNet_NB_OUT>455</DeviceNet_NB_OUT><Note>x</Note>"
                 "<DeviceNet_NB_IN>455</DeviceNet_NB_IN><DeviceNet_Baud>2</DeviceNet_Baud>"
                 "<DeviceNet_ID>20</DeviceNet_ID><Eth_PORT>10001</Eth_PORT><Eth_GAT4>1</Eth_GAT4>"
                 "<Eth_GAT3>0</Eth_GAT3><Eth_GAT2>168</Eth_GAT2><Eth_GAT1>192</Eth_GAT1>"
                 "<Eth_En_Gat>0</Eth_En_Gat><Eth_SM4>0</Eth_SM4><Eth_SM3>255</Eth_SM3>"
                 "<Eth_SM2>255</Eth_SM2><Eth_SM1>255</Eth_SM1><Eth_IP4>15</Eth_IP4>"
                 "<Eth_IP3>0</Eth_IP3><Eth_IP2>168</Eth_IP2><Eth_IP1>192</Eth_IP1></Root>");
    buildAndSave();
    EXPECT_EQ(list, expectedList);
    EXPECT_EQ(image, expectedImage);
}

TEST_F(BankFilesTest, EmptyPortTextAndEmptyRootTakeDefaults) {
    buildWith({{"Eth_PORT", QString()}});
    EXPECT_EQ(list.mid(17, 2), hex("1127"));
    EXPECT_EQ(image.mid(54, 2), hex("1127"));
    // An empty root is not the same as no file: the list has its full 26 bytes with the dialog's
    // defaults, not just the first four.
    folder.write(QStringLiteral("ParGen.xml"), "<Par_Gen/>");
    buildAndSave();
    EXPECT_EQ(list, hex("04000000c0a8000fffffff0000c0a800011127001402c701c701"));
}

TEST_F(BankFilesTest, TwoBuildsFromOneFileAreIdentical) {
    buildWith({{"Eth_En_Gat", QStringLiteral("1")}});
    const QByteArray firstList = list;
    const QByteArray firstImage = image;
    // Building again without rewriting the file shows that nothing carries over from the buffers
    // of the first build.
    buildAndSave();
    EXPECT_EQ(list, firstList);
    EXPECT_EQ(image, firstImage);
}

TEST_F(BankFilesTest, MalformedFileStopsTheBuildAndWritesNothing) {
    buildWith();
    const QByteArray oldList = list;
    folder.write(QStringLiteral("ParGen.xml"), "<Par_Gen><Eth_IP1>1</Eth_IP1>");
    EXPECT_THROW(Build_Bank_Data(), QuillonError);
    EXPECT_EQ(Bank_List_Bytes(), oldList); // buffers of the last build untouched
}

TEST_F(BankFilesTest, MissingBinFolderIsMadeAgainAndOtherSpellingsAreReplaced) {
    QDir(folder.path(QStringLiteral("bin"))).removeRecursively();
    buildWith();
    EXPECT_EQ(list.size(), 26);
    // The file is emptied before it is renamed, so the 2048 bytes found at the end can only come
    // from the new save, which must reuse the spelling bank_K.bin.
    folder.write(QStringLiteral("bin/bank_k.bin"), QByteArray());
    QFile::rename(folder.path(QStringLiteral("bin/bank_k.bin")),
                  folder.path(QStringLiteral("bin/bank_K.bin")));
    buildAndSave();
    EXPECT_EQ(QDir(folder.path(QStringLiteral("bin"))).entryList(QDir::Files),
              (QStringList{QStringLiteral("bank.bin"), QStringLiteral("bank_K.bin")}));
    EXPECT_EQ(folder.read(QStringLiteral("bin/bank_K.bin")).size(), 2048);
}

TEST_F(BankFilesTest, AFileThatCannotBeWrittenRaisesAndLeavesNoPartialFile) {
    buildWith();
    QFile::remove(folder.path(QStringLiteral("bin/bank_k.bin")));
    // A folder under the file's name makes the save fail without relying on access rights. The
    // search below then looks for leftovers whose names go on after ".bin".
    QDir(folder.project()).mkpath(QStringLiteral("bin/bank_k.bin")); // a folder in its place
    EXPECT_THROW(buildAndSave(), QuillonError);
    EXPECT_TRUE(QDir(folder.path(QStringLiteral("bin")))
                    .entryList({QStringLiteral("*.bin.*")}, QDir::Files)
                    .isEmpty());
}
