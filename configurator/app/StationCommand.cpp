/*
 * Turns the station's command line into a checked plan and carries it out. Options, configuration,
 * units file and firmware are read and checked before the record is opened and before a port
 * thread starts, so a refusal there leaves the devices untouched. Each unit gets its own bank list
 * and hash; units the record proves done are left out, and the rest go into one queue that the
 * port threads share. The main thread then redraws the display, turns a signal into the stop flag,
 * and adds up the ports' counts once the threads are joined. Refusals travel as CommandFailure up
 * to Run_Station, which turns them into an exit code.
 */
#include "app/StationCommand.h"

#include "ExitCodes.h"
#include "app/BankValues.h"
#include "app/InterruptWatch.h"
#include "app/StationRecord.h"
#include "app/StationUnits.h"
#include "image/USaveBincc.h"

#include "InputFile.h"
#include "Interruption.h"
#include "arm_usb.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonObject>

#include <atomic>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace Quillon {

namespace {

const char* const kProgram = "Quillon_Ethernet_DeviceNetSlave";

// An empty text or list means the option was not given; checkComplete relies on that. It does not
// test folder: configurationValues refuses one that is not a directory.
struct StationOptions {
    bool help = false;
    QString folder;
    QString unitsFile;
    QStringList ports;
    QString firmware;
    QString record;
    bool verify = false;
    // Replaces the MaxTries of the setup's timing in every run, also when --retries is not given.
    int tries = 10;
    bool waitRemoval = false;
};

// Writes a QString in the locale's 8-bit encoding. The temporary byte array lives until the
// statement ends, so the pointer stays valid while it is streamed; the output stops at an embedded
// null character.
std::ostream& operator<<(std::ostream& stream, const QString& text) {
    return stream << text.toLocal8Bit().constData();
}

// Builds the failure without throwing it, so the throw stays visible at the caller.
CommandFailure usageError(const QString& message) {
    return {kExitUsage, message};
}

// Splits at commas and trims blanks, so "a, b" gives a and b. Empty parts are kept by split and
// refused here: "a,,b", "a," and an empty list all fail.
QStringList portsOf(const QString& list) {
    QStringList ports;
    for (const QString& part : list.split(QLatin1Char(','))) {
        const QString port = part.trimmed();
        if (port.isEmpty())
            throw usageError(QStringLiteral("--ports holds an empty port name"));
        // Each name gets a thread of its own, so a repeated one would put two threads on the same
        // device.
        if (ports.contains(port))
            throw usageError(QStringLiteral("--ports names %1 twice").arg(port));
        // Called for its exception only; the result is dropped. A bad address thus ends the
        // command during parsing, and the later Position_Of calls on the same texts cannot throw.
        Position_Of(port.toStdString()); // refuses a network position's address
        ports.append(port);
    }
    return ports;
}

// toInt clears ok for an empty text, trailing letters and a number too large for int, so "5x" is
// refused like 0 and 1001, while 1 and 1000 pass.
int triesOf(const QString& text) {
    bool ok = false;
    const int tries = text.toInt(&ok);
    if (!ok || tries < 1 || tries > 1000)
        throw usageError(QStringLiteral("--retries needs a whole number from 1 to 1000"));
    return tries;
}

// Names the first missing option in the order of the table. The ports are a list, not a text, and
// so are tested apart.
void checkComplete(const StationOptions& options) {
    const std::pair<const QString*, const char*> needed[] = {
        {&options.unitsFile, "--units UNITS.csv"},
        {&options.firmware, "--firmware FILE"},
        {&options.record, "--record RECORD.jsonl"},
    };
    for (const auto& [value, option] : needed) {
        if (value->isEmpty())
            throw usageError(QStringLiteral("--station needs %1").arg(QLatin1String(option)));
    }
    if (options.ports.isEmpty())
        throw usageError(QStringLiteral("--station needs --ports PORT[,PORT...]"));
}

// A repeated option overwrites the earlier value, so the last one counts, also for the whole
// --ports list.
StationOptions parse(const QStringList& args) {
    StationOptions options;
    // Option_Value may move i on to the value, and ++i then steps past it. With "--units u.csv
    // --verify", i goes from 0 to 1 inside the call and to 2 by the loop.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == QStringLiteral("--help") || arg == QStringLiteral("-h")) {
            options.help = true;
        } else if (auto folder = Option_Value(args, i, QStringLiteral("--station"))) {
            options.folder = *folder;
        } else if (auto units = Option_Value(args, i, QStringLiteral("--units"))) {
            options.unitsFile = *units;
        } else if (auto ports = Option_Value(args, i, QStringLiteral("--ports"))) {
            options.ports = portsOf(*ports);
        } else if (auto firmware = Option_Value(args, i, QStringLiteral("--firmware"))) {
            options.firmware = *firmware;
        } else if (auto record = Option_Value(args, i, QStringLiteral("--record"))) {
            options.record = *record;
        } else if (auto tries = Option_Value(args, i, QStringLiteral("--retries"))) {
            options.tries = triesOf(*tries);
        } else if (arg == QStringLiteral("--verify")) {
            options.verify = true;
        } else if (arg == QStringLiteral("--wait-removal")) {
            options.waitRemoval = true;
        } else {
            // The third member marks the failure as an unknown option, so Run_Station prints the
            // line with the nearest name instead of this message.
            throw CommandFailure{kExitUsage, QStringLiteral("unknown option %1").arg(arg), arg};
        }
    }
    // Help needs no other option. Values that were given are still checked, so a bad --retries
    // fails even next to --help.
    if (!options.help)
        checkComplete(options);
    return options;
}

