#include "BankFormat.h"

#include "DeviceFamily.h"

#include <algorithm>
#include <cassert>
#include <numeric>
#include <type_traits>
#include <utility>

namespace Quillon {

namespace {

constexpr std::uint32_t kReservedRate = 9600;
constexpr std::uint32_t kReservedBank = 0x60000;
constexpr std::uint32_t kBankListMarker = 4;
// Read only by the assert in Encode_Bank_Image, which a build with NDEBUG drops, hence
// maybe_unused. It is the sum of the field widths: Reserved_26 starts at 344 and takes 4 bytes.
[[maybe_unused]] constexpr int kImageFieldsEnd = 348; // where the padding starts

// The image's fields in the order and at the widths the converter reads them; the padding and
// the checksum follow. Writer and reader both walk this one list.
template <class Record, class Visit> void visitImageFields(Record& r, Visit&& field) {
    // Each call advances the visitor by the width of the field's type, so this order and the types
    // in Parameter_Record fix the offsets: Reserved_1 is at 8, DeviceNet_ID at 28. Going field by
    // field keeps the struct's alignment padding out of the image.
    field(r.DeviceNet_Rate);
    field(r.DeviceNet_Rate_2);
    field(r.Reserved_1);
    field(r.Reserved_2);
    field(r.Reserved_3);
    field(r.Reserved_4);
    field(r.Reserved_5);
    field(r.Reserved_6);
    field(r.DeviceNet_ID);
    field(r.Reserved_7);
    field(r.Reserved_8);
    for (auto* byte : {&r.Eth_IP1, &r.Eth_IP2, &r.Eth_IP3, &r.Eth_IP4, &r.Eth_SM1, &r.Eth_SM2,
                       &r.Eth_SM3, &r.Eth_SM4, &r.Eth_GAT1, &r.Eth_GAT2, &r.Eth_GAT3, &r.Eth_GAT4})
        field(*byte);
    field(r.App_Port);
    field(r.Eth_PORT);
    field(r.Eth_PORT_2);
    field(r.Reserved_9);
    field(r.Reserved_10);
    field(r.Reserved_11);
    field(r.Reserved_12);
    field(r.Reserved_13);
    field(r.Reserved_14);
    field(r.Reserved_15);
    field(r.Reserved_16);
    field(r.Reserved_17);
    field(r.Reserved_18);
    field(r.Reserved_19);
    field(r.Reserved_20);
    field(r.Reserved_21);
    field(r.Reserved_22);
    field(r.DeviceNet_NB_IN);
    field(r.DeviceNet_NB_OUT);
    field(r.Reserved_23);
    field(r.Reserved_24);
    field(r.Reserved_25);
    field(r.Reserved_26);
}

// Writes little-endian integers (and arrays of them) into a buffer, keeping the byte sum.
class LittleEndianWriter {
public:
    LittleEndianWriter(std::uint8_t* buffer, int position) : buffer_(buffer), position_(position) {}

    // The argument's type decides how many bytes go out, so callers must pass the exact width:
    // 10001 as a uint16_t becomes 11 27. A negative number goes out as its two's complement.
    template <class T> void operator()(const T& value) {
        if constexpr (std::is_integral_v<T>) {
            const auto bits = static_cast<std::make_unsigned_t<T>>(value);
            for (std::size_t i = 0; i < sizeof(T); ++i)
                put8(static_cast<std::uint8_t>((bits >> (8 * i)) & 0xFF));
        } else {
            for (const auto& element : value)
                (*this)(element);
        }
    }
    int position() const { return position_; }
    std::uint32_t sum() const { return sum_; }

private:
    // Every byte passes through here, so the sum covers exactly what was written. The caller's
    // buffer must have room for it.
    void put8(std::uint8_t value) {
        buffer_[position_++] = value;
        sum_ += value;
    }

    std::uint8_t* buffer_;
    int position_;
    std::uint32_t sum_ = 0;
};

// Reads little-endian integers (and arrays of them) from bytes the caller has sized.
class LittleEndianReader {
public:
    LittleEndianReader(std::span<const std::uint8_t> bytes, int position)
        : bytes_(bytes), position_(position) {}

