#pragma once

#include "configurations/ParameterTable.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <span>
#include <string_view>

namespace Quillon {

// A failure that ends a command-line command with an exit code and a message for stderr.
struct CommandFailure {
    int code;
    QString message;
    // An unknown option as given: the failure is answered with one line naming the nearest.
    QString unknownOption = {};
};

// The one line an unknown option of `program` gets, with the nearest of `options`.
QString Unknown_Option_Line(const QString& program, const QString& given,
                            std::span<const std::string_view> options);

// The value of `option` at args[i], given as "--option=value" or as the next argument (then i
// moves on to it); nothing when args[i] is another option. Throws CommandFailure (exit 2) when
// the value is missing.
std::optional<QString> Option_Value(const QStringList& args, qsizetype& i, const QString& option);

// The refusal of a list index or tick outside its control's items ("Error! KEY must be between 0
// and N"); nothing for a text the control can hold. Edit boxes are the dialog's checks' business.
std::optional<QString> Item_Refusal(const ParameterRow& row, const QString& text);

// Reads the bank file `file` (a 26-byte bank.bin or a 2048-byte bank_k.bin) and writes the
// parameter file of the configuration folder `folder` with the values it holds, making `folder`
// and its bin folder; building the bank files of that folder then gives back the same bytes.
// Returns the path written. Throws CommandFailure: exit 8 for a file that cannot be read, is not a
// bank file (a wrong size, a bad checksum) or cannot be written, and for an existing parameter
// file unless `force`; exit 11 for a value the Set Communication checks refuse. Nothing is
// written on any failure before the parameter file.
QString Import_Bank(const QString& file, const QString& folder, bool force);

// The second half of Import_Bank: writes the parameter file of `folder` with `texts`, the values
// a bank file read from `source` holds, by the same rules and with the same failures.
QString Import_Texts(const QString& source, const ParameterTexts& texts, const QString& folder,
                     bool force);

} // namespace Quillon
