/*
 * Runs the program's commands that need no window and reports each outcome as an exit code. The
 * entry point taking argc and argv returns nothing when the first argument is no option, so the
 * caller can go on without a command. Station and fleet commands are handed over first; other
 * arguments are parsed into Options, checked as a combination and passed to the bank builder or
 * the importer. Failures in parsing, building or importing travel as CommandFailure to a single
 * handler, which writes the message to err and the result line to out.
 */
#include "app/BuildBankCommand.h"

#include "CommandLineText.h"
#include "ExitCodes.h"
#include "app/BankValues.h"
#include "app/ImportBankCommand.h"
#include "app/FleetCommand.h"
#include "app/StationCommand.h"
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
#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>

namespace Quillon {

namespace {

// The version line shows this name even when the program was started under another; usage and
// error texts show the started name.
const char* const kProgram = "Quillon_Ethernet_DeviceNetSlave";

// The options of building and importing, for the suggestion an unknown one gets; --station
// starts the station's own command line.
constexpr std::string_view kOptionNames[] = {"--build-bank",  "--set",  "--out",
                                             "--import-bank", "--into", "--force",
                                             "--station",     "--help", "--version"};

// An empty text stands for an option that was not given. The combination check and the choice
// between building and importing rest on that, so there are no separate flags for these options.
struct Options {
    bool help = false;
    bool version = false;
    QString folder;
    QList<QPair<QString, QString>> overrides; // in the order given; a later one wins
    QString out;
    QString importFile; // --import-bank
    QString into;
    bool force = false;
};

using Failure = CommandFailure;

// Arguments are read with fromLocal8Bit, so a path is printed in the same encoding it came in.
std::ostream& operator<<(std::ostream& stream, const QString& text) {
    return stream << text.toLocal8Bit().constData();
}

// A parameter's lines of the help: KEY=A|B|C with the dialog's text of each item where it differs
// from the word, or KEY=LOW..HIGH with what else the dialog's check demands.
QString parameterLines(const ParameterRow& row) {
    QString values;
    QStringList notes;
    if (!row.items.empty()) {
        values = Item_Names(row);
        for (const ListItem& item : row.items) {
            // Items without a text of their own get no note, since the word in the A|B|C list
            // already says it all.
            if (item.text)
                notes.append(QStringLiteral("%1: %2").arg(QString::fromUtf8(item.name),
                                                          QString::fromUtf8(item.text)));
        }
    } else {
        // A row without items is a number, described by the range its check allows.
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
        // leftJustified pads but does not cut. An assignment of 17 characters gets 7 blanks and
        // the two of the separator, so its note starts in column 27; one longer than 24 pushes
        // only its own first note to the right. Later notes have an empty start and line up below.
        lines += start.leftJustified(24) + QStringLiteral("  ") + notes[i] + QLatin1Char('\n');
    }
    return lines;
}

QString usage(const QString& program) {
    QString parameters;
    // The lines come from the parameter table itself, so a new row appears in the help without a
    // change here.
    for (const ParameterRow& row : kParameterTable)
        parameters += parameterLines(row);
    // All five texts go into one arg call, which fills the markers in a single pass; with chained
    // calls a "%1" inside an inserted text would be replaced too. The station and fleet texts are
    // cut by line: their first three lines join the usage lines at the top, the rest follows the
    // exit codes. If the number of opening lines in either text changes, the cut must change with
    // it.
    return QStringLiteral(
               "Usage: %1 --build-bank FOLDER [--set KEY=VALUE]... [--out DIR]\n"
               "       %1 --import-bank FILE --into FOLDER [--force]\n"
               "%3"
               "       %1 --help | --version\n"
               "Without options the configurator opens its window.\n"
               "\n"
               "Builds bank.bin and bank_k.bin of the configuration folder FOLDER without a\n"
               "window: reads its ParGen.xml, applies the overrides, checks every value as the\n"
               "Set Communication dialog does and writes both files atomically, byte for byte\n"
               "as the update step builds them from the same texts. ParGen.xml itself is never\n"
               "changed. A folder without ParGen.xml gets what the update step writes for it:\n"
               "the 4-byte bank.bin 04 00 00 00 and the image of the built-in defaults\n"
               "(192.168.2.205, node 0, 250000 bit/s); --set is refused there (exit 11).\n"
               "\n"
               "  --build-bank FOLDER  the configuration folder\n"
               "  --set KEY=VALUE      a parameter of ParGen.xml, e.g. Eth_IP4=21 or\n"
               "                       DeviceNet_Baud=500K\n"
               "  --out DIR            where the bank files go (default: FOLDER/bin)\n"
               "\n"
               "Imports a bank file without a window: writes FOLDER/ParGen.xml (making FOLDER\n"
               "and its bin folder) with the values FILE holds, so that --build-bank FOLDER\n"
               "gives back FILE's bytes. Select_Device is 0 for a bank.bin, 1 for a bank_k.bin;\n"
               "keys a bank_k.bin does not hold (Eth_PROTO, and the gateway while it is off)\n"
               "take the Set Communication defaults. Values the checks refuse are not imported.\n"
               "\n"
               "  --import-bank FILE   a 26-byte bank.bin or a 2048-byte bank_k.bin\n"
               "  --into FOLDER        the configuration folder to write\n"
               "  --force              replace an existing ParGen.xml\n"
               "\n"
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
               "written; for --import-bank, FILE cannot be read, has the wrong size or a bad\n"
               "checksum, ParGen.xml exists without --force or cannot be written; 11 a value\n"
               "the checks refuse (the message names it), or --set over a folder without\n"
               "ParGen.xml.\n"
               "%4%5")
        .arg(program, parameters,
             Station_Usage(program).section(QLatin1Char('\n'), 0, 2) + QLatin1Char('\n') +
                 Fleet_Usage(program).section(QLatin1Char('\n'), 0, 2) + QLatin1Char('\n'),
             Station_Usage(program).section(QLatin1Char('\n'), 3) + QLatin1Char('\n') +
                 Fleet_Usage(program).section(QLatin1Char('\n'), 3),
             QString::fromStdString(Documents_Help({})));
}

void addOverride(Options& options, const QString& assignment) {
    const qsizetype equals = assignment.indexOf(QLatin1Char('='));
    // Refuses both a missing "=" (-1) and an empty key (0). An empty value passes here and is left
    // to the value checks.
    if (equals <= 0)
        throw Failure{kExitUsage,
                      QStringLiteral("--set takes KEY=VALUE, not \"%1\"").arg(assignment)};
    const QString key = assignment.left(equals);
    // Apply_Settings uses the table row of each key without testing that there is one, so an
    // unknown key must be stopped here. It is a usage error, while a bad value is refused later
    // with another exit code.
    if (!Find_Parameter(key))
        throw Failure{kExitUsage, QStringLiteral("unknown parameter %1").arg(key)};
    // Only the first "=" splits, so a value may contain more of them: "Eth_IP4=21" gives the key
    // Eth_IP4 and the value 21.
    options.overrides.append({key, assignment.mid(equals + 1)});
}

// Building and importing are separate commands, each with its own options.
void checkCombination(const Options& options) {
    // Help and version win over any mix of known options, even one that would be refused below.
    if (options.help || options.version)
        return;
    const bool building = !options.folder.isEmpty();
    // Either half of the import pair counts as importing, so that --into alone gets the message
    // about its missing partner rather than "nothing to do".
    const bool importing = !options.importFile.isEmpty() || !options.into.isEmpty();
    if (building && importing)
        throw Failure{kExitUsage, QStringLiteral("--build-bank and --import-bank do not combine")};
    if (importing && (options.importFile.isEmpty() || options.into.isEmpty()))
        throw Failure{kExitUsage, QStringLiteral("--import-bank FILE needs --into FOLDER")};
    if (importing && (!options.overrides.isEmpty() || !options.out.isEmpty()))
        throw Failure{kExitUsage, QStringLiteral("--set and --out belong to --build-bank")};
    // Comes before the general test below, so --force alone is told where it belongs.
    if (options.force && !importing)
        throw Failure{kExitUsage, QStringLiteral("--force belongs to --import-bank")};
    // Reached, for instance, by --set Eth_IP4=21 without a folder to build.
    if (!building && !importing)
        throw Failure{
            kExitUsage,
            QStringLiteral("nothing to do: --build-bank FOLDER or --import-bank FILE is missing")};
}

// Reads the arguments from left to right. A repeated --out or --into replaces the earlier one,
// while each --set is added to the list. The combination is checked only at the end, so the order
// of the options does not matter.
Options parse(const QStringList& args) {
    Options options;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == QStringLiteral("--help") || arg == QStringLiteral("-h")) {
            options.help = true;
        } else if (arg == QStringLiteral("--version") || arg == QStringLiteral("-V")) {
            options.version = true;
        } else if (auto folder = Option_Value(args, i, QStringLiteral("--build-bank"))) {
            options.folder = *folder;
        } else if (auto assignment = Option_Value(args, i, QStringLiteral("--set"))) {
            addOverride(options, *assignment);
        } else if (auto out = Option_Value(args, i, QStringLiteral("--out"))) {
            options.out = *out;
        } else if (auto file = Option_Value(args, i, QStringLiteral("--import-bank"))) {
            options.importFile = *file;
        } else if (auto into = Option_Value(args, i, QStringLiteral("--into"))) {
            options.into = *into;
        } else if (arg == QStringLiteral("--force")) {
            options.force = true;
        } else {
            // The option is passed along separately as well, which makes the handler print a line
            // about that option instead of the whole usage text.
            throw Failure{kExitUsage, QStringLiteral("unknown option %1").arg(arg), arg};
        }
    }
    checkCombination(options);
    return options;
}

