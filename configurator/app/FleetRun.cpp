#include "app/FleetRun.h"

#include "BankFormat.h"
#include "ExitCodes.h"

#include "Crc32.h"
#include "EthernetRun.h"
#include "TcpTransport.h"
#include "TcpUpdate.h"
#include "UdpJobDevice.h"
#include "UdpTransport.h"
#include "UnitReading.h"
#include "arm_usb.h"

#include <QCryptographicHash>
#include <QDir>

#include <thread>

namespace Quillon {

using namespace SerUpdate;

int FleetAbort::Add(std::function<void()> abort) {
    std::lock_guard lock(mutex_);
    if (aborted_)
        abort();
    aborts_.emplace_back(next_, std::move(abort));
    return next_++;
}

void FleetAbort::Remove(int id) {
    std::lock_guard lock(mutex_);
    std::erase_if(aborts_, [id](const auto& entry) { return entry.first == id; });
}

void FleetAbort::Abort_All() {
    std::lock_guard lock(mutex_);
    aborted_ = true;
    for (const auto& [id, abort] : aborts_)
        abort();
}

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

const char* stageOf(TFailedStage stage) {
    switch (stage) {
    case TFailedStage::Firmware:
        return "firmware";
    case TFailedStage::Config:
        return "config";
    default:
        return "init";
    }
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

std::unique_ptr<Tarm_SER> makeWorker(FleetHardware hardware, TNetEndpoint device,
                                     TReplyLimits limits, TUdpLimits udp = {}) {
    if (hardware == FleetHardware::New)
        return std::make_unique<Tarm_SER>(std::make_unique<TUdpTransport>(device, udp), limits);
    return std::make_unique<Tarm_SER>(std::make_unique<TTcpTransport>(device), limits);
}

// A worker of the fleet's own steps, whose exchanges the fleet can call off.
class UnitWorker {
public:
    UnitWorker(std::unique_ptr<Tarm_SER> worker, FleetAbort& abort)
        : worker_(std::move(worker)), abort_(abort) {
        worker_->Start();
        id_ = abort_.Add([w = worker_.get()] { w->Abort(); });
    }
    ~UnitWorker() { abort_.Remove(id_); }
    UnitWorker(const UnitWorker&) = delete;
    UnitWorker& operator=(const UnitWorker&) = delete;

    // Waits for the request started; true when it ended well.
    bool Run(int started) {
        if (started != kStarted)
            return false;
        while (!worker_->WaitUntilIdle(std::chrono::milliseconds(100))) {
        }
        return worker_->PortOpen == 1 && !worker_->Failed;
    }
    Tarm_SER* operator->() { return worker_.get(); }
    bool Aborted() const { return abort_.Aborted(); }

private:
    std::unique_ptr<Tarm_SER> worker_;
    FleetAbort& abort_;
    int id_ = 0;
};

// A job device whose exchanges the fleet can call off while the updater's run drives it.
class AbortableDevice : public TJobDevice {
public:
    AbortableDevice(std::unique_ptr<TUdpJobDevice> device, FleetAbort& abort)
        : device_(std::move(device)), abort_(abort) {
        id_ = abort_.Add([d = device_.get()] { d->Abort(); });
    }
    ~AbortableDevice() override { abort_.Remove(id_); }

    TStepResult GoToBoot(std::uint16_t port) override { return device_->GoToBoot(port); }
    TStepResult GoToApp() override { return device_->GoToApp(); }
    TStepResult ReadProtection(std::uint8_t select, std::uint32_t address,
                               std::uint32_t& word) override {
        return device_->ReadProtection(select, address, word);
    }
    TStepResult Erase(std::uint8_t select, std::uint32_t start, std::uint32_t blocks) override {
        return device_->Erase(select, start, blocks);
    }
    TStepResult Write(const TImage& image, const TProgressReport& progress) override {
        return device_->Write(image, progress);
    }
    TStepResult Read(const TImage& image, std::uint32_t size, std::vector<std::uint8_t>& bytes,
                     const TProgressReport& progress) override {
        return device_->Read(image, size, bytes, progress);
    }
    TStepResult WriteCheckWord(std::uint8_t select, std::uint32_t address, std::uint8_t command,
                               std::uint32_t crc, std::uint32_t length) override {
        return device_->WriteCheckWord(select, address, command, crc, length);
    }
    bool Answered() const override { return device_->Answered(); }
    int Retries() const override { return device_->Retries(); }

private:
    std::unique_ptr<TUdpJobDevice> device_;
    FleetAbort& abort_;
    int id_ = 0;
};

// The boot loader after 09 to the application: the protection read repeated while it starts.
void goToBoot(UnitWorker& worker, const FleetTiming& timing, const std::string& where) {
    worker.Run(worker->StartGoToBoot(timing.ApplicationPort));
    const auto until = std::chrono::steady_clock::now() + timing.BootWait;
    while (!worker.Aborted() && std::chrono::steady_clock::now() < until) {
        if (worker.Run(worker->StartProtectionRead(kNewProtectionAddress)))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw UnitFailure{kExitNoAnswer, "init",
                      "no answer from " + where + ": the boot loader did not start within " +
                          std::to_string(timing.BootWait.count()) +
                          " ms of the go-to-boot command (09)"};
}

// The protection word: the unit answers and may be written.
void checkProtection(UnitWorker& worker, const TUnitMap& map, const std::string& where,
                     bool askedForBoot) {
    if (!worker.Run(worker->StartProtectionRead(map.ProtectionAddress)))
        throw UnitFailure{kExitNoAnswer, "init",
                          "no answer from " + where +
                              (askedForBoot || map.Kind == ConfigurationKind::BankList
                                   ? std::string()
                                   : "; the unit may be running its application: --boot asks "
                                     "the application to start the boot loader first")};
    const std::uint32_t word = worker->ProtectionWord;
    bool passes = word == 0;
    for (std::uint32_t accepted : map.Protections)
        passes = passes || word == accepted;
    if (!passes) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08X", unsigned(word));
        throw UnitFailure{kExitProtected, "init",
                          std::string("the device is protected (protection word ") + hex +
                              "); nothing was written"};
    }
}

std::vector<std::uint8_t> readArea(UnitWorker& worker, TMemoryArea area, std::uint32_t length,
                                   const char* what, const char* stage) {
    if (!worker.Run(worker->StartReadToMemory(area, length)))
        throw UnitFailure{kExitTransfer, stage, std::string("reading the ") + what + " failed"};
    std::vector<std::uint8_t> bytes = worker->ReadBack();
    bytes.resize(length);
    return bytes;
}

std::uint32_t configurationLength(const TUnitMap& map) {
    return map.Kind == ConfigurationKind::BankImage ? kBankImageSize : kBankListSize;
}

// The configuration as it was, kept in the record's folder before anything is written.
std::vector<std::uint8_t> keepBefore(UnitWorker& worker, const FleetJob& job, const TUnitMap& map,
                                     FleetOutcome& outcome) {
    std::vector<std::uint8_t> before =
        readArea(worker, map.Configuration, configurationLength(map), "configuration area", "init");
    const QString path = QDir(job.folder).filePath(Before_Image_Name(job.unit.unit.id));
    if (!writeFileAtomically(path.toStdString(), before))
        throw UnitFailure{kExitFile, "init",
                          "cannot keep the configuration area in " + path.toStdString() +
                              "; nothing was written"};
    outcome.beforeSha256 = sha256Of(before);
    return before;
}

// After the run: a kept configuration must be the one read before.
void proveConfiguration(UnitWorker& worker, const FleetJob& job, const TUnitMap& map,
                        const std::vector<std::uint8_t>& before, FleetOutcome& outcome) {
    if (job.bank) {
        outcome.configSha256 = job.bankSha256;
        return;
    }
    const std::vector<std::uint8_t> after =
        readArea(worker, map.Configuration, configurationLength(map), "configuration", "config");
    if (after != before)
        throw UnitFailure{kExitVerify, "config",
                          "the configuration was to be kept, but it differs from the one read "
                          "before the update"};
    outcome.configSha256 = sha256Of(after);
}

// The boot port falls silent once the application runs.
void confirmSilence(const FleetJob& job, const FleetTiming& timing, FleetAbort& abort,
                    const std::string& where) {
    // A silent port costs two short waits; one that still answers is looked at again a few
    // times, as the boot loader may take a moment to hand over.
    TReplyLimits limits = replyLimits(timing, FleetHardware::New);
    limits.MaxTries = 2;
    TUdpLimits udp;
    udp.FirstWait = std::chrono::milliseconds(200);
    for (int look = 0; look < 4 && !abort.Aborted(); ++look) {
        UnitWorker worker(
            makeWorker(FleetHardware::New, {job.unit.address, timing.BootPort}, limits, udp),
            abort);
        if (!worker.Run(worker->StartProtectionRead(kNewProtectionAddress)))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    throw UnitFailure{kExitTransfer, "start",
                      "the boot loader at " + where +
                          " still answers after the start of the application (0A)"};
}

TIpv4Address ipv4Of(std::uint32_t address) {
    return {std::uint8_t(address >> 24), std::uint8_t(address >> 16), std::uint8_t(address >> 8),
            std::uint8_t(address)};
}

// The job Ethernet_Update would run: the firmware with its check word, then the configuration
// when it is rewritten, read back; the application is started by the fleet afterwards.
TEthernetJob newHardwareJob(const FleetJob& job, const FleetTiming& timing, const TUnitMap& map) {
    TEthernetJob e;
    e.Title = "fleet unit " + job.unit.unit.id.toStdString();
    e.DeviceAddress = ipv4Of(job.unit.address);
    e.ApplicationPort = timing.ApplicationPort;
    e.BootPort = timing.BootPort;
    e.ProtectionAddress = map.ProtectionAddress;
    e.Protections = map.Protections;
    TJobOperation firmware;
    firmware.Address = e.DeviceAddress;
    firmware.Port = timing.BootPort;
    firmware.FileName = job.firmware->file;
    firmware.Bytes = job.firmware->bytes; // the copy read at the start, which the record names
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
        config.StartAddress = map.Configuration.First;
        config.Bank = TBankType::Configuration;
        config.ReadBack = true;
        config.WriteCheckWord = false;
        e.Operations.push_back(config);
    }
    return e;
}

void runEthernetJob(const TEthernetJob& ethernet, const FleetTiming& timing, FleetAbort& abort,
                    const FleetProgress& progress, FleetOutcome& outcome) {
    TReplyLimits limits = replyLimits(timing, FleetHardware::New);
    TEthernetRun run(ethernet,
                     [&abort, limits](const TIpv4Address& a, std::uint16_t port,
                                      std::string&) -> std::unique_ptr<TJobDevice> {
                         const std::uint32_t host = std::uint32_t(a[0]) << 24 |
                                                    std::uint32_t(a[1]) << 16 |
                                                    std::uint32_t(a[2]) << 8 | a[3];
                         return std::make_unique<AbortableDevice>(
                             std::make_unique<TUdpJobDevice>(TNetEndpoint{host, port}, limits),
                             abort);
                     });
    run.Start();
    while (!run.WaitUntilFinished(std::chrono::milliseconds(100))) {
        const TRunState state = run.State();
        const bool config = ethernet.Operations[state.Current].Bank == TBankType::Configuration;
        progress(std::string(config ? "config" : "firmware") + (state.ReadingBack ? " verify" : ""),
                 run.Progress_Percent());
    }
    for (const TOperationRecord& record : run.Records())
        outcome.retries += record.WriteRetries + record.ReadRetries;
    const TOutcome& o = run.Outcome();
    if (o.ExitCode != kExitOk)
        throw UnitFailure{o.ExitCode, stageOf(o.Stage), o.Message};
}

void runNewUnit(const FleetJob& job, const FleetTiming& timing, FleetAbort& abort,
                const FleetProgress& progress, FleetOutcome& outcome) {
    const TUnitMap map = newHardwareMap();
    const TNetEndpoint device{job.unit.address, timing.BootPort};
    const std::string where = endpointText(device);
    const TReplyLimits limits = replyLimits(timing, FleetHardware::New);
    std::vector<std::uint8_t> before;
    {
        UnitWorker worker(makeWorker(FleetHardware::New, device, limits), abort);
        progress("checking", 0);
        if (job.boot)
            goToBoot(worker, timing, where);
        checkProtection(worker, map, where, job.boot);
        const std::vector<std::uint8_t> word =
            readArea(worker, {kNewCheckWordAddress, kNewCheckWordAddress + kBlockSize - 1}, 8,
                     "check word", "init");
        outcome.formerCheckWord = {{wordAt(word, 0), wordAt(word, 4)}};
        before = keepBefore(worker, job, map, outcome);
    }
    runEthernetJob(newHardwareJob(job, timing, map), timing, abort, progress, outcome);
    UnitWorker worker(makeWorker(FleetHardware::New, device, limits), abort);
    proveConfiguration(worker, job, map, before, outcome);
    if (job.verify) {
        const std::vector<std::uint8_t> word =
            readArea(worker, {kNewCheckWordAddress, kNewCheckWordAddress + kBlockSize - 1}, 8,
                     "check word", "firmware");
        if (wordAt(word, 0) != crc32(job.firmware->bytes) ||
            wordAt(word, 4) != std::uint32_t(job.firmware->bytes.size()))
            throw UnitFailure{kExitVerify, "firmware",
                              "the check word read back is not the firmware's"};
    }
    progress("start", 100);
    worker.Run(worker->StartGoToApplication()); // a missing acknowledgement is no failure
    confirmSilence(job, timing, abort, where);
}

// What the old hardware's sequence is doing, on the unit's line.
class SequenceView : public TUpdateView {
public:
    explicit SequenceView(const FleetProgress& progress) : progress_(progress) {}
    void Attach(const TUpdateSequence* sequence) { sequence_ = sequence; }
    void Show_Status(TInitStatus, TStageStatus, TStageStatus) override { Process_Messages(); }
    void Show_Progress(int) override {}
    void Set_Progress_Timer(bool) override {}
    void Process_Messages() override {
        if (!sequence_ || sequence_->Init() == TInitStatus::Waiting)
            return;
        const TProgress p = sequence_->Progress();
        progress_(std::string(p.Stage == TStage::Firmware ? "firmware" : "config") +
                      (p.ReadingBack ? " verify" : ""),
                  sequence_->Progress_Percent());
    }

private:
    const FleetProgress& progress_;
    const TUpdateSequence* sequence_ = nullptr;
};

// The old hardware's update as TCP_52816_Update runs it: the serial sequence over TCP.
void runOldSequence(const FleetJob& job, const FleetTiming& timing, FleetAbort& abort,
                    const FleetProgress& progress, TNetEndpoint device, FleetOutcome& outcome) {
    TUpdateArgs args;
    args.Port_Device = endpointText(device);
    args.Write_Firmware = true;
    args.Read_Firmware = job.verify;
    args.Firmware_File = job.firmware->file;
    args.Write_Project = args.Read_Project = job.bank.has_value();
    args.Bank_File = "the bank list of unit " + job.unit.unit.id.toStdString();
    SequenceView view(progress);
    TUpdateSequence sequence(args, view, timing.Sequence, replyLimits(timing, FleetHardware::Old));
    view.Attach(&sequence);
    sequence.SetTransportFactory(tcpTransportFactory(device));
    sequence.SetFirmwareBytes(job.firmware->bytes); // the copy read at the start
    if (job.bank)
        sequence.SetBankBytes(*job.bank);
    std::atomic<bool> stop{false};
    const int watch = abort.Add([&stop] { stop = true; });
    sequence.SetStop(&stop);
    sequence.Auto_Update();
    abort.Remove(watch);
    outcome.retries = sequence.FirmwareRecord().WriteRetries +
                      sequence.FirmwareRecord().ReadRetries +
                      sequence.ProjectRecord().WriteRetries + sequence.ProjectRecord().ReadRetries;
    if (sequence.Outcome().ExitCode != kExitOk)
        throw UnitFailure{sequence.Outcome().ExitCode, stageOf(sequence.Outcome().Stage),
                          sequence.Outcome().Message};
}

void runOldUnit(const FleetJob& job, const FleetTiming& timing, FleetAbort& abort,
                const FleetProgress& progress, FleetOutcome& outcome) {
    const TUnitMap map = oldHardwareMap();
    const TNetEndpoint device{job.unit.address, timing.BootPort};
    const std::string where = endpointText(device);
    const TReplyLimits limits = replyLimits(timing, FleetHardware::Old);
    std::vector<std::uint8_t> before;
    {
        // One connection at a time: this one ends before the sequence makes its own.
        UnitWorker worker(makeWorker(FleetHardware::Old, device, limits), abort);
        progress("checking", 0);
        checkProtection(worker, map, where, false);
        before = keepBefore(worker, job, map, outcome);
    }
    runOldSequence(job, timing, abort, progress, device, outcome);
    // The sequence's connection has ended: the boot loader serves one at a time.
    UnitWorker worker(makeWorker(FleetHardware::Old, device, limits), abort);
    proveConfiguration(worker, job, map, before, outcome);
}

} // namespace

FleetOutcome Run_Fleet_Unit(const FleetJob& job, const FleetTiming& timing, FleetAbort& abort,
                            const FleetProgress& progress) {
    FleetOutcome outcome;
    try {
        if (job.unit.hardware == FleetHardware::New)
            runNewUnit(job, timing, abort, progress, outcome);
        else
            runOldUnit(job, timing, abort, progress, outcome);
    } catch (const UnitFailure& failure) {
        outcome.code = failure.code;
        outcome.stage = failure.stage;
        outcome.message = failure.message;
    }
    if (abort.Aborted() && outcome.code != kExitOk) {
        outcome.interrupted = true;
        outcome.message = "interrupted: " + outcome.message;
    }
    return outcome;
}

} // namespace Quillon
