#include "app/FleetCommand.h"

#include "ExitCodes.h"
#include "app/BankValues.h"
#include "app/InterruptWatch.h"
#include "app/StationDisplay.h"
#include "app/StationRecord.h"
#include "image/USaveBincc.h"

#include "InputFile.h"
#include "NetAddress.h"
#include "arm_usb.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace Quillon {

namespace {

const char* const kProgram = "Quillon_Ethernet_DeviceNetSlave";
constexpr int kDefaultParallel = 8;
constexpr int kMaxParallel = 256;

struct FleetOptions {
    bool help = false;
    QString fleetFile;
    QString record;
    QString firmwareNew;
    QString firmwareOld;
    int parallel = kDefaultParallel;
    int canary = 0;
    int maxFailures = 0; // 0: no limit
    bool boot = false;
    bool verify = false;
    bool keepConfig = false;
    QString config;
};

std::ostream& operator<<(std::ostream& stream, const QString& text) {
    return stream << text.toLocal8Bit().constData();
}

CommandFailure usageError(const QString& message) {
    return {kExitUsage, message};
}

int countOf(const QString& text, const char* option, int lowest, int highest) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < lowest || value > highest)
        throw usageError(QStringLiteral("%1 needs a whole number from %2 to %3")
                             .arg(QLatin1String(option))
                             .arg(lowest)
                             .arg(highest));
    return value;
}

FleetOptions parse(const QStringList& args) {
    FleetOptions o;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == QStringLiteral("--help") || arg == QStringLiteral("-h"))
            o.help = true;
        else if (auto fleet = Option_Value(args, i, QStringLiteral("--fleet")))
            o.fleetFile = *fleet;
        else if (auto record = Option_Value(args, i, QStringLiteral("--record")))
            o.record = *record;
        else if (auto fw = Option_Value(args, i, QStringLiteral("--firmware-new")))
            o.firmwareNew = *fw;
        else if (auto fw = Option_Value(args, i, QStringLiteral("--firmware-old")))
            o.firmwareOld = *fw;
        else if (auto n = Option_Value(args, i, QStringLiteral("--parallel")))
            o.parallel = countOf(*n, "--parallel", 1, kMaxParallel);
        else if (auto k = Option_Value(args, i, QStringLiteral("--canary")))
            o.canary = countOf(*k, "--canary", 1, 1000000);
        else if (auto f = Option_Value(args, i, QStringLiteral("--max-failures")))
            o.maxFailures = countOf(*f, "--max-failures", 1, 1000000);
        else if (auto folder = Option_Value(args, i, QStringLiteral("--config")))
            o.config = *folder;
        else if (arg == QStringLiteral("--boot"))
            o.boot = true;
        else if (arg == QStringLiteral("--verify"))
            o.verify = true;
        else if (arg == QStringLiteral("--keep-config"))
            o.keepConfig = true;
        else
            throw usageError(QStringLiteral("unknown option %1").arg(arg));
    }
    if (o.help)
        return o;
    if (o.fleetFile.isEmpty() || o.record.isEmpty())
        throw usageError(QStringLiteral("--fleet needs FLEET.csv and --record RECORD.jsonl"));
    if (o.keepConfig && !o.config.isEmpty())
        throw usageError(QStringLiteral("--keep-config and --config exclude each other"));
    return o;
}