// Builds both bank files with the update step's own builder, without writing the parameter
// file; returns the folder they were written to.
QString buildBank(const Options& options) {
    // Must come first: Read_Folder_Values takes the defaults when it finds no parameter file, so a
    // mistyped folder would otherwise be built as if it were an empty configuration.
    if (!QFileInfo(options.folder).isDir())
        throw Failure{kExitFile,
                      QStringLiteral("configuration folder not found: %1").arg(options.folder)};
    FolderValues values = Read_Folder_Values(options.folder);
    // Without a parameter file the update step writes the 4-byte bank list, which holds no
    // values, and the image of the readers' defaults: there is nothing a setting could go into.
    if (!values.fromFile && !options.overrides.isEmpty())
        throw Failure{kExitValueRefused,
                      QStringLiteral("%1 has no ParGen.xml: its bank.bin is the 4 bytes "
                                     "04 00 00 00, which hold no values, so --set has nothing "
                                     "to change; Set Communication's OK or --import-bank "
                                     "writes a ParGen.xml")
                          .arg(options.folder)};
    // Runs even without overrides, because it also checks the values that came from the file. A
    // refused value ends the build here, before either bank file is written.
    Apply_Settings(values, options.overrides);
    const QString out = options.out.isEmpty() ? Bin_Folder_Of(options.folder) : options.out;
    // Without a parameter file the builder gets null, not the dialog defaults held in values,
    // since the two lead to different files.
    try {
        // A configuration's own bin folder belongs to it; a folder named on the command line
        // belongs to itself.
        Save_Bank_Files_To(Build_Bank(values.fromFile ? &values.values : nullptr), out,
                           options.out.isEmpty() ? options.folder : out);
    } catch (const QuillonError& error) {
        // Turned into the command's own failure type, the one Run_Command_Line catches, with the
        // exit code for file errors.
        throw Failure{kExitFile, error.text()};
    }
    // The cleaned form is for the result line, so "conf/x/../bin" is reported as "conf/bin".
    return QDir::cleanPath(out);
}

