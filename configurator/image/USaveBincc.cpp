#include "image/USaveBincc.h"

#include "configurations/ConfigurationFolders.h"
#include "configurations/ParameterFile.h"
#include "configurations/ParameterTable.h"
#include "shell/DataLocations.h"
#include "shell/Files.h"
#include "shell/FolderNames.h"
#include "shell/ProgramState.h"
#include "shell/QuillonError.h"

#include <QDir>
#include <algorithm>
#include <optional>

namespace Quillon {

Parameter_Record Parameter_Record_Data;
std::array<std::uint8_t, kBankListSize> Bank_List{};
std::int32_t Bank_List_Length = 0;
std::array<std::uint8_t, kBankImageSize> Bank_Image{};
std::int32_t Bank_Image_Length = 0;

namespace {

constexpr std::uint32_t kReservedRate = 9600;
constexpr std::uint32_t kReservedBank = 0x60000;
constexpr std::uint16_t kApplicationPort = 10000;
constexpr int kImageFieldsEnd = 348;
constexpr int kChecksumOffset = 2044;

// Writes little-endian values into a buffer and keeps the byte sum of what it wrote.
class LittleEndianWriter {
public:
    LittleEndianWriter(std::uint8_t* buffer, int position) : buffer_(buffer), position_(position) {}