// Gives 64 lowercase hex digits. Firmware and bank list hashes both come from here, so what is
// recorded and what a later run compares have the same form.
QString sha256Of(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// True when every position is udp:, the new hardware's; false when none is.
bool newHardwarePositions(const QStringList& ports) {
    // Each comparison adds 0 or 1. With three ports a count of 0 means the old hardware, 3 the
    // new, and 1 or 2 a mix that is refused.
    int udp = 0;
    for (const QString& port : ports)
        udp += Position_Of(port.toStdString()).link == PositionLink::Udp;
    if (udp != 0 && udp != ports.size())
        throw CommandFailure{kExitValueRefused,
                             QStringLiteral("--ports mixes udp: positions (the new hardware) with "
                                            "serial or tcp: ones (the old); one configuration "
                                            "has one hardware")};
    return udp != 0;
}

// The configuration's values: the new hardware on udp: positions, the old on serial and tcp:.
FolderValues configurationValues(const QString& folder, bool newHardware) {
    if (!QFileInfo(folder).isDir())
        throw CommandFailure{kExitFile,
                             QStringLiteral("configuration folder not found: %1").arg(folder)};
    FolderValues values = Read_Folder_Values(folder);
    // Only the value 1 selects the new hardware; every other value counts as the old.
    const bool isNew = values.values.Integer(QStringLiteral("Select_Device")) == 1;
    if (isNew && !newHardware)
        throw CommandFailure{kExitValueRefused,
                             QStringLiteral("the configuration is for the new hardware "
                                            "(Select_Device=1); it is updated over Ethernet: "
                                            "give udp:ADDRESS positions")};
    if (!isNew && newHardware)
        throw CommandFailure{kExitValueRefused,
                             QStringLiteral("udp: positions reach the new hardware, but the "
                                            "configuration is for the old (Select_Device=0)")};
    return values;
}

// Every unit's bank list, built from the configuration's values and the unit's own, checked
// as --build-bank checks them.
std::vector<PreparedUnit> prepareUnits(const FolderValues& configuration,
                                       const std::vector<StationUnit>& units, bool newHardware) {
    std::vector<PreparedUnit> prepared;
    for (const StationUnit& unit : units) {
        // A fresh copy for each unit, so one unit's settings cannot leak into the next one's bank
        // list.
        FolderValues values = configuration;
        try {
            Apply_Settings(values, unit.settings);
            // A units file row may set Select_Device itself, so the hardware is compared again
            // after the unit's settings are applied, although the configuration already passed.
            if ((values.values.Integer(QStringLiteral("Select_Device")) == 1) != newHardware)
                throw CommandFailure{kExitValueRefused,
                                     newHardware
                                         ? QStringLiteral("Select_Device=0 is the old hardware")
                                         : QStringLiteral("Select_Device=1 is the new hardware")};
        } catch (const CommandFailure& failure) {
            // Keeps the exit code and puts the line and unit in front of the message. The two-text
            // arg call replaces both places in one pass, so a "%3" inside an identifier is not
            // taken for a placeholder.
            throw CommandFailure{failure.code, QStringLiteral("units file line %1, unit %2: %3")
                                                   .arg(unit.line)
                                                   .arg(unit.id, failure.message)};
        }
        const BankFiles files = Build_Bank(&values.values);
        // The hash below covers exactly these bytes, the ones sent to the unit, so a change of a
        // value that alters them makes a recorded unit due again.
        const QByteArray list = newHardware ? files.image : files.list;
        // Holds the unit's own settings, not the whole configuration; they become "values" in its
        // record line.
        QJsonObject settings;
        for (const auto& [key, value] : unit.settings)
            settings.insert(key, value);
        prepared.push_back({unit.id, std::vector<std::uint8_t>(list.begin(), list.end()),
                            sha256Of(list), settings});
    }
    return prepared;
}

// The firmware file's bytes, read once and found fit for the hardware's firmware area.
std::vector<std::uint8_t> readFirmware(const QString& file, bool newHardware) {
    // The size of the hardware's firmware area is the limit given to readInputFile, and every
    // status other than Ok ends in the same message and exit code.
    const std::uint32_t room = newHardware ? SerUpdate::kNewFirmwareArea.Size()
                                           : SerUpdate::kFirmwareArea.Size();
    std::vector<std::uint8_t> bytes;
    const SerUpdate::TInputFileStatus status =
        SerUpdate::readInputFile(file.toStdString(), room, bytes);
    if (status != SerUpdate::TInputFileStatus::Ok)
        throw CommandFailure{
            kExitFile,
            QStringLiteral("the firmware file %1 is missing, unreadable, empty or too large")
                .arg(file)};
    return bytes;
}

// runPorts fills ok and failed for this run; runStation adds the earlier units and works out
// pending.
struct Tally {
    int ok = 0;
    int failed = 0;
    int pending = 0;
};

// Runs one thread a port until every port is done; Ctrl-C stops them after the blocks in
// flight.
Tally runPorts(const StationOptions& options, StationShared shared, std::atomic<bool>& stop,
               const InterruptWatch& watch) {
    // The threads refer to the elements of this vector, so it is complete before the first thread
    // starts and is declared before the threads, which makes it outlive them.
    std::vector<std::unique_ptr<StationPort>> ports;
    for (qsizetype i = 0; i < options.ports.size(); ++i)
        ports.push_back(
            std::make_unique<StationPort>(std::size_t(i), options.ports[i].toStdString(), shared));
    // Starts at the full count before any thread runs; counting up while starting them could reach
    // zero early if a port finished at once.
    std::atomic<int> running{int(ports.size())};
    std::vector<std::jthread> threads;
    for (const auto& port : ports)
        threads.emplace_back([&port, &running, &watch] {
            port->Run();
            // The count falls before the wake-up, so the woken main thread sees the new value. The
            // other way round it could go back to sleep for up to 200 ms.
            --running;
            watch.Wake();
        });
    bool noted = false;
    while (running > 0) {
        // Returns early on a finished port or a signal; otherwise the timeout keeps the progress
        // on the screen moving.
        watch.Wait(std::chrono::milliseconds(200));
        // The note is given once. The loop goes on after it, because the ports end by themselves
        // when they see stop.
        if (SerUpdate::interruptRequested() && !noted) {
            stop = true;
            noted = true;
            shared.display.Note("interrupted: the blocks in flight finish, then the station ends");
        }
        shared.display.Redraw();
    }
    // Destroying a jthread joins it, so the counts below are read when no thread can change them
    // any more.
    threads.clear();
    shared.display.Redraw();
    Tally tally;
    for (const auto& port : ports) {
        tally.ok += port->Ok();
        tally.failed += port->Failed();
    }
    return tally;
}

// Keeps the order of --ports, because a StationPort's index also selects its line in the display.
std::vector<std::string> portNames(const QStringList& ports) {
    std::vector<std::string> names;
    for (const QString& port : ports)
        names.push_back(port.toStdString());
    return names;
}

int runStation(const StationOptions& options, const StationSetup& setup, std::ostream& out,
               std::ostream& err) {
    const bool newHardware = newHardwarePositions(options.ports);
    const FolderValues configuration = configurationValues(options.folder, newHardware);
    const std::vector<StationUnit> units = Read_Units_File(options.unitsFile);
    const std::vector<PreparedUnit> prepared = prepareUnits(configuration, units, newHardware);
    std::vector<std::uint8_t> firmware = readFirmware(options.firmware, newHardware);
    // Must come before the move into job below, which leaves firmware without its bytes.
    const QString firmwareSha = sha256Of(
        QByteArray(reinterpret_cast<const char*>(firmware.data()), qsizetype(firmware.size())));
    StationJob job{options.firmware.toStdString(), std::move(firmware), firmwareSha,
                   options.verify, options.waitRemoval,
                   QFileInfo(options.record).absolutePath()};
    // Filled while the record is opened on the next line, so it has to be declared first; the
    // proofs below read it.
    EarlierRecord earlier;
    StationRecord record(options.record, earlier);
    for (const int line : earlier.unreadableLines)
        err << kProgram << ": record line " << line
            << " cannot be read (kept; it counts as no result)\n";

    // Done only by proof: a line ok with the hashes of what this run would send to that unit.
    std::vector<const PreparedUnit*> toFlash;
    // The pointers refer to elements of prepared, which must not change until the ports have
    // finished.
    for (const PreparedUnit& unit : prepared) {
        const RecordProof proof =
            Prove_Done(earlier, unit.id, job.firmwareSha256, unit.configSha256);
        if (proof == RecordProof::Done)
            continue;
        // The unit is queued either way; a line is written only where there is a reason to tell.
        if (const QString why = Proof_Reason(proof); !why.isEmpty())
            err << kProgram << ": unit " << unit.id << " is due again: " << why << '\n';
        toFlash.push_back(&unit);
    }
    const int earlierOk = int(prepared.size() - toFlash.size());
    if (earlierOk > 0)
        err << kProgram << ": " << earlierOk << " unit(s) already ok in the record, skipped\n";

    StationTiming timing = setup.Timing;
    timing.Limits.MaxTries = options.tries;
    UnitQueue queue(toFlash);
    StationDisplay display(err, setup.Terminal.value_or(::isatty(STDERR_FILENO) == 1),
                           portNames(options.ports));
    // The ports hold this flag by reference through StationShared, and their threads call Wake on
    // the watch; runPorts joins them before it returns, so both outlive their users.
    std::atomic<bool> stop{false};
    InterruptWatch watch;
    Tally tally = runPorts(options, {job, timing, queue, record, display, stop}, stop, watch);
    tally.ok += earlierOk;
    // Pending units are those no port took. With 10 units, 3 ok earlier, 5 ok now and 1 failed, ok
    // is 8 and pending 10 - 8 - 1 = 1.
    tally.pending = int(prepared.size()) - tally.ok - tally.failed;

    err << kProgram << ": station done: " << tally.ok << " ok, " << tally.failed << " failed, "
        << tally.pending << " pending\n";
    // Measured against all units, so a port that could not be used does no harm if other ports
    // finished its share. With nothing left to flash the threads end at once on the empty queue,
    // and the earlier count alone makes the run ok.
    const bool allOk = tally.ok == int(prepared.size());
    out << "result=" << (allOk ? "ok" : "error") << " code=" << (allOk ? kExitOk : kExitUnitsLeft)
        << " ok=" << tally.ok << " failed=" << tally.failed << " pending=" << tally.pending
        << " reason=" << exitReason(allOk ? kExitOk : kExitUnitsLeft) << std::endl;
    return allOk ? kExitOk : kExitUnitsLeft;
}

} // namespace