QString sha256Of(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

const char* hardwareWord(FleetHardware hardware) {
    return hardware == FleetHardware::New ? "new" : "old";
}

// A firmware file for one generation: needed when the fleet holds that generation.
FleetFirmware firmwareOf(const QString& file, const char* option, FleetHardware hardware) {
    if (file.isEmpty())
        throw CommandFailure{kExitFile,
                             QStringLiteral("the fleet holds units of the %1 hardware: %2 FILE "
                                            "names their firmware")
                                 .arg(QLatin1String(hardwareWord(hardware)), QLatin1String(option))};
    const std::uint32_t room = hardware == FleetHardware::New ? SerUpdate::kNewFirmwareArea.Size()
                                                              : SerUpdate::kFirmwareArea.Size();
    FleetFirmware firmware{file.toStdString(), {}, {}};
    if (SerUpdate::readInputFile(firmware.file, room, firmware.bytes) !=
        SerUpdate::TInputFileStatus::Ok)
        throw CommandFailure{kExitFile,
                             QStringLiteral("the %1 firmware file %2 is missing, unreadable, empty "
                                            "or larger than its area (%3 bytes)")
                                 .arg(QLatin1String(hardwareWord(hardware)), file)
                                 .arg(room)};
    firmware.sha256 = sha256Of(QByteArray(reinterpret_cast<const char*>(firmware.bytes.data()),
                                          qsizetype(firmware.bytes.size())));
    return firmware;
}

FleetHardware hardwareOf(const FolderValues& values) {
    return values.values.Integer(QStringLiteral("Select_Device")) == 1 ? FleetHardware::New
                                                                       : FleetHardware::Old;
}

// The bank file a unit gets, built as the station builds it; nothing when its configuration is
// kept.
std::optional<QByteArray> bankOf(const FleetOptions& o, const std::optional<FolderValues>& folder,
                                 const FleetUnit& unit) {
    if (o.keepConfig || (!folder && unit.unit.settings.isEmpty()))
        return std::nullopt;
    FolderValues values = folder ? *folder : Default_Folder_Values();
    try {
        if (!folder) // the defaults are the new hardware's
            Apply_Settings(values, {{QStringLiteral("Select_Device"),
                                     unit.hardware == FleetHardware::New ? QStringLiteral("1")
                                                                         : QStringLiteral("0")}});
        Apply_Settings(values, unit.unit.settings);
        if (hardwareOf(values) != unit.hardware)
            throw CommandFailure{kExitValueRefused,
                                 QStringLiteral("the configuration is for the %1 hardware, the "
                                                "fleet file says %2")
                                     .arg(QLatin1String(hardwareWord(hardwareOf(values))),
                                          QLatin1String(hardwareWord(unit.hardware)))};
    } catch (const CommandFailure& failure) {
        throw CommandFailure{failure.code, QStringLiteral("fleet file line %1, unit %2: %3")
                                               .arg(unit.unit.line)
                                               .arg(unit.unit.id, failure.message)};
    }
    const BankFiles files = Build_Bank(&values.values);
    return unit.hardware == FleetHardware::New ? files.image : files.list;
}

// Everything a run needs, checked before anything is sent.
struct PreparedFleet {
    std::vector<FleetUnit> units;
    FleetFirmware firmwareNew;
    FleetFirmware firmwareOld;
    std::vector<FleetJob> jobs;
};

void prepare(const FleetOptions& o, PreparedFleet& fleet) {
    fleet.units = Read_Fleet_File(o.fleetFile);
    std::optional<FolderValues> folder;
    if (!o.config.isEmpty()) {
        if (!QFileInfo(o.config).isDir())
            throw CommandFailure{
                kExitFile, QStringLiteral("configuration folder not found: %1").arg(o.config)};
        folder = Read_Folder_Values(o.config);
    }
    bool holdsNew = false, holdsOld = false;
    for (const FleetUnit& unit : fleet.units)
        (unit.hardware == FleetHardware::New ? holdsNew : holdsOld) = true;
    std::vector<std::optional<QByteArray>> banks;
    for (const FleetUnit& unit : fleet.units)
        banks.push_back(bankOf(o, folder, unit));
    if (holdsNew)
        fleet.firmwareNew = firmwareOf(o.firmwareNew, "--firmware-new", FleetHardware::New);
    if (holdsOld)
        fleet.firmwareOld = firmwareOf(o.firmwareOld, "--firmware-old", FleetHardware::Old);
    const QString recordFolder = QFileInfo(o.record).absolutePath();
    for (std::size_t i = 0; i < fleet.units.size(); ++i) {
        FleetJob job;
        job.unit = fleet.units[i];
        job.firmware = job.unit.hardware == FleetHardware::New ? &fleet.firmwareNew
                                                               : &fleet.firmwareOld;
        if (banks[i]) {
            job.bank = std::vector<std::uint8_t>(banks[i]->begin(), banks[i]->end());
            job.bankSha256 = sha256Of(*banks[i]);
        }
        job.verify = o.verify;
        job.boot = o.boot && job.unit.hardware == FleetHardware::New;
        job.folder = recordFolder;
        fleet.jobs.push_back(std::move(job));
    }
}

QJsonObject recordLine(const FleetJob& job, const FleetOutcome& outcome, const QDateTime& started,
                       double seconds) {
    const bool ok = outcome.code == kExitOk;
    QJsonObject line;
    line.insert(QStringLiteral("unit"), job.unit.unit.id);
    line.insert(QStringLiteral("address"),
                QString::fromStdString(SerUpdate::addressText(job.unit.address)));
    line.insert(QStringLiteral("hardware"), QLatin1String(hardwareWord(job.unit.hardware)));
    line.insert(QStringLiteral("result"), ok ? QStringLiteral("ok") : QStringLiteral("error"));
    line.insert(QStringLiteral("code"), outcome.code);
    line.insert(QStringLiteral("stage"), QString::fromStdString(outcome.stage));
    line.insert(QStringLiteral("reason"), outcome.interrupted
                                              ? QStringLiteral("interrupted")
                                              : QString::fromLatin1(exitReason(outcome.code)));
    if (!ok)
        line.insert(QStringLiteral("message"), QString::fromStdString(outcome.message));
    line.insert(QStringLiteral("firmware_sha256"), job.firmware->sha256);
    line.insert(QStringLiteral("config"),
                job.bank ? QStringLiteral("written") : QStringLiteral("kept"));
    if (!outcome.configSha256.isEmpty())
        line.insert(QStringLiteral("config_sha256"), outcome.configSha256);
    if (!outcome.beforeSha256.isEmpty()) {
        line.insert(QStringLiteral("before"), Before_Image_Name(job.unit.unit.id));
        line.insert(QStringLiteral("before_sha256"), outcome.beforeSha256);
    }
    if (outcome.formerCheckWord) {
        QJsonObject word;
        word.insert(QStringLiteral("crc32"),
                    QStringLiteral("%1").arg(outcome.formerCheckWord->first, 8, 16, QLatin1Char('0')));
        word.insert(QStringLiteral("length"), qint64(outcome.formerCheckWord->second));
        line.insert(QStringLiteral("former_check_word"), word);
    }
    QJsonObject values;
    for (const auto& [key, value] : job.unit.unit.settings)
        values.insert(key, value);
    line.insert(QStringLiteral("values"), values);
    line.insert(QStringLiteral("started"), started.toString(Qt::ISODateWithMs));
    line.insert(QStringLiteral("seconds"), seconds);
    line.insert(QStringLiteral("retries"), outcome.retries);
    return line;
}

// The running fleet: the units to run, the safety rules and what has happened so far.
class FleetRunner {
public:
    FleetRunner(const FleetOptions& options, const FleetTiming& timing, StationRecord& record,
                StationDisplay& display)
        : options_(options), timing_(timing), record_(record), display_(display) {}

    // Runs units (indexes into jobs and display lines) with at most `parallel` at once.
    void Run(const std::vector<std::size_t>& units, const std::vector<FleetJob>& jobs,
             const InterruptWatch& endSignals) {
        std::atomic<std::size_t> next{0};
        std::atomic<int> running{0};
        const int threads = std::min<int>(options_.parallel, int(units.size()));
        std::vector<std::jthread> pool;
        for (int t = 0; t < threads; ++t) {
            ++running;
            pool.emplace_back([&] {
                for (;;) {
                    if (!MayStart())
                        break;
                    const std::size_t at = next++;
                    if (at >= units.size())
                        break;
                    runUnit(units[at], jobs[units[at]]);
                }
                --running;
                endSignals.Wake();
            });
        }
        while (running > 0) {
            endSignals.Wait(std::chrono::milliseconds(200));
            if (endSignals.Interrupted() && !stop_) {
                stop_ = true;
                display_.Note("interrupted: the blocks in flight get their answers, then the "
                              "fleet ends");
            }
            display_.Redraw();
        }
        pool.clear();
        display_.Redraw();
    }

    // A new unit may start: no signal, and fewer failures than --max-failures allows.
    bool MayStart() const {
        return !stop_ && (options_.maxFailures == 0 || failed_ < options_.maxFailures);
    }
    int Ok() const { return ok_; }
    int Failed() const { return failed_; }

private:
    void runUnit(std::size_t index, const FleetJob& job) {
        const std::string id = job.unit.unit.id.toStdString();
        const QDateTime started = QDateTime::currentDateTimeUtc();
        const auto begin = std::chrono::steady_clock::now();
        display_.Progress(index, id, "checking", 0);
        const FleetOutcome outcome =
            Run_Fleet_Unit(job, timing_, &stop_, [this, index, &id](const std::string& stage, int p) {
                display_.Progress(index, id, stage, p);
            });
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        const bool ok = outcome.code == kExitOk;
        const bool recorded = record_.Append(recordLine(job, outcome, started, seconds));
        ok&& recorded ? ++ok_ : ++failed_;
        display_.Progress(index, id, ok ? "done" : outcome.stage, ok ? 100 : 0);
        if (!recorded)
            display_.Event(index, "record lost",
                           "unit " + id + ": the record could not be written", true);
        else if (ok)
            display_.Event(index, "ok", "unit " + id + " ok");
        else
            display_.Event(index, "error " + std::to_string(outcome.code),
                           "unit " + id + " failed (code " + std::to_string(outcome.code) + ", " +
                               outcome.stage + "): " + outcome.message,
                           true);
    }

    const FleetOptions& options_;
    const FleetTiming& timing_;
    StationRecord& record_;
    StationDisplay& display_;
    // Raised by the first end signal: the runs in flight are called off.
    std::atomic<bool> stop_{false};
    std::atomic<int> ok_{0};
    std::atomic<int> failed_{0};
};

int runFleet(const FleetOptions& options, const FleetSetup& setup, std::ostream& out,
             std::ostream& err) {
    PreparedFleet fleet;
    prepare(options, fleet);
    EarlierRecord earlier;
    StationRecord record(options.record, earlier);
    for (const int line : earlier.unreadableLines)
        err << kProgram << ": record line " << line
            << " cannot be read (kept; it counts as no result)\n";

    std::vector<std::size_t> toRun;
    for (std::size_t i = 0; i < fleet.jobs.size(); ++i) {
        const FleetJob& job = fleet.jobs[i];
        if (!Proven_Ok(earlier, job.unit.unit.id, job.firmware->sha256, job.bankSha256))
            toRun.push_back(i);
    }
    const int earlierOk = int(fleet.jobs.size() - toRun.size());
    if (earlierOk > 0)
        err << kProgram << ": " << earlierOk
            << " unit(s) proven ok in the record (same firmware and configuration), skipped\n";

    std::vector<std::string> lines;
    for (const FleetJob& job : fleet.jobs)
        lines.push_back(SerUpdate::addressText(job.unit.address));
    StationDisplay display(err, setup.Terminal.value_or(::isatty(STDERR_FILENO) == 1), lines);
    FleetRunner runner(options, setup.Timing, record, display);
    InterruptWatch endSignals;
    const std::size_t canary = std::min<std::size_t>(std::size_t(options.canary), toRun.size());
    if (canary > 0) {
        runner.Run({toRun.begin(), toRun.begin() + std::ptrdiff_t(canary)}, fleet.jobs, endSignals);
        if (runner.Failed() > 0)
            display.Note("the canary failed: the other units are not started");
    }
    if (runner.Failed() == 0 || canary == 0)
        runner.Run({toRun.begin() + std::ptrdiff_t(canary), toRun.end()}, fleet.jobs, endSignals);
    if (options.maxFailures > 0 && runner.Failed() >= options.maxFailures &&
        runner.Ok() + runner.Failed() < int(toRun.size()))
        display.Note("--max-failures reached: no further unit was started");

    const int total = int(fleet.jobs.size());
    const int ok = runner.Ok() + earlierOk;
    const int failed = runner.Failed();
    const int pending = total - ok - failed;
    err << kProgram << ": fleet done: " << ok << " ok, " << failed << " failed, " << pending
        << " pending\n";
    const bool allOk = ok == total;
    out << "result=" << (allOk ? "ok" : "error") << " code=" << (allOk ? kExitOk : kExitUnitsLeft)
        << " ok=" << ok << " failed=" << failed << " pending=" << pending
        << " reason=" << exitReason(allOk ? kExitOk : kExitUnitsLeft) << std::endl;
    return allOk ? kExitOk : kExitUnitsLeft;
}

} // namespace

