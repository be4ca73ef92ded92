/*
 * Turns the parameter values into a bank list and a bank image and saves the two as a pair of
 * files. Record_From, Bank_List_From and Build_Bank work from their arguments alone;
 * Build_Bank_Data keeps its results in the global record and buffers, which Bank_List_Bytes and
 * Bank_Image_Bytes then read. A null pointer, or an empty optional from Read_Parameter_Values,
 * stands for a missing parameter file and leads to defaults. Build_Bank_Data must run before
 * Save_Bank_Files: until then Bank_Image_Length is 0 and the image file would be empty.
 */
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
#include <span>

namespace Quillon {

Parameter_Record Parameter_Record_Data;
std::array<std::uint8_t, kBankListSize> Bank_List{};
std::int32_t Bank_List_Length = 0;
std::array<std::uint8_t, kBankImageSize> Bank_Image{};
std::int32_t Bank_Image_Length = 0;

namespace {

QByteArray bytesOf(std::span<const std::uint8_t> bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

// Copies bytes into a fixed buffer and gives their count.
template <std::size_t N>
std::int32_t copyInto(std::array<std::uint8_t, N>& buffer, const QByteArray& bytes) {
    // Zeros go in first, so a list shorter than the previous one leaves no old bytes behind it.
    // The caller must pass at most N bytes, since std::copy does not check the room.
    buffer.fill(0);
    std::copy(bytes.begin(), bytes.end(), buffer.begin());
    return static_cast<std::int32_t>(bytes.size());
}

} // namespace

Parameter_Record Record_From(const ParameterValues* values) {
    return values ? Record_Of(values->Integers()) : Default_Record();
}

QByteArray Bank_List_From(const ParameterValues* values) {
    if (!values)
        return bytesOf(Encode_Bank_List(nullptr));
    // A named local, because the encoder takes a pointer and the integers must live through the
    // call.
    const ParameterIntegers integers = values->Integers();
    return bytesOf(Encode_Bank_List(&integers));
}

QByteArray Bank_Image_Of(const Parameter_Record& record) {
    return bytesOf(Encode_Bank_Image(record));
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
    Parameter_Record_Data = Default_Record();
}

// Applies the file's values to the record as it stands; without a file the record stays unchanged,
// where Record_From would give the defaults.
void Load_Parameters() {
    if (const std::optional<ParameterValues> values = Read_Parameter_Values())
        Apply_Parameters(Parameter_Record_Data, values->Integers());
}

void Build_Bank_List() {
    const std::optional<ParameterValues> values = Read_Parameter_Values();
    Bank_List_Length = copyInto(Bank_List, Bank_List_From(values ? &*values : nullptr));
}

// Encodes the global record, so that must be up to date. The returned end offset, 0 +
// kBankImageSize, doubles as the image length; Bank_Image_Length changes only when the caller
// stores it, as Build_Bank_Data does.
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
    // The record must be set before Build_Image, which encodes it.
    Parameter_Record_Data = Record_From(read);
    Bank_List_Length = copyInto(Bank_List, Bank_List_From(read));
    Bank_Image_Length = Build_Image(0);
}

QByteArray Bank_List_Bytes() {
    // Copies only the used part of the buffer, so a later build does not alter bytes already
    // handed out.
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
    // If building throws, saving is not reached and the files on disk stay as they are.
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