// Accepts both spellings at any place among the arguments; a longer name such as "--stations" does
// not match.
bool Is_Station_Command(const QStringList& arguments) {
    for (const QString& arg : arguments)
        if (arg == QStringLiteral("--station") || arg.startsWith(QStringLiteral("--station=")))
            return true;
    return false;
}

// The text starts indented, to stand below another usage line. A percent sign followed by a digit
// would be taken as a placeholder by arg.
QString Station_Usage(const QString& program) {
    return QStringLiteral(
               "       %1 --station FOLDER --units UNITS.csv --ports PORT[,PORT...]\n"
               "          --firmware FILE --record RECORD.jsonl [--verify] [--retries N]\n"
               "          [--wait-removal]\n"
               "\n"
               "The production station: flashes units one thread a position, each unit with its\n"
               "own values: the old hardware over serial ports or TCP, the new over UDP (see\n"
               "/usr/share/doc/quillon/docs/production-station.md, in a build of the source\n"
               "docs/production-station.md).\n"
               "\n"
               "  --station FOLDER     the configuration folder (never changed)\n"
               "  --units UNITS.csv    header \"unit,KEY,...\", then one row a unit: its "
               "identifier\n"
               "                       and its values (an empty cell keeps the configuration's)\n"
               "  --ports LIST         the positions, separated by commas: serial ports, or\n"
               "                       udp:ADDRESS (new hardware) and tcp:ADDRESS (old) for\n"
               "                       units on the network\n"
               "  --firmware FILE      the firmware every unit gets\n"
               "  --record FILE        one JSON line a unit is appended, locked while the station\n"
               "                       runs; a unit recorded ok with this run's firmware and bank\n"
               "                       list (their SHA-256) is skipped when the station runs again\n"
               "  --verify             read back and compare what was written\n"
               "  --retries N          tries of one block before the transfer fails (1-1000,\n"
               "                       default 10)\n"
               "  --wait-removal       after a unit, wait until it is taken out and the next one\n"
               "                       answers; without it each port flashes one unit\n"
               "\n"
               "Station exit codes: 0 every unit ok; 12 failed or pending units (also after\n"
               "Ctrl-C, SIGTERM or SIGHUP); before anything is flashed 2 bad usage, an unknown key,\n"
               "a repeated unit, an identifier with a control character or a wrong number of\n"
               "cells, 5 another station holds the record, 8 a units file missing, empty or not a\n"
               "regular file, a firmware file unfit or a record that is not a regular file or\n"
               "cannot be appended, 11 a refused value or a configuration whose hardware the\n"
               "positions do not reach.\n")
        .arg(program);
}

// The array is static, so the returned span stays valid. An option added to parse has to be added
// here too, or it is not suggested for a misspelt one.
std::span<const std::string_view> Station_Option_Names() {
    static constexpr std::string_view kNames[] = {"--station",  "--units",        "--ports",
                                                  "--firmware", "--record",       "--verify",
                                                  "--retries",  "--wait-removal", "--help"};
    return kNames;
}

int Run_Station(const QStringList& arguments, const StationSetup& setup, std::ostream& out,
                std::ostream& err) {
    try {
        const StationOptions options = parse(arguments);
        if (options.help) {
            out << Station_Usage(setup.Program);
            return kExitOk;
        }
        return runStation(options, setup, out, err);
    } catch (const CommandFailure& failure) {
        if (failure.unknownOption.isEmpty())
            err << setup.Program << ": " << failure.message << '\n';
        else
            err << Unknown_Option_Line(setup.Program, failure.unknownOption,
                                       Station_Option_Names());
        // A refusal also ends in a result line on out, so a script finds one whether the station
        // ran or not; only --help prints none.
        out << "result=error code=" << failure.code << " reason=" << exitReason(failure.code)
            << '\n';
        return failure.code;
    }
}

} // namespace Quillon
