/*
 * Builds a folder's parameter file from a bank file or from texts the caller already has.
 * Import_Bank decodes the bank into one text per parameter and passes them to Import_Texts, which
 * checks the target path, then the values, and only then writes. A QuillonError from reading or
 * writing is turned into a CommandFailure with the file exit code, so both kinds of failure reach
 * the caller in one form. Option_Value and Unknown_Option_Line stand apart from this path and
 * serve the parsing of command lines.
 */
#include "app/ImportBankCommand.h"

#include "BankFormat.h"
#include "CommandLineText.h"
#include "ExitCodes.h"
#include "configurations/ConfigurationFolders.h"
#include "configurations/ParGenModel.h"
#include "configurations/ParameterFile.h"
#include "language/LangTable.h"
#include "shell/Files.h"
#include "shell/QuillonError.h"
#include "shell/TextHelpers.h"

#include <QDir>
#include <QFileInfo>
#include <span>
#include <stdexcept>

namespace Quillon {

namespace {

DecodedBank readBankFile(const QString& file) {
    QByteArray bytes;
    try {
        bytes = Read_Input_File(file, kBankImageSize);
    } catch (const QuillonError& error) {
        throw CommandFailure{kExitFile, error.text()};
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    // The span only views the buffer of bytes, which therefore has to stay alive and unchanged
    // while the bank is decoded.
    DecodedBank bank = Decode_Bank(std::span(data, static_cast<std::size_t>(bytes.size())));
    if (!bank.ok())
        throw CommandFailure{
            kExitFile, QStringLiteral("%1: %2").arg(file, QString::fromStdString(bank.error))};
    return bank;
}

ParameterTexts textsOf(const DecodedBank& bank) {
    const std::vector<std::string> texts = Parameter_File_Texts(bank);
    ParameterTexts result;
    // Texts and table rows are paired by position: texts[i] belongs to kParameterTable[i], so
    // Parameter_File_Texts must keep the table's order and not return more texts than it has rows.
    for (std::size_t i = 0; i < texts.size(); ++i)
        result.Set(QLatin1String(kParameterTable[i].key), QString::fromStdString(texts[i]));
    return result;
}

// Finds the parameter whose check reports this message, so that a refusal can name its key and
// value. A number that no row carries means the table and the checks disagree, hence a logic_error
// instead of a CommandFailure.
const ParameterRow& rowWithMessage(int messageRow) {
    for (const ParameterRow& row : kParameterTable) {
        if (row.check.messageRow == messageRow)
            return row;
    }
    throw std::logic_error("a check message of no parameter");
}

[[noreturn]] void refuse(const QString& file, const ParameterRow& row, const QString& text,
                         const QString& why) {
    throw CommandFailure{kExitValueRefused,
                         QStringLiteral("%1 holds %2=%3, which Set Communication refuses: %4")
                             .arg(file, QLatin1String(row.key), text, why)};
}

// The checks the Set Communication dialog runs on OK, plus the items of its lists and tick,
// which its controls cannot leave.
void checkValues(const QString& file, const ParameterTexts& texts) {
    for (const ParameterRow& row : kParameterTable) {
        const QString& text = texts.Text(QLatin1String(row.key));
        // Edit fields have no item list to compare with; their values are left to
        // ParGen_First_Error below.
        if (row.control != DialogControl::Edit) {
            if (const std::optional<QString> refusal = Item_Refusal(row, text))
                refuse(file, row, text, *refusal);
        }
    }
    // Zero means that no check failed; any other result is both the failed check's number and the
    // row of its message in the language table, which is loaded before Lang looks it up.
    if (const int messageRow = ParGen_First_Error(texts)) {
        Load_Default_Lang();
        const ParameterRow& row = rowWithMessage(messageRow);
        refuse(file, row, texts.Text(QLatin1String(row.key)), Lang(messageRow));
    }
}

// An existing parameter file (a dangling link counts) is replaced only when forced.
void refuseExisting(const QString& path, bool force) {
    const QFileInfo existing(path);
    // exists() follows a link and is false when its target is gone, so isSymLink() is needed to
    // notice a dangling one.
    if ((existing.exists() || existing.isSymLink()) && !force)
        throw CommandFailure{kExitFile, QStringLiteral("%1 exists; --force replaces it").arg(path)};
}

void writeParameterFile(const QString& folder, const QString& path, const ParameterTexts& texts) {
    const QString bin = Bin_Folder_Of(folder);
    // mkpath also succeeds when the folder is already there.
    if (!QDir().mkpath(bin))
        throw CommandFailure{kExitFile, QStringLiteral("cannot create the folder %1").arg(bin)};
    try {
        Write_File_Atomically(path, Parameter_File_Bytes(texts), folder);
    } catch (const QuillonError& error) {
        throw CommandFailure{kExitFile, error.text()};
    }
}

} // namespace

// Accepts an index into the row's items: with three items "0" to "2" pass, while "3", "-1" and
// text that is not an integer get the same refusal, "between 0 and 2".
std::optional<QString> Item_Refusal(const ParameterRow& row, const QString& text) {
    const std::optional<std::int32_t> value = Parse_Integer(text);
    const int items = static_cast<int>(row.items.size());
    if (value && *value >= 0 && *value < items)
        return std::nullopt;
    return QStringLiteral("Error! %1 must be between 0 and %2")
        .arg(QLatin1String(row.key))
        .arg(items - 1);
}

QString Import_Bank(const QString& file, const QString& folder, bool force) {
    // The bank is read and decoded before Import_Texts looks at the target, so an unreadable bank
    // is reported even when the parameter file already exists.
    return Import_Texts(file, textsOf(readBankFile(file)), folder, force);
}

QString Import_Texts(const QString& source, const ParameterTexts& texts, const QString& folder,
                     bool force) {
    const QString path = Parameter_File_Path_In(folder);
    // Both checks come before the write, so a refusal leaves the folder as it was.
    refuseExisting(path, force);
    checkValues(source, texts);
    writeParameterFile(folder, path, texts);
    return path;
}

QString Unknown_Option_Line(const QString& program, const QString& given,
                            std::span<const std::string_view> options) {
    const std::string name = program.toStdString();
    return QString::fromStdString(name + ": " +
                                  Unknown_Option_Text(name, given.toStdString(), options)) +
           QLatin1Char('\n');
}

// Returns nothing when args[i] is another option. "--record=a" gives "a" and leaves i alone;
// "--record a" also gives "a" but moves i onto the value, so the caller's loop steps past it.
// "--record=" gives an empty text, which is not the same as nothing.
std::optional<QString> Option_Value(const QStringList& args, qsizetype& i, const QString& option) {
    const QString& arg = args[i];
    if (arg.startsWith(option + QLatin1Char('=')))
        return arg.mid(option.size() + 1);
    if (arg != option)
        return std::nullopt;
    if (i + 1 >= args.size())
        throw CommandFailure{kExitUsage, QStringLiteral("%1 needs a value").arg(option)};
    // The next argument is taken whatever it looks like, even when it starts with dashes.
    return args[++i];
}

} // namespace Quillon
