#pragma once

#include "BankFormat.h"
#include "ParameterRecord.h"
#include "configurations/ParameterTable.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

namespace Quillon {

// The two bank files of one build: the bank list (bank.bin) and the configuration image
// (bank_k.bin).
struct BankFiles {
    QByteArray list;
    QByteArray image;
};

// The record from the parameter values: every field its built-in default, then each parameter's
// integer at its place. Null values stand for a configuration without a parameter file.
Parameter_Record Record_From(const ParameterValues* values);
// bank.bin: 4 bytes without values, else 26.
QByteArray Bank_List_From(const ParameterValues* values);
// bank_k.bin: the 2048-byte image of a record, its byte sum in the last four bytes.
QByteArray Bank_Image_Of(const Parameter_Record& record);
// Both bank files from the parameter values (null: no parameter file).
BankFiles Build_Bank(const ParameterValues* values);
// The values of the open configuration's parameter file, read once; nothing without a file.
// Throws QuillonError when the file is not well-formed.
std::optional<ParameterValues> Read_Parameter_Values();
// Writes both files into `folder`, made when it is missing, each replaced atomically. `owner` is
// the folder the files belong to: a symbolic link leading out of it is not written through.
// Throws QuillonError when a file cannot be written completely.
void Save_Bank_Files_To(const BankFiles& files, const QString& folder, const QString& owner);

// The open configuration's build as the update step names it, in module state that the functions
// below fill: the record, the bank list and the configuration image.
extern Parameter_Record Parameter_Record_Data;
extern std::array<std::uint8_t, kBankListSize> Bank_List;
extern std::int32_t Bank_List_Length;
extern std::array<std::uint8_t, kBankImageSize> Bank_Image;
extern std::int32_t Bank_Image_Length;

// Sets every field of the record, the fixed ones included, to its built-in default.
void Default_Parameters();
// Reads the open configuration's parameter file into the record; no file changes nothing.
// Throws QuillonError when the file is not well-formed.
void Load_Parameters();
// Fills the bank list from the parameter file: 4 bytes without a file, else 26.
// Throws QuillonError when the file is not well-formed.
void Build_Bank_List();
// Writes the 2048-byte image of the record from `offset` on (always 0); returns offset + 2048.
std::int32_t Build_Image(std::int32_t offset);
// Builds the bank list and the image from the open configuration's parameter file.
// Throws QuillonError when the file is not well-formed; the buffers are then unchanged.
void Build_Bank_Data();
// Writes bin/bank.bin and bin/bank_k.bin of the last build, each replaced atomically, making bin
// again when it is missing. Throws QuillonError when a file cannot be written completely.
void Save_Bank_Files();
// Build_Bank_Data then Save_Bank_Files: what an update button does before the update dialog.
void Build_And_Save_Bank_Files();

// The bank files in `folder` as Save_Bank_Files_To writes them: an existing file keeps its
// spelling (found without regard to case), a new one is bank.bin or bank_k.bin. The update jobs
// name exactly the paths of the open configuration's bin folder.
QString Bank_List_File_In(const QString& folder);
QString Bank_Image_File_In(const QString& folder);
QString Bank_List_File();
QString Bank_Image_File();

// The bytes of the last build.
QByteArray Bank_List_Bytes();
QByteArray Bank_Image_Bytes();

} // namespace Quillon