bool Is_Fleet_Command(const QStringList& arguments) {
    for (const QString& arg : arguments)
        if (arg == QStringLiteral("--fleet") || arg.startsWith(QStringLiteral("--fleet=")))
            return true;
    return false;
}

QString Fleet_Usage(const QString& program) {
    return QStringLiteral(
               "       %1 --fleet FLEET.csv --record RECORD.jsonl\n"
               "          [--firmware-new FILE] [--firmware-old FILE] [--parallel N] [--canary K]\n"
               "          [--max-failures F] [--boot] [--verify] [--keep-config | --config FOLDER]\n"
               "\n"
               "The fleet: updates converters in service over the network, several at once, the\n"
               "new hardware over UDP and the old over TCP (see docs/fleet-update.md).\n"
               "\n"
               "  --fleet FLEET.csv    header \"unit,address,hardware,KEY,...\", then one row a\n"
               "                       unit: its identifier, IPv4 address, new or old, its values\n"
               "  --record FILE        one JSON line a unit; units proven ok are skipped when the\n"
               "                       fleet runs again\n"
               "  --firmware-new FILE  the firmware of the new hardware (from 0x8000)\n"
               "  --firmware-old FILE  the firmware of the old hardware (0x004000-0x023FFF)\n"
               "  --parallel N         units at once (1-256, default 8)\n"
               "  --canary K           the first K units alone; the rest only if all K are ok\n"
               "  --max-failures F     start no new unit after F failures\n"
               "  --boot               ask each new unit's application for its boot loader first\n"
               "  --verify             read back and compare everything written\n"
               "  --keep-config        write no configuration; prove it unchanged\n"
               "  --config FOLDER      build each unit's bank file from this configuration and\n"
               "                       its row's values\n"
               "\n"
               "Fleet exit codes: 0 every unit ok; 12 failed or pending units (also after a\n"
               "signal); before anything is sent 2 bad usage or a bad fleet file, 3 an address no\n"
               "device can have, 8 a firmware or record file unfit, 11 a refused value or a\n"
               "hardware mismatch.\n")
        .arg(program);
}

int Run_Fleet(const QStringList& arguments, const FleetSetup& setup, std::ostream& out,
              std::ostream& err) {
    try {
        const FleetOptions options = parse(arguments);
        if (options.help) {
            out << Fleet_Usage(QLatin1String(kProgram));
            return kExitOk;
        }
        return runFleet(options, setup, out, err);
    } catch (const CommandFailure& failure) {
        err << kProgram << ": " << failure.message << '\n';
        out << "result=error code=" << failure.code << " reason=" << exitReason(failure.code)
            << '\n';
        return failure.code;
    }
}

} // namespace Quillon
