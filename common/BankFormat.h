#pragma once
// The two bank files the converter reads its configuration from, both ways: built from the
// parameters' integers, and read back into the parameter file's key/value texts. bank.bin is the
// 26-byte list (the value 4, then every listed parameter at its width); bank_k.bin is the
// 2048-byte image of Parameter_Record with its byte sum in the last four bytes. Multi-byte values
// are little-endian. Standard C++ only: the flasher decodes what it reads from a unit with it.

#include "ParameterLayout.h"
#include "ParameterRecord.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Quillon {

inline constexpr int kBankImageSize = 2048;
inline constexpr int kImageChecksumOffset = kBankImageSize - 4;

using BankImage = std::array<std::uint8_t, kBankImageSize>;

// The integers of a parameter file, one per table row in table order (a missing key or a text
// that is not an integer already replaced by its file default), and whether the gateway counts as
// off in the image (its tick missing or exactly "0").
struct ParameterIntegers {
    std::array<std::int32_t, kParameterCount> values{};
    bool gatewayDisabled = true;
};

// The record with every field at its built-in default, the fixed fields included: what the image
// of a configuration without a parameter file holds.
Parameter_Record Default_Record();
// Stores each parameter's integer at its place in the record.
void Apply_Parameters(Parameter_Record& record, const ParameterIntegers& integers);
// Default_Record with the parameters applied.
Parameter_Record Record_Of(const ParameterIntegers& integers);

// bank.bin: the 4 bytes 04 00 00 00 without values (no parameter file), else 26 bytes.
std::vector<std::uint8_t> Encode_Bank_List(const ParameterIntegers* integers);
// bank_k.bin: the 2048-byte image of the record, its byte sum in the last four bytes.
BankImage Encode_Bank_Image(const Parameter_Record& record);

enum class BankKind { List, Image };

struct BankParameter {
    std::string key;
    std::string value;
    bool operator==(const BankParameter&) const = default;
};

// What a bank file holds: its parameters as decimal texts in table order, or why it holds none.
struct DecodedBank {
    BankKind kind = BankKind::List;
    std::vector<BankParameter> parameters;
    std::string error; // empty when the bytes decoded

    bool ok() const { return error.empty(); }
};

// Reads a 26-byte bank list: every listed parameter, none left out. An error for another size or
// a first word other than 4.
DecodedBank Decode_Bank_List(std::span<const std::uint8_t> bytes);
// Reads a 2048-byte configuration image. It holds no Eth_PROTO, no Eth_En_Gat and no gateway
// while that is off (255.255.255.255), so those keys are left out. An error for another size, a
// checksum that is not the byte sum, or any byte that the image of the decoded values would not
// hold (a fixed field, the padding, a rate or port that differs from its copy, a rate that is no
// DeviceNet rate).
DecodedBank Decode_Bank_Image(std::span<const std::uint8_t> bytes);
// Either of the above by the size of `bytes`; an error for a size that is neither.
DecodedBank Decode_Bank(std::span<const std::uint8_t> bytes);

// Every key the bytes of a bank file decide, in table order, with its text: a list's
// parameters; an image's decoded parameters and the gateway tick, 1 exactly when the image holds
// a gateway (an image stores it only as the gateway's bytes, 255.255.255.255 while it is off).
// `bank` must have decoded.
std::vector<BankParameter> Decided_Parameters(const DecodedBank& bank);

// The texts of a parameter file, in table order, from which the bank files are built again with
// exactly the decoded bytes: the decided values (Decided_Parameters); Select_Device 0 for a list
// and 1 for an image; every other key its dialog default. `bank` must have decoded.
std::vector<std::string> Parameter_File_Texts(const DecodedBank& bank);

} // namespace Quillon
