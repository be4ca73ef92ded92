#include "app/BuildBankCommand.h"

#include "ExitCodes.h"
#include "configurations/ConfigurationFolders.h"
#include "configurations/ParGenModel.h"
#include "configurations/ParameterFile.h"
#include "configurations/ParameterTable.h"
#include "image/USaveBincc.h"
#include "language/LangTable.h"
#include "shell/BuildFacts.h"
#include "shell/QuillonError.h"
#include "shell/TextHelpers.h"

#include <QDir>
#include <QFileInfo>
#include <iostream>
#include <optional>

namespace Quillon {

namespace {

const char* const kProgram = "Quillon_Ethernet_DeviceNetSlave";

struct Options {
    bool help = false;
    bool version = false;
    QString folder;
    QList<QPair<QString, QString>> overrides; // in the order given; a later one wins
    QString out;
};

// A failure that ends the command with an exit code and a message for stderr.
struct Failure {
    int code;
    QString message;
};

std::ostream& operator<<(std::ostream& stream, const QString& text) {
    return stream << text.toLocal8Bit().constData();
}

// The words a parameter of a few values takes, as A|B|C.
QString itemNames(const ParameterRow& row) {
    QStringList names;
    for (const ListItem& item : row.items)
        names.append(QString::fromUtf8(item.name));
    return names.join(QLatin1Char('|'));
}

// True when the words of `row` are its indexes themselves (the gateway's 0|1).
bool namesAreIndexes(const ParameterRow& row) {
    for (std::size_t i = 0; i < row.items.size(); ++i) {
        if (QString::fromUtf8(row.items[i].name) != QString::number(i))
            return false;
    }
    return true;
}

// A parameter's lines of the help: KEY=A|B|C with the dialog's text of each item where it differs
// from the word, or KEY=LOW..HIGH with what else the dialog's check demands.
QString parameterLines(const ParameterRow& row) {
    QString values;
    QStringList notes;
    if (!row.items.empty()) {
        values = itemNames(row);
        for (const ListItem& item : row.items) {
            if (item.text)
                notes.append(QStringLiteral("%1: %2").arg(QString::fromUtf8(item.name),
                                                          QString::fromUtf8(item.text)));
        }
    } else {
        const ParameterCheck& check = row.check;
        values = QStringLiteral("%1..%2").arg(check.low).arg(check.high);
        if (check.excluded != kNoExclusion)
            notes.append(QStringLiteral("not %1").arg(check.excluded));
        if (check.onlyWhenTicked)
            notes.append(
                QStringLiteral("checked only with %1=1").arg(QLatin1String(check.onlyWhenTicked)));
    }
    // The notes stand in a column of their own, one a line.
    const QString assignment =
        QStringLiteral("  ") + QLatin1String(row.key) + QLatin1Char('=') + values;
    if (notes.isEmpty())
        return assignment + QLatin1Char('\n');
    QString lines;
    for (qsizetype i = 0; i < notes.size(); ++i) {
        const QString start = i == 0 ? assignment : QString();
        lines += start.leftJustified(24) + QStringLiteral("  ") + notes[i] + QLatin1Char('\n');
    }
    return lines;
}

QString usage() {
    QString parameters;
    for (const ParameterRow& row : kParameterTable)
        parameters += parameterLines(row);
    return QStringLiteral(
               "Usage: %1 --build-bank FOLDER [--set KEY=VALUE]... [--out DIR]\n"
               "       %1 --help | --version\n"
               "Without options the configurator opens its window.\n"
               "\n"
               "Builds bank.bin and bank_k.bin of the configuration folder FOLDER without a\n"
               "window: reads its ParGen.xml (the Set Communication defaults when it has none),\n"
               "applies the overrides, checks every value as the Set Communication dialog does\n"
               "and writes both files atomically, byte for byte as the update step builds them\n"
               "from the same texts. ParGen.xml itself is never changed.\n"
               "\n"
               "  --build-bank FOLDER  the configuration folder\n"
               "  --set KEY=VALUE      a parameter of ParGen.xml, e.g. --set Eth_IP4=21 or\n"
               "                       --set DeviceNet_Baud=500K\n"
               "  --out DIR            where the bank files go (default: FOLDER/bin)\n"
               "  -h, --help           this text\n"
               "  -V, --version        the version\n"
               "\n"
               "KEY=VALUE is one of these, with the values the dialog takes:\n"
               "%2"
               "\n"
               "A list's value is one of its words (A|B|C), the dialog's text of the item or\n"
               "the item's index (0 for the first); words and texts are read without regard to\n"
               "case.\n"
               "\n"
               "Exit codes: 0 ok; 2 bad usage (unknown option or KEY, missing value); 8 the\n"
               "folder is missing, ParGen.xml is not well-formed or a bank file cannot be\n"
               "written; 11 a value the checks refuse (the message names it).\n")
        .arg(QLatin1String(kProgram), parameters);
}

// Takes the value of `option` from "--option=value" or from the next argument.
std::optional<QString> valueOf(const QStringList& args, qsizetype& i, const QString& option) {
    const QString& arg = args[i];
    if (arg.startsWith(option + QLatin1Char('=')))
        return arg.mid(option.size() + 1);
    if (arg != option)
        return std::nullopt;
    if (i + 1 >= args.size())
        throw Failure{kExitUsage, QStringLiteral("%1 needs a value").arg(option)};
    return args[++i];
}

void addOverride(Options& options, const QString& assignment) {
    const qsizetype equals = assignment.indexOf(QLatin1Char('='));
    if (equals <= 0)
        throw Failure{kExitUsage,
                      QStringLiteral("--set takes KEY=VALUE, not \"%1\"").arg(assignment)};
    const QString key = assignment.left(equals);
    if (!Find_Parameter(key))
        throw Failure{kExitUsage, QStringLiteral("unknown parameter %1").arg(key)};
    options.overrides.append({key, assignment.mid(equals + 1)});
}

Options parse(const QStringList& args) {
    Options options;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == QStringLiteral("--help") || arg == QStringLiteral("-h")) {
            options.help = true;
        } else if (arg == QStringLiteral("--version") || arg == QStringLiteral("-V")) {
            options.version = true;
        } else if (auto folder = valueOf(args, i, QStringLiteral("--build-bank"))) {
            options.folder = *folder;
        } else if (auto assignment = valueOf(args, i, QStringLiteral("--set"))) {
            addOverride(options, *assignment);
        } else if (auto out = valueOf(args, i, QStringLiteral("--out"))) {
            options.out = *out;
        } else {
            throw Failure{kExitUsage, QStringLiteral("unknown option %1").arg(arg)};
        }
    }
    if (!options.help && !options.version && options.folder.isEmpty())
        throw Failure{kExitUsage, QStringLiteral("nothing to do: --build-bank FOLDER is missing")};
    return options;
}