    template <class T> void operator()(T& value) {
        if constexpr (std::is_integral_v<T>) {
            std::make_unsigned_t<T> bits = 0;
            // The shift promotes types narrower than int, so the result is narrowed again before
            // it is merged. Bytes 11 27 give 0x11 | 0x27 << 8 = 10001.
            for (std::size_t i = 0; i < sizeof(T); ++i)
                bits |= static_cast<std::make_unsigned_t<T>>(
                    static_cast<std::make_unsigned_t<T>>(next()) << (8 * i));
            value = static_cast<T>(bits);
        } else {
            for (auto& element : value)
                (*this)(element);
        }
    }
    // For widths known only at run time, such as bankWidth. More than 4 would shift past the 32
    // bits.
    std::uint32_t word(int width) {
        std::uint32_t value = 0;
        for (int i = 0; i < width; ++i)
            value |= static_cast<std::uint32_t>(next()) << (8 * i);
        return value;
    }

private:
    std::uint8_t next() { return bytes_[static_cast<std::size_t>(position_++)]; }

    std::span<const std::uint8_t> bytes_;
    int position_;
};

std::uint32_t byteSum(std::span<const std::uint8_t> bytes) {
    return std::accumulate(bytes.begin(), bytes.end(), std::uint32_t{0});
}

DecodedBank failure(BankKind kind, std::string error) {
    DecodedBank bank;
    bank.kind = kind;
    bank.error = std::move(error);
    return bank;
}

std::string hexByte(std::uint8_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return {kDigits[value >> 4], kDigits[value & 0x0F]};
}

// True for a parameter of the gateway, whose check runs only while the gateway is ticked.
bool isGatewayParameter(std::string_view key) {
    // An unknown key or a row without a tick condition gives false. Eth_GAT1 to Eth_GAT4 qualify;
    // Eth_En_Gat itself does not, as its own check is empty. The comparison is by characters, not
    // by address.
    const int index = Parameter_Index(key);
    const char* tick = index < 0 ? nullptr : kParameterTable[index].check.onlyWhenTicked;
    return tick && tick == kGatewayTickKey;
}

} // namespace

namespace Record {

bool Gateway_Off(const Parameter_Record& r) {
    return r.Eth_GAT1 == 0xFF && r.Eth_GAT2 == 0xFF && r.Eth_GAT3 == 0xFF && r.Eth_GAT4 == 0xFF;
}

void storePort(Parameter_Record& r, std::int32_t value, bool) {
    r.Eth_PORT = r.Eth_PORT_2 = Low16(value);
}

std::optional<std::int32_t> loadPort(const Parameter_Record& r) {
    // One copy is enough: Decode_Bank_Image rebuilds both from it and rejects an image whose
    // Eth_PORT_2 differs.
    return r.Eth_PORT;
}

void storeRate(Parameter_Record& r, std::int32_t value, bool) {
    switch (value) {
    case 0:
        r.DeviceNet_Rate_2 = 125000;
        break;
    case 1:
        r.DeviceNet_Rate_2 = 250000;
        break;
    // Every index but 0 and 1 lands here, negative ones included, and loadRate answers 2 for it: a
    // stored 7 comes back as 2.
    default:
        r.DeviceNet_Rate_2 = 500000;
    }
    r.DeviceNet_Rate = r.DeviceNet_Rate_2;
}

std::optional<std::int32_t> loadRate(const Parameter_Record& r) {
    switch (r.DeviceNet_Rate) {
    case 125000:
        return 0;
    case 250000:
        return 1;
    default: // another rate does not survive the image's own check
        return 2;
    }
}

} // namespace Record

Parameter_Record Default_Record() {
    Parameter_Record r{};
    r.DeviceNet_Rate = r.DeviceNet_Rate_2 = 250000;
    r.DeviceNet_ID = 0;
    r.Eth_IP1 = 192, r.Eth_IP2 = 168, r.Eth_IP3 = 2, r.Eth_IP4 = 205;
    r.Eth_SM1 = 255, r.Eth_SM2 = 255, r.Eth_SM3 = 255, r.Eth_SM4 = 0;
    r.Eth_GAT1 = r.Eth_GAT2 = r.Eth_GAT3 = r.Eth_GAT4 = 255;
    r.Eth_PORT = r.Eth_PORT_2 = 10001;
    r.DeviceNet_NB_IN = r.DeviceNet_NB_OUT = 0;
    r.App_Port = kApplicationPort;
    r.Reserved_2 = kReservedRate;
    r.Reserved_10 = kReservedRate;
    r.Reserved_26 = kReservedBank;
    return r;
}

void Apply_Parameters(Parameter_Record& record, const ParameterIntegers& integers) {
    for (std::size_t i = 0; i < std::size(kParameterTable); ++i) {
        // Select_Device, Eth_En_Gat and Eth_PROTO have no store function. The gateway's state
        // therefore comes from gatewayDisabled, not from the integer of Eth_En_Gat, and the caller
        // must keep the two in step.
        if (const RecordRule& rule = kParameterTable[i].record; rule.store)
            rule.store(record, integers.values[i], integers.gatewayDisabled);
    }
}

Parameter_Record Record_Of(const ParameterIntegers& integers) {
    Parameter_Record record = Default_Record();
    Apply_Parameters(record, integers);
    return record;
}

std::vector<std::uint8_t> Encode_Bank_List(const ParameterIntegers* integers) {
    std::array<std::uint8_t, kBankListSize> list{};
    LittleEndianWriter out(list.data(), 0);
    out(kBankListMarker);
    // A null pointer stops the loop before its first pass and leaves the marker alone, a form that
    // Decode_Bank_List does not accept.
    for (std::size_t i = 0; integers && i < std::size(kParameterTable); ++i) {
        const std::int32_t value = integers->values[i];
        // The narrowing picks the writer's width: 455 at width 2 becomes C7 01. Width 0 writes
        // nothing, which keeps positions in line with kBankListOffsets.
        if (kParameterTable[i].bankWidth == 2)
            out(Record::Low16(value));
        else if (kParameterTable[i].bankWidth == 1)
            out(Record::Low8(value));
    }
    return std::vector<std::uint8_t>(list.begin(), list.begin() + out.position());
}

BankImage Encode_Bank_Image(const Parameter_Record& record) {
    BankImage image{}; // the padding up to the checksum stays zero and adds nothing to the sum
    LittleEndianWriter out(image.data(), 0);
    visitImageFields(record, out);
    assert(out.position() == kImageFieldsEnd);
    // A second writer with its own sum places the checksum, so the checksum does not count itself.
    // The largest sum, 2044 bytes of 255, is 521220 and cannot overflow.
    LittleEndianWriter(image.data(), kImageChecksumOffset)(out.sum());
    return image;
}

DecodedBank Decode_Bank_List(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != kBankListSize)
        return failure(BankKind::List, "a bank list holds " + std::to_string(kBankListSize) +
                                           " bytes, not " + std::to_string(bytes.size()));
    if (LittleEndianReader(bytes, 0).word(kBankListHeaderSize) != kBankListMarker)
        return failure(BankKind::List, "a bank list starts with 04 00 00 00");
    DecodedBank bank;
    for (std::size_t i = 0; i < std::size(kParameterTable); ++i) {
        const ParameterRow& row = kParameterTable[i];
        if (row.bankWidth == 0)
            continue;
        // Each row is read at its own table offset, Eth_PORT at 17 for example. Values come back
        // unsigned: an encoded -1 at width 1 reads as 255.
        LittleEndianReader field(bytes, kBankListOffsets[i]);
        bank.parameters.push_back({row.key, std::to_string(field.word(row.bankWidth))});
    }
    return bank;
}