// The result line's reason: for a file error, its actual cause where the message shows one.
QString resultReason(const Failure& failure) {
    // The cause is found by searching the message for known wording, so a reworded message needs
    // its entry here changed too. "configuration folder not found: conf" gives "folder not found".
    if (failure.code == kExitFile) {
        // The last four entries ask strerror for the system's own wording, so they also match when
        // messages are in another language.
        const std::pair<QString, const char*> causes[] = {
            {QStringLiteral("not well-formed"), "not well-formed"},
            {QStringLiteral("cannot be used: "), "too many attributes, levels or nodes"},
            {QStringLiteral("is a symbolic link that leads outside"), "link refused"},
            {QStringLiteral("configuration folder not found"), "folder not found"},
            {QString::fromLocal8Bit(std::strerror(ENOSPC)), "no space left"},
            {QString::fromLocal8Bit(std::strerror(EFBIG)), "file too large"},
            {QString::fromLocal8Bit(std::strerror(EACCES)), "permission denied"},
            {QString::fromLocal8Bit(std::strerror(EROFS)), "read-only file system"},
        };
        // The first match in table order wins, so a more specific text belongs before a more
        // general one.
        for (const auto& [shown, cause] : causes)
            if (failure.message.contains(shown))
                return QString::fromLatin1(cause);
    }
    // Other exit codes, and file errors that match no entry, get the general reason of their code.
    return QString::fromLatin1(exitReason(failure.code));
}

} // namespace