// The index text of the item `text` names (a word, the dialog's text or an index): a list and
// the tick cannot hold anything else.
QString itemIndex(const ParameterRow& row, const QString& text) {
    if (const std::optional<int> index = Find_List_Item(row, text))
        return QString::number(*index);
    QString message =
        QStringLiteral("Error! %1 must be %2").arg(QLatin1String(row.key), itemNames(row));
    if (!namesAreIndexes(row))
        message += QStringLiteral(" (or 0 to %1)").arg(row.items.size() - 1);
    throw Failure{kExitValueRefused, message};
}

// The folder's parameters twice: as the update step reads them (the file's texts, nothing
// normalised) and as the Set Communication dialog would show them, for its checks. Without a
// parameter file both are the dialog's defaults, as the file its OK writes.
struct FolderValues {
    ParameterValues values;
    ParameterTexts shown;
};

FolderValues readValues(const QString& folder) {
    const QString path = Parameter_File_Path_In(folder);
    if (!QFileInfo::exists(path)) {
        const ParameterTexts defaults = ParGen_Defaults();
        return {ParameterValues::From_Texts(defaults), defaults};
    }
    try {
        const ParameterValues values = ParameterFile::Load(path).Values();
        return {values, ParGen_From_Values(values)};
    } catch (const QuillonError& error) {
        throw Failure{kExitFile, error.text()};
    }
}

// Each --set replaces one text; the dialog's checks then refuse what they refuse.
void applyOverrides(FolderValues& folder, const Options& options) {
    for (const auto& [key, given] : options.overrides) {
        const ParameterRow& row = *Find_Parameter(key);
        const QString text = row.items.empty() ? given : itemIndex(row, given);
        folder.values.Set(key, text);
        folder.shown.Set(key, text);
    }
    if (const int row = ParGen_First_Error(folder.shown)) {
        Load_Default_Lang();
        throw Failure{kExitValueRefused, Lang(row)};
    }
}

// Builds both bank files with the update step's own builder, without writing the parameter
// file; returns the folder they were written to.
QString buildBank(const Options& options) {
    if (!QFileInfo(options.folder).isDir())
        throw Failure{kExitFile,
                      QStringLiteral("configuration folder not found: %1").arg(options.folder)};
    FolderValues values = readValues(options.folder);
    applyOverrides(values, options);
    const QString out = options.out.isEmpty() ? Bin_Folder_Of(options.folder) : options.out;
    try {
        // A configuration's own bin folder belongs to it; a folder named on the command line
        // belongs to itself.
        Save_Bank_Files_To(Build_Bank(&values.values), out,
                           options.out.isEmpty() ? options.folder : out);
    } catch (const QuillonError& error) {
        throw Failure{kExitFile, error.text()};
    }
    return QDir::cleanPath(out);
}

} // namespace

bool Is_Command_Line(const QStringList& arguments) {
    if (arguments.isEmpty())
        return false;
    const QString& first = arguments.first();
    return first.startsWith(QStringLiteral("--")) || first == QStringLiteral("-h") ||
           first == QStringLiteral("-V");
}

int Run_Command_Line(const QStringList& arguments, std::ostream& out, std::ostream& err) {
    try {
        const Options options = parse(arguments);
        if (options.help) {
            out << usage();
            return kExitOk;
        }
        if (options.version) {
            out << kProgram << ' ' << kBuildVersion << '\n';
            return kExitOk;
        }
        const QString folder = buildBank(options);
        out << "result=ok out=" << folder << '\n';
        return kExitOk;
    } catch (const Failure& failure) {
        err << kProgram << ": " << failure.message << '\n';
        if (failure.code == kExitUsage)
            err << usage();
        out << "result=error code=" << failure.code << " reason=" << exitReason(failure.code)
            << '\n';
        return failure.code;
    }
}

std::optional<int> Run_Command_Line(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (!Is_Command_Line(arguments))
        return std::nullopt;
    return Run_Command_Line(arguments, std::cout, std::cerr);
}

} // namespace Quillon
