// The bank files read back into the parameter file's texts, and what is refused on the way.
#include "BankFormat.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace Quillon;

namespace {

// Takes the digits in pairs, so "3412" gives the bytes 34 and 12, and a lone last digit is
// dropped. The bound is i + 1 < size because size - 1 would wrap round for an empty string.
std::vector<std::uint8_t> fromHex(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The integers of the Set Communication defaults, the gateway off unless `gatewayOn`.
ParameterIntegers dialogDefaults(bool gatewayOn = false) {
    ParameterIntegers integers;
    for (std::size_t i = 0; i < integers.values.size(); ++i)
        integers.values[i] = kParameterTable[i].dialogDefault;
    // The flag is kept the other way round from the dialog's tick, hence the negation.
    integers.gatewayDisabled = !gatewayOn;
    return integers;
}

// The key must name a row of the parameter table: the index goes straight into the array, with no
// check here.
void set(ParameterIntegers& integers, std::string_view key, std::int32_t value) {
    integers.values[static_cast<std::size_t>(Parameter_Index(key))] = value;
}

// Copies the fixed-size image into a vector, so that the cases below can shorten or patch it and
// pass it to Decode_Bank just like a list.
std::vector<std::uint8_t> imageOf(const ParameterIntegers& integers) {
    const BankImage image = Encode_Bank_Image(Record_Of(integers));
    return {image.begin(), image.end()};
}

// Stores `value` little-endian at `offset` and puts the checksum right again.
void patch(std::vector<std::uint8_t>& image, std::size_t offset, std::uint32_t value, int width) {
    // The low byte goes first: 9601 is hex 2581, so a width of 4 stores 81 25 00 00.
    for (int i = 0; i < width; ++i)
        image[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    // The sum covers the bytes before the checksum field. Without a fresh sum a patched image
    // would be refused for its checksum, and the check of the patched field would not be reached.
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < kImageChecksumOffset; ++i)
        sum += image[i];
    for (std::size_t i = 0; i < 4; ++i)
        image[kImageChecksumOffset + i] = static_cast<std::uint8_t>(sum >> (8 * i));
}

// Keeps the decoder's order, so a comparison checks the order too. The space after each pair lets
// a search for "DeviceNet_Baud=1 " miss a longer number such as 10.
std::string text(const DecodedBank& bank) {
    std::string all;
    for (const BankParameter& p : bank.parameters)
        all += p.key + "=" + p.value + " ";
    return all;
}

// 26 bytes: the marker 04 00 00 00, address, mask, gateway flag, gateway, port, protocol,
// DeviceNet id, baud index and the two sizes. The 16-bit fields have their low byte first: 11 27
// is hex 2711, or 10001, and c7 01 is 455.
const char* const kDefaultsList = "04000000c0a8000fffffff0000c0a800011127001402c701c701";

} // namespace

TEST(BankFormat, TheDialogDefaultsListIsTheKnownBytesAndReadsBackWhole) {
    const ParameterIntegers defaults = dialogDefaults();
    EXPECT_EQ(Encode_Bank_List(&defaults), fromHex(kDefaultsList));
    // Without parameters the list is just its marker. Decode_Bank refuses those four bytes, as the
    // fourByteList case below shows.
    EXPECT_EQ(Encode_Bank_List(nullptr), fromHex("04000000"));

    const DecodedBank bank = Decode_Bank(fromHex(kDefaultsList));
    ASSERT_TRUE(bank.ok()) << bank.error;
    EXPECT_EQ(bank.kind, BankKind::List);
    EXPECT_EQ(text(bank), "Eth_IP1=192 Eth_IP2=168 Eth_IP3=0 Eth_IP4=15 Eth_SM1=255 Eth_SM2=255 "
                          "Eth_SM3=255 Eth_SM4=0 Eth_En_Gat=0 Eth_GAT1=192 Eth_GAT2=168 "
                          "Eth_GAT3=0 Eth_GAT4=1 Eth_PORT=10001 Eth_PROTO=0 DeviceNet_ID=20 "
                          "DeviceNet_Baud=2 DeviceNet_NB_IN=455 DeviceNet_NB_OUT=455 ");
    const std::vector<std::string> file = Parameter_File_Texts(bank);
    EXPECT_EQ(file.front(), "0"); // Select_Device: the old hardware reads bank.bin
}

TEST(BankFormat, ListFieldsReadAtTheirOffsetsAndWidths) {
    // Every field a different value, the 16-bit ones with both bytes set.
    const DecodedBank bank = Decode_Bank_List(fromHex("04000000"
                                                      "0102030405060708"
                                                      "02"
                                                      "090a0b0c"
                                                      "ffff"
                                                      "01"
                                                      "3f"
                                                      "07"
                                                      "0001"
                                                      "3412"));
    // The list reader does not limit values to what the dialog offers: gateway flag 2 and baud
    // index 7 come back as stored. 00 01 reads as 256, and 34 12 as hex 1234, or 4660.
    ASSERT_TRUE(bank.ok()) << bank.error;
    EXPECT_EQ(text(bank), "Eth_IP1=1 Eth_IP2=2 Eth_IP3=3 Eth_IP4=4 Eth_SM1=5 Eth_SM2=6 Eth_SM3=7 "
                          "Eth_SM4=8 Eth_En_Gat=2 Eth_GAT1=9 Eth_GAT2=10 Eth_GAT3=11 Eth_GAT4=12 "
                          "Eth_PORT=65535 Eth_PROTO=1 DeviceNet_ID=63 DeviceNet_Baud=7 "
                          "DeviceNet_NB_IN=256 DeviceNet_NB_OUT=4660 ");
}

// An image yields neither the gateway tick nor the protocol, and no gateway address while the
// gateway is off. Parameter_File_Texts still gives a text for each of them: the tick is 1 just in
// the case with a gateway, the protocol is 0, and a missing Eth_GAT1 becomes the dialog's default,
// 192.
TEST(BankFormat, AnImageLeavesOutWhatItDoesNotHold) {
    const struct {
        const char* name;
        ParameterIntegers integers;
        std::string expected;
        const char* gatewayTick; // in the parameter file texts
        const char* gateway1;
    } cases[] = {
        {"gatewayOff", dialogDefaults(),
         "Eth_IP1=192 Eth_IP2=168 Eth_IP3=0 Eth_IP4=15 Eth_SM1=255 Eth_SM2=255 Eth_SM3=255 "
         "Eth_SM4=0 Eth_PORT=10001 DeviceNet_ID=20 DeviceNet_Baud=2 DeviceNet_NB_IN=455 "
         "DeviceNet_NB_OUT=455 ",
         "0", "192"},
        {"gatewayOn", dialogDefaults(true),
         "Eth_IP1=192 Eth_IP2=168 Eth_IP3=0 Eth_IP4=15 Eth_SM1=255 Eth_SM2=255 Eth_SM3=255 "
         "Eth_SM4=0 Eth_GAT1=192 Eth_GAT2=168 Eth_GAT3=0 Eth_GAT4=1 Eth_PORT=10001 "
         "DeviceNet_ID=20 DeviceNet_Baud=2 DeviceNet_NB_IN=455 DeviceNet_NB_OUT=455 ",
         "1", "192"},
    };
    for (const auto& c : cases) {
        const DecodedBank bank = Decode_Bank(imageOf(c.integers));
        ASSERT_TRUE(bank.ok()) << c.name << ": " << bank.error;
        EXPECT_EQ(bank.kind, BankKind::Image) << c.name;
        EXPECT_EQ(text(bank), c.expected) << c.name;
        const std::vector<std::string> file = Parameter_File_Texts(bank);
        // One text for each table row is what makes the lookups by Parameter_Index below valid, so
        // a wrong size ends the test here.
        ASSERT_EQ(file.size(), std::size(kParameterTable));
        EXPECT_EQ(file[0], "1") << c.name; // Select_Device: the new hardware reads bank_k.bin
        EXPECT_EQ(file[static_cast<std::size_t>(Parameter_Index("Eth_En_Gat"))], c.gatewayTick);
        EXPECT_EQ(file[static_cast<std::size_t>(Parameter_Index("Eth_GAT1"))], c.gateway1);
        EXPECT_EQ(file[static_cast<std::size_t>(Parameter_Index("Eth_PROTO"))], "0");
    }
}

TEST(BankFormat, ImageEdgeValuesReadBackAsStored) {
    // The gateway has to be on, or the image would leave out the Eth_GAT values set below.
    ParameterIntegers integers = dialogDefaults(true);
    set(integers, "Eth_GAT1", 0);
    set(integers, "Eth_GAT4", 255);
    set(integers, "Eth_PORT", 0);
    set(integers, "DeviceNet_ID", -1);
    set(integers, "DeviceNet_Baud", 0);
    set(integers, "DeviceNet_NB_IN", 0);
    set(integers, "DeviceNet_NB_OUT", 2147483647);
    const DecodedBank bank = Decode_Bank_Image(imageOf(integers));
    ASSERT_TRUE(bank.ok()) << bank.error;
    // A first gateway number of 0 must not be taken for "no gateway", and -1 and 2147483647 come
    // back right only if all 32 bits and the sign survive.
    EXPECT_NE(text(bank).find("Eth_GAT1=0 Eth_GAT2=168 Eth_GAT3=0 Eth_GAT4=255 Eth_PORT=0 "
                              "DeviceNet_ID=-1 DeviceNet_Baud=0 DeviceNet_NB_IN=0 "
                              "DeviceNet_NB_OUT=2147483647 "),
              std::string::npos)
        << text(bank);
    set(integers, "DeviceNet_Baud", 1);
    // With 0 above and 2 in the defaults, this covers the three rates the dialog offers.
    EXPECT_NE(text(Decode_Bank_Image(imageOf(integers))).find("DeviceNet_Baud=1 "),
              std::string::npos);
}

TEST(BankFormat, MalformedBankFilesAreRefusedWithTheReason) {
    const std::vector<std::uint8_t> image = imageOf(dialogDefaults());
    // Works on a copy with a corrected checksum, so each case differs from a good image in one
    // field alone and is refused for that field.
    const auto changed = [&image](std::size_t offset, std::uint32_t value, int width) {
        std::vector<std::uint8_t> bytes = image;
        patch(bytes, offset, value, width);
        return bytes;
    };
    std::vector<std::uint8_t> badChecksum = image;
    // Raised directly and not through patch, which would put the sum right again: 3483 becomes
    // 3484.
    ++badChecksum[kImageChecksumOffset];
    // The length is judged first, so listOneShort, which has lost a marker byte, is still refused
    // for its 25 bytes. The zeros pass the checksum, as 0 is their sum, and fail at the first
    // fixed byte. The reported offset is the first byte that differs: lastFixedField writes four
    // zeros at 344, but 344 and 345 hold zero already, so 346 is named.
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string reason;
    } cases[] = {
        {"empty", {}, "0 bytes: a bank list holds 26, a configuration image 2048"},
        {"fourByteList", fromHex("04000000"), "4 bytes"},
        {"listOneShort", fromHex(std::string(kDefaultsList).substr(2)), "25 bytes"},
        {"listOneLong", fromHex(std::string(kDefaultsList) + "00"), "27 bytes"},
        {"imageOneShort", std::vector<std::uint8_t>(image.begin(), image.end() - 1), "2047 bytes"},
        {"listMarker5", fromHex("05" + std::string(kDefaultsList).substr(2)),
         "a bank list starts with 04 00 00 00"},
        {"listMarkerHighByte", fromHex("04000001" + std::string(kDefaultsList).substr(8)),
         "a bank list starts with 04 00 00 00"},
        {"checksumOffByOne", badChecksum,
         "checksum mismatch: the image stores 3484, its bytes "
         "sum to 3483"},
        {"erased", std::vector<std::uint8_t>(kBankImageSize, 0xFF), "checksum mismatch"},
        {"zeros", std::vector<std::uint8_t>(kBankImageSize, 0),
         "not a configuration image: offset 0 holds 00, not 20"},
        {"rateNotDeviceNet", changed(0, 100000, 4), "offset 0 holds A0, not 20"},
        {"rateCopyDiffers", changed(4, 125000, 4), "offset 4 holds 48, not 20"},
        {"fixedField", changed(12, 9601, 4), "offset 12 holds 81, not 80"},
        {"applicationPort", changed(52, 10001, 2), "offset 52 holds 11, not 10"},
        {"portCopyDiffers", changed(56, 10002, 2), "offset 56 holds 12, not 11"},
        {"lastFixedField", changed(344, 0, 4), "offset 346 holds 00, not 06"},
        {"padding", changed(2043, 1, 1), "offset 2043 holds 01, not 00"},
    };
    for (const auto& c : cases) {
        const DecodedBank bank = Decode_Bank(c.bytes);
        EXPECT_FALSE(bank.ok()) << c.name;
        // Only part of the message is compared, as it may say more than the reason. A refused file
        // must also hand on no parameters, not even those read before the fault.
        EXPECT_NE(bank.error.find(c.reason), std::string::npos) << c.name << ": " << bank.error;
        EXPECT_TRUE(bank.parameters.empty()) << c.name;
    }
}