DecodedBank Decode_Bank_Image(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != kBankImageSize)
        return failure(BankKind::Image, "a configuration image holds " +
                                            std::to_string(kBankImageSize) + " bytes, not " +
                                            std::to_string(bytes.size()));
    const std::uint32_t sum = byteSum(bytes.first(kImageChecksumOffset));
    const std::uint32_t stored = LittleEndianReader(bytes, kImageChecksumOffset).word(4);
    if (sum != stored)
        return failure(BankKind::Image, "checksum mismatch: the image stores " +
                                            std::to_string(stored) + ", its bytes sum to " +
                                            std::to_string(sum));
    Parameter_Record record{};
    LittleEndianReader reader(bytes, 0);
    visitImageFields(record, reader);

    DecodedBank bank;
    bank.kind = BankKind::Image;
    ParameterIntegers integers;
    integers.gatewayDisabled = Record::Gateway_Off(record);
    for (std::size_t i = 0; i < std::size(kParameterTable); ++i) {
        const ParameterRow& row = kParameterTable[i];
        const std::optional<std::int32_t> value =
            row.record.load ? row.record.load(record) : std::nullopt;
        // Rows without a value take their file default just to fill the array. For a gateway that
        // is off, the default never reaches the rebuilt record, since gatewayDisabled makes those
        // bytes 255.
        integers.values[i] = value.value_or(row.fileDefault);
        if (value)
            bank.parameters.push_back({row.key, std::to_string(*value)});
    }
    // Whatever the decoded values do not account for (a fixed field, the padding, a copy of the
    // rate or port, a rate that is no DeviceNet rate) is not an image of this configuration.
    const BankImage expected = Encode_Bank_Image(Record_Of(integers));
    // This form of std::mismatch needs both ranges equally long, which the size check at the top
    // ensures. A rate of 123456 decodes as index 2, is rebuilt as 500000, and fails at offset 0
    // with 40 found and 20 expected.
    const auto [built, given] = std::mismatch(expected.begin(), expected.end(), bytes.begin());
    if (built != expected.end())
        return failure(BankKind::Image, "not a configuration image: offset " +
                                            std::to_string(built - expected.begin()) + " holds " +
                                            hexByte(*given) + ", not " + hexByte(*built));
    return bank;
}