    void put8(std::uint8_t value) {
        buffer_[position_++] = value;
        sum_ += value;
    }
    void put16(std::uint16_t value) {
        put8(static_cast<std::uint8_t>(value & 0xFF));
        put8(static_cast<std::uint8_t>(value >> 8));
    }
    void put32(std::uint32_t value) {
        put16(static_cast<std::uint16_t>(value & 0xFFFF));
        put16(static_cast<std::uint16_t>(value >> 16));
    }
    template <std::size_t N> void putBytes(const std::array<std::uint8_t, N>& bytes) {
        for (const std::uint8_t b : bytes)
            put8(b);
    }
    void zeros(int count) {
        for (int i = 0; i < count; ++i)
            buffer_[position_++] = 0;
    }
    int position() const { return position_; }
    std::uint32_t sum() const { return sum_; }

private:
    std::uint8_t* buffer_;
    int position_;
    std::uint32_t sum_ = 0;
};

// Copies bytes into a fixed buffer and gives their count.
template <std::size_t N>
std::int32_t copyInto(std::array<std::uint8_t, N>& buffer, const QByteArray& bytes) {
    buffer.fill(0);
    std::copy(bytes.begin(), bytes.end(), buffer.begin());
    return static_cast<std::int32_t>(bytes.size());
}

// Each parameter's integer at its place in the record.
void applyValues(Parameter_Record& record, const ParameterValues& values) {
    for (const ParameterRow& row : kParameterTable) {
        if (row.apply)
            row.apply(record, values.Integer(QLatin1String(row.key)), values);
    }
}

void writeImageFields(LittleEndianWriter& out, const Parameter_Record& r) {
    out.put32(r.DeviceNet_Rate);
    out.put32(r.DeviceNet_Rate_2);
    out.put32(r.Reserved_1);
    out.put32(r.Reserved_2);
    out.put16(r.Reserved_3);
    out.put16(r.Reserved_4);
    out.put32(r.Reserved_5);
    out.put32(r.Reserved_6);
    out.put32(static_cast<std::uint32_t>(r.DeviceNet_ID));
    out.put32(r.Reserved_7);
    out.put32(r.Reserved_8);
    for (const std::uint8_t b :
         {r.Eth_IP1, r.Eth_IP2, r.Eth_IP3, r.Eth_IP4, r.Eth_SM1, r.Eth_SM2, r.Eth_SM3, r.Eth_SM4,
          r.Eth_GAT1, r.Eth_GAT2, r.Eth_GAT3, r.Eth_GAT4})
        out.put8(b);
    out.put16(r.App_Port);
    out.put16(r.Eth_PORT);
    out.put16(r.Eth_PORT_2);
    out.put16(r.Reserved_9);
    out.put32(r.Reserved_10);
    out.put16(r.Reserved_11);
    out.put16(r.Reserved_12);
    out.put32(r.Reserved_13);
    out.put32(r.Reserved_14);
    out.put32(r.Reserved_15);
    out.putBytes(r.Reserved_16);
    out.putBytes(r.Reserved_17);
    out.putBytes(r.Reserved_18);
    out.put16(r.Reserved_19);
    out.put16(r.Reserved_20);
    out.put32(r.Reserved_21);
    out.put32(r.Reserved_22);
    out.put32(static_cast<std::uint32_t>(r.DeviceNet_NB_IN));
    out.put32(static_cast<std::uint32_t>(r.DeviceNet_NB_OUT));
    out.put32(r.Reserved_23);
    out.putBytes(r.Reserved_24);
    for (const std::uint32_t word : r.Reserved_25)
        out.put32(word);
    out.put32(r.Reserved_26);
}

} // namespace

Parameter_Record Record_From(const ParameterValues* values) {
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
    if (values)
        applyValues(r, *values);
    return r;
}

QByteArray Bank_List_From(const ParameterValues* values) {
    std::array<std::uint8_t, kBankListSize> list{};
    LittleEndianWriter out(list.data(), 0);
    out.put32(4);
    for (const ParameterRow& row : kParameterTable) {
        if (!values || row.bankWidth == 0)
            continue;
        const std::int32_t value = values->Integer(QLatin1String(row.key));
        if (row.bankWidth == 2)
            out.put16(Record::Low16(value));
        else
            out.put8(Record::Low8(value));
    }
    return QByteArray(reinterpret_cast<const char*>(list.data()), out.position());
}

QByteArray Bank_Image_Of(const Parameter_Record& record) {
    std::array<std::uint8_t, kBankImageSize> image{};
    LittleEndianWriter out(image.data(), 0);
    writeImageFields(out, record);
    out.zeros(kChecksumOffset - kImageFieldsEnd);
    LittleEndianWriter(image.data(), kChecksumOffset).put32(out.sum());
    return QByteArray(reinterpret_cast<const char*>(image.data()), kBankImageSize);
}

BankFiles Build_Bank(const ParameterValues* values) {
    return {Bank_List_From(values), Bank_Image_Of(Record_From(values))};
}

std::optional<ParameterValues> Read_Parameter_Values() {
    if (!Parameter_File_Exists())
        return std::nullopt;
    return ParameterFile::Load(Parameter_File_Path()).Values();
}

void Save_Bank_Files_To(const BankFiles& files, const QString& folder, const QString& owner) {
    if (!QDir(folder).exists() && !QDir().mkpath(folder))
        throw QuillonError(Write_Failure_Text(folder, QStringLiteral("cannot create the folder")));
    // A pair: both are written before either replaces its old file.
    Write_Files_Atomically({{Bank_List_File_In(folder), files.list},
                            {Bank_Image_File_In(folder), files.image}},
                           owner);
}

void Default_Parameters() {
    Parameter_Record_Data = Record_From(nullptr);
}

void Load_Parameters() {
    if (const std::optional<ParameterValues> values = Read_Parameter_Values())
        applyValues(Parameter_Record_Data, *values);
}

void Build_Bank_List() {
    const std::optional<ParameterValues> values = Read_Parameter_Values();
    Bank_List_Length = copyInto(Bank_List, Bank_List_From(values ? &*values : nullptr));
}

std::int32_t Build_Image(std::int32_t offset) {
    if (offset != 0) // the buffer holds exactly one image
        throw QuillonError(QStringLiteral("The configuration image starts at offset 0"));
    copyInto(Bank_Image, Bank_Image_Of(Parameter_Record_Data));
    return offset + kBankImageSize;
}

void Build_Bank_Data() {
    // The file is read once, before anything changes, so that a malformed file leaves the
    // buffers of the last build as they were.
    const std::optional<ParameterValues> values = Read_Parameter_Values();
    const ParameterValues* read = values ? &*values : nullptr;
    Parameter_Record_Data = Record_From(read);
    Bank_List_Length = copyInto(Bank_List, Bank_List_From(read));
    Bank_Image_Length = Build_Image(0);
}

QByteArray Bank_List_Bytes() {
    return QByteArray(reinterpret_cast<const char*>(Bank_List.data()), Bank_List_Length);
}

QByteArray Bank_Image_Bytes() {
    return QByteArray(reinterpret_cast<const char*>(Bank_Image.data()), Bank_Image_Length);
}

void Save_Bank_Files() {
    // The bank files belong to the configuration: a "bin" or bank file that links out of it is
    // refused.
    Save_Bank_Files_To({Bank_List_Bytes(), Bank_Image_Bytes()}, Bin_Folder(), State().Path_Project);
}

void Build_And_Save_Bank_Files() {
    Build_Bank_Data();
    Save_Bank_Files();
}

QString Bank_List_File_In(const QString& folder) {
    return Find_In_Folder(folder, QStringLiteral("bank.bin"));
}

QString Bank_Image_File_In(const QString& folder) {
    return Find_In_Folder(folder, QStringLiteral("bank_k.bin"));
}

QString Bank_List_File() {
    return Bank_List_File_In(Bin_Folder());
}

QString Bank_Image_File() {
    return Bank_Image_File_In(Bin_Folder());
}

} // namespace Quillon
