#include "app/FleetRun.h"

#include "BankFormat.h"
#include "ExitCodes.h"

#include "Crc32.h"
#include "JobDevice.h"
#include "Runner.h"
#include "TcpTransport.h"
#include "TcpUpdate.h"
#include "UdpTransport.h"
#include "UnitReading.h"
#include "arm_usb.h"

#include <QCryptographicHash>
#include <QDir>


namespace Quillon {

using namespace SerUpdate;

QString Before_Image_Name(const QString& unit) {
    return unit + QStringLiteral("-before.bin");
}

namespace {

// A step of a unit that failed: its exit code, the stage and why.
struct UnitFailure {
    int code;
    std::string stage;
    std::string message;
};

QString sha256Of(std::span<const std::uint8_t> bytes) {
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())),
                                 QCryptographicHash::Sha256)
            .toHex());
}

std::uint32_t wordAt(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 |
           std::uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

TReplyLimits replyLimits(const FleetTiming& timing, FleetHardware hardware) {
    TReplyLimits limits;
    if (hardware == FleetHardware::Old) { // as TCP_52816_Update waits
        limits.AckSilence = std::chrono::milliseconds(2000);
        limits.DataReply = std::chrono::milliseconds(2000);
    }
    limits.MaxTries = timing.Tries;
    return limits;
}

std::uint32_t configurationLength(const THardware& map) {
    return map.Kind == ConfigurationKind::BankImage ? kBankImageSize : kBankListSize;
}

// The block of the new hardware that holds the firmware's check word.
constexpr TMemoryArea kCheckWordBlock{kNewCheckWordAddress, kNewCheckWordAddress + kBlockSize - 1};

// A job of the fleet's own, on the unit's boot port: each step an operation of the runner.
class UnitJob {
public:
    UnitJob(const FleetJob& job, const FleetTiming& timing, const THardware& map)
        : map_(map) {
        job_.DeviceAddress = ipv4Of(job.unit.address);
        job_.BootPort = timing.BootPort;
        job_.ApplicationPort = timing.ApplicationPort;
        job_.ProtectionAddress = map.ProtectionAddress;
        job_.Protections = map.Protections;
        job_.Timing.BootWait = timing.BootWait;
    }
    // Reads length bytes of area; the first operation reaches the unit and checks its protection.
    UnitJob& Read(TBankType bank, TMemoryArea area, std::uint32_t length) {
        TJobOperation& op = add(TOperationKind::Read, bank, area);
        op.Length = length;
        return *this;
    }
    // Compares area with bytes, named as file in messages.
    UnitJob& Verify(TBankType bank, TMemoryArea area, std::vector<std::uint8_t> bytes,
                    std::string file) {
        TJobOperation& op = add(TOperationKind::Verify, bank, area);
        op.Bytes = std::move(bytes);
        op.FileName = std::move(file);
        return *this;
    }
    TJob& Job() { return job_; }
    // Runs the job; throws the failure, in the stage named when one is given.
    std::vector<TOperationRecord> Run(const FleetTiming& timing, TStopFlag stop,
                                      const char* stage = nullptr) {
        TRunner runner(job_, fleetDevices(timing, map_), true);
        runner.SetStop(stop);
        runner.Run();
        const TOutcome& o = runner.Outcome();
        if (o.ExitCode != kExitOk)
            throw UnitFailure{o.ExitCode, stage ? stage : stageWord(o.Stage), o.Message};
        return runner.Records();
    }
    // The devices of the unit's runs: UDP for the new hardware, TCP for the old.
    static TJobDeviceFactory fleetDevices(const FleetTiming& timing, const THardware& map) {
        const FleetHardware hardware =
            map.Kind == ConfigurationKind::BankImage ? FleetHardware::New : FleetHardware::Old;
        return networkDeviceFactory(
            [hardware](TNetEndpoint device) -> std::unique_ptr<TTransport> {
                if (hardware == FleetHardware::New)
                    return std::make_unique<TUdpTransport>(device);
                return std::make_unique<TTcpTransport>(device);
            },
            replyLimits(timing, hardware));
    }

private:
    TJobOperation& add(TOperationKind kind, TBankType bank, TMemoryArea area) {
        TJobOperation op;
        op.Kind = kind;
        op.CheckProtection = job_.Operations.empty();
        op.Address = job_.DeviceAddress;
        op.Port = job_.BootPort;
        op.Bank = bank;
        op.Area = area;
        op.StartAddress = area.First;
        job_.Operations.push_back(std::move(op));
        return job_.Operations.back();
    }

    THardware map_;
    TJob job_;
};

// The configuration as it was, kept in the record's folder before anything is written.
std::vector<std::uint8_t> keepBefore(const FleetJob& job, const std::vector<std::uint8_t>& before,
                                     FleetOutcome& outcome) {
    const QString path = QDir(job.folder).filePath(Before_Image_Name(job.unit.unit.id));
    if (!writeFileAtomically(path.toStdString(), before))
        throw UnitFailure{kExitFile, "init",
                          "cannot keep the configuration area in " + path.toStdString() +
                              "; nothing was written"};
    outcome.beforeSha256 = sha256Of(before);
    return before;
}

// The unit's protection checked, its check word (new hardware) and configuration read and kept.
std::vector<std::uint8_t> readBefore(const FleetJob& job, const FleetTiming& timing,
                                     const THardware& map, TStopFlag stop, FleetOutcome& outcome) {
    UnitJob before(job, timing, map);
    const bool newHardware = map.Kind == ConfigurationKind::BankImage;
    if (newHardware)
        before.Read(TBankType::Firmware, kCheckWordBlock, 8);
    before.Read(TBankType::Configuration, map.Configuration, configurationLength(map));
    TJobOperation& first = before.Job().Operations.front();
    first.GoToBootBefore = job.boot;
    if (newHardware)
        before.Job().SilenceHint =
            job.boot ? "; its boot loader did not start within " +
                           std::to_string(timing.BootWait.count()) +
                           " ms of the go-to-boot command (09)"
                     : "; the unit may be running its application: --boot asks the application "
                       "to start the boot loader first";
    const std::vector<TOperationRecord> read = before.Run(timing, stop, "init");
    if (newHardware)
        outcome.formerCheckWord = {{wordAt(read.front().Bytes, 0), wordAt(read.front().Bytes, 4)}};
    return keepBefore(job, read.back().Bytes, outcome);
}

// After the update: a kept configuration is the one read before, and (with verify) the check
// word is the firmware's; the new hardware is then sent to its application.
void proveAfter(const FleetJob& job, const FleetTiming& timing, const THardware& map,
                const std::vector<std::uint8_t>& before, TStopFlag stop, FleetOutcome& outcome) {
    UnitJob after(job, timing, map);
    const bool newHardware = map.Kind == ConfigurationKind::BankImage;
    if (!job.bank)
        after.Verify(TBankType::Configuration, map.Configuration, before,
                     "the configuration read before the update");
    if (newHardware) {
        const std::uint32_t crc = crc32(job.firmware->bytes);
        const auto size = std::uint32_t(job.firmware->bytes.size());
        std::vector<std::uint8_t> word(8);
        for (int i = 0; i < 4; ++i) {
            word[std::size_t(i)] = std::uint8_t(crc >> (24 - 8 * i));
            word[std::size_t(4 + i)] = std::uint8_t(size >> (24 - 8 * i));
        }
        if (job.verify)
            after.Verify(TBankType::Firmware, kCheckWordBlock, word, "the firmware's check word");
        else
            after.Read(TBankType::Firmware, kCheckWordBlock, 8);
        after.Job().Operations.back().GoToAppAfter = true; // no acknowledgement needed
    }
    if (after.Job().Operations.empty()) {
        outcome.configSha256 = job.bankSha256;
        return;
    }
    after.Run(timing, stop);
    outcome.configSha256 = job.bank ? job.bankSha256 : sha256Of(before);
}

// The boot port falls silent once the application runs.
void confirmSilence(const FleetJob& job, const FleetTiming& timing, TStopFlag stop,
                    const std::string& where) {
    // A silent port costs two short waits; one that still answers is looked at again a few
    // times, as the boot loader may take a moment to hand over.
    TReplyLimits limits = replyLimits(timing, FleetHardware::New);
    limits.MaxTries = 2;
    TUdpLimits udp;
    udp.FirstWait = std::chrono::milliseconds(200);
    const TNetEndpoint device{job.unit.address, timing.BootPort};
    for (int look = 0; look < 4 && !stopRequested(stop); ++look) {
        TWorkerDevice boot(
            linkWorkerFactory([&] { return std::make_unique<TUdpTransport>(device, udp); }, limits),
            where);
        boot.SetStop(stop);
        std::uint32_t word = 0;
        if (boot.ReadProtection(0, kNewProtectionAddress, word) != TStepResult::Ok)
            return;
        pauseUnlessStopped(std::chrono::milliseconds(250), stop);
    }
    throw UnitFailure{kExitTransfer, "start",
                      "the boot loader at " + where +
                          " still answers after the start of the application (0A)"};
}

// The job Ethernet_Update would run: the firmware with its check word, then the configuration
// when it is rewritten, read back; the application is started by the fleet afterwards.
TJob newHardwareJob(const FleetJob& job, const FleetTiming& timing, const THardware& map) {
    UnitJob unit(job, timing, map);
    TJob e = unit.Job();
    e.Title = "fleet unit " + job.unit.unit.id.toStdString();
    TJobOperation firmware;
    firmware.Address = e.DeviceAddress;
    firmware.Port = timing.BootPort;
    firmware.FileName = job.firmware->file;
    firmware.Bytes = job.firmware->bytes; // the copy read at the start, which the record names
    firmware.Area = map.Firmware;
    firmware.StartAddress = map.Firmware.First;
    firmware.Bank = TBankType::Firmware;
    firmware.ReadBack = job.verify;
    firmware.WriteCheckWord = true;
    firmware.CheckWordAddress = kNewCheckWordAddress;
    e.Operations.push_back(firmware);
    if (job.bank) {
        const QString path =
            QDir(job.folder).filePath(job.unit.unit.id + QStringLiteral("-bank_k.bin"));
        if (!writeFileAtomically(path.toStdString(), *job.bank))
            throw UnitFailure{kExitFile, "init",
                              "cannot write " + path.toStdString() + "; nothing was written"};
        TJobOperation config = firmware;
        config.FileName = path.toStdString();
        config.Bytes = *job.bank;
        config.Area = map.Configuration;
        config.StartAddress = map.Configuration.First;
        config.Bank = TBankType::Configuration;
        config.ReadBack = true;
        config.WriteCheckWord = false;
        e.Operations.push_back(config);
    }
    return e;
}

void runEthernetJob(const TJob& ethernet, const FleetTiming& timing, const THardware& map,
                    TStopFlag stop, const FleetProgress& progress, FleetOutcome& outcome) {
    TRunner run(ethernet, UnitJob::fleetDevices(timing, map));
    run.SetStop(stop);
    run.Start();
    while (!run.WaitUntilFinished(std::chrono::milliseconds(100)))
        progress(stepWord(run.State()), run.Progress_Percent());
    outcome.retries += run.Retries();
    const TOutcome& o = run.Outcome();
    if (o.ExitCode != kExitOk)
        throw UnitFailure{o.ExitCode, stageWord(o.Stage), o.Message};
}

void runNewUnit(const FleetJob& job, const FleetTiming& timing, TStopFlag stop,
                const FleetProgress& progress, FleetOutcome& outcome) {
    const THardware map = newHardware();
    progress("checking", 0);
    const std::vector<std::uint8_t> before = readBefore(job, timing, map, stop, outcome);
    runEthernetJob(newHardwareJob(job, timing, map), timing, map, stop, progress, outcome);
    progress("start", 100);
    proveAfter(job, timing, map, before, stop, outcome);
    confirmSilence(job, timing, stop, endpointText({job.unit.address, timing.BootPort}));
}

// The old hardware's update as TCP_52816_Update runs it: the serial sequence over TCP.
void runOldSequence(const FleetJob& job, const FleetTiming& timing, TStopFlag stop,
                    const FleetProgress& progress, TNetEndpoint device, FleetOutcome& outcome) {
    TUpdateArgs args;
    args.Port_Device = endpointText(device);
    args.Write_Firmware = true;
    args.Read_Firmware = job.verify;
    args.Firmware_File = job.firmware->file;
    args.Write_Project = args.Read_Project = job.bank.has_value();
    args.Bank_File = "the bank list of unit " + job.unit.unit.id.toStdString();
    const TWorkerFactory worker = linkWorkerFactory(tcpTransportFactory(device),
                                                    replyLimits(timing, FleetHardware::Old));
    // The copies read at the start are sent.
    TRunner run(updateJob(args, timing.Sequence, {}, &job.firmware->bytes,
                          job.bank ? &*job.bank : nullptr),
                workerDeviceFactory(worker, args.Port_Device), true);
    run.SetStop(stop);
    const auto show = [&] { progress(stepWord(run.State()), run.Progress_Percent()); };
    run.SetTick(show);
    run.SetStepWatch([&](bool) { show(); });
    run.Run();
    outcome.retries = run.Retries();
    const TOutcome& o = run.Outcome();
    if (o.ExitCode != kExitOk)
        throw UnitFailure{o.ExitCode, stageWord(o.Stage), o.Message};
}

// One connection at a time: each job's ends before the next one makes its own, as the boot
// loader serves one at a time.
void runOldUnit(const FleetJob& job, const FleetTiming& timing, TStopFlag stop,
                const FleetProgress& progress, FleetOutcome& outcome) {
    const THardware map = oldHardware();
    progress("checking", 0);
    const std::vector<std::uint8_t> before = readBefore(job, timing, map, stop, outcome);
    runOldSequence(job, timing, stop, progress, {job.unit.address, timing.BootPort}, outcome);
    proveAfter(job, timing, map, before, stop, outcome);
}

} // namespace

FleetOutcome Run_Fleet_Unit(const FleetJob& job, const FleetTiming& timing, TStopFlag stop,
                            const FleetProgress& progress) {
    FleetOutcome outcome;
    try {
        if (job.unit.hardware == FleetHardware::New)
            runNewUnit(job, timing, stop, progress, outcome);
        else
            runOldUnit(job, timing, stop, progress, outcome);
    } catch (const UnitFailure& failure) {
        outcome.code = failure.code;
        outcome.stage = failure.stage;
        outcome.message = failure.message;
    }
    if (stopRequested(stop) && outcome.code != kExitOk) {
        outcome.interrupted = true;
        outcome.message = "interrupted: " + outcome.message;
    }
    return outcome;
}

} // namespace Quillon