DecodedBank Decode_Bank(std::span<const std::uint8_t> bytes) {
    if (bytes.size() == kBankImageSize)
        return Decode_Bank_Image(bytes);
    if (bytes.size() == kBankListSize)
        return Decode_Bank_List(bytes);
    return failure(BankKind::List, std::to_string(bytes.size()) + " bytes: a bank list holds " +
                                       std::to_string(kBankListSize) + ", a configuration image " +
                                       std::to_string(kBankImageSize));
}

std::vector<BankParameter> Decided_Parameters(const DecodedBank& bank) {
    if (bank.kind == BankKind::List)
        return bank.parameters;
    // An image holds its gateway tick only as whether the gateway bytes are there.
    bool holdsGateway = false;
    for (const BankParameter& parameter : bank.parameters)
        holdsGateway = holdsGateway || isGatewayParameter(parameter.key);
    std::vector<BankParameter> decided;
    auto next = bank.parameters.begin();
    for (const ParameterRow& row : kParameterTable) {
        if (row.key == kGatewayTickKey) {
            // A tick given with the parameters is decided by the gateway's bytes all the same.
            decided.push_back({row.key, holdsGateway ? "1" : "0"});
            if (next != bank.parameters.end() && next->key == row.key)
                ++next;
        } else if (next != bank.parameters.end() && next->key == row.key)
            decided.push_back(*next++);
    }
    return decided;
}

std::vector<std::string> Parameter_File_Texts(const DecodedBank& bank) {
    std::vector<std::string> texts;
    for (const ParameterRow& row : kParameterTable)
        texts.push_back(std::to_string(row.dialogDefault));
    const auto set = [&texts](std::string_view key, std::string text) {
        texts[static_cast<std::size_t>(Parameter_Index(key))] = std::move(text);
    };
    for (BankParameter& parameter : Decided_Parameters(bank))
        set(parameter.key, std::move(parameter.value));
    set("Select_Device",
        std::to_string(bank.kind == BankKind::Image ? Hardware_New : Hardware_Old));
    return texts;
}

} // namespace Quillon