QString Started_Program_Name(int argc, char** argv) {
    // argc may be 0, in which case argv[0] holds no name and must not be used as one.
    const std::string name = Started_Name(argc > 0 ? argv[0] : nullptr, kProgram);
    return QString::fromLocal8Bit(name.c_str());
}

bool Is_Command_Line(const QStringList& arguments) {
    if (arguments.isEmpty())
        return false;
    const QString& first = arguments.first();
    // Only the first argument decides. A single-dash option such as Qt's own -style does not
    // count, nor does a --help that follows some other argument.
    return first.startsWith(QStringLiteral("--")) || first == QStringLiteral("-h") ||
           first == QStringLiteral("-V");
}

int Run_Command_Line(const QString& program, const QStringList& arguments, std::ostream& out,
                     std::ostream& err) {
    // Station and fleet commands must be picked out before parse, which has no branch for
    // --station and would refuse it as unknown.
    if (Is_Station_Command(arguments)) {
        StationSetup setup;
        setup.Program = program;
        return Run_Station(arguments, setup, out, err);
    }
    if (Is_Fleet_Command(arguments))
        return Run_Fleet(arguments, {}, out, err);
    try {
        const Options options = parse(arguments);
        // Asked for together, help is printed and version is not. Neither writes a result line.
        if (options.help) {
            out << usage(program);
            return kExitOk;
        }
        if (options.version) {
            out << kProgram << ' ' << kBuildVersion << '\n';
            return kExitOk;
        }
        // The combination check has made sure that exactly one of the two commands was given, so
        // looking at the import file is enough to choose.
        const QString written = options.importFile.isEmpty()
                                    ? buildBank(options)
                                    : Import_Bank(options.importFile, options.into, options.force);
        out << "result=ok out=" << written << '\n';
        return kExitOk;
    } catch (const Failure& failure) {
        if (!failure.unknownOption.isEmpty())
            err << Unknown_Option_Line(program, failure.unknownOption, kOptionNames);
        else
            err << program << ": " << failure.message << '\n';
        // The full usage follows only a usage error that is not about an unknown option; a refused
        // value or a file error gets just its message.
        if (failure.code == kExitUsage && failure.unknownOption.isEmpty())
            err << usage(program);
        // Goes to out, not err, so a script finds the result in the same place after success and
        // failure. A missing configuration folder gives "result=error code=8 reason=folder not
        // found".
        out << "result=error code=" << failure.code << " reason=" << resultReason(failure) << '\n';
        return failure.code;
    }
}

std::optional<int> Run_Command_Line(int argc, char** argv) {
    QStringList arguments;
    // Starts at 1 because argv[0] is the program's name, which is worked out separately.
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    // Nothing returned means that no command was asked for, which is different from the exit code
    // 0 of a command that succeeded.
    if (!Is_Command_Line(arguments))
        return std::nullopt;
    return Run_Command_Line(Started_Program_Name(argc, argv), arguments, std::cout, std::cerr);
}

} // namespace Quillon
