#include "app/StationPort.h"

#include "ExitCodes.h"
#include "SerialPorts.h"

#include "CommandLine.h"
#include "arm_usb.h"

#include <QDateTime>
#include <QJsonValue>

#include <filesystem>
#include <thread>

namespace Quillon {

using namespace SerUpdate;
using Clock = std::chrono::steady_clock;

UnitQueue::UnitQueue(const std::vector<const PreparedUnit*>& units)
    : units_(units.begin(), units.end()) {}

const PreparedUnit* UnitQueue::Take() {
    std::lock_guard lock(mutex_);
    if (units_.empty())
        return nullptr;
    const PreparedUnit* unit = units_.front();
    units_.pop_front();
    return unit;
}

bool UnitQueue::Empty() const {
    std::lock_guard lock(mutex_);
    return units_.empty();
}

namespace {

// The serial number of the USB adapter behind the port (through links such as
// /dev/serial/by-id/…); empty when none is known.
std::string usbSerialOf(const std::string& device, const std::string& sysFolder) {
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(device, error);
    const std::string tty = (error ? std::filesystem::path(device) : real).filename().string();
    const std::optional<UsbFacts> facts = usbFacts(sysFolder, tty);
    return facts ? facts->Serial : std::string();
}

int exitCodeOf(TLinkFault fault) {
    switch (fault) {
    case TLinkFault::Permission:
        return kExitPortPermission;
    case TLinkFault::Busy:
        return kExitPortBusy;
    case TLinkFault::NoAnswer:
        return kExitNoAnswer;
    default:
        return kExitPortNotFound;
    }
}

const char* stageName(TFailedStage stage) {
    switch (stage) {
    case TFailedStage::None:
        return "done";
    case TFailedStage::Init:
        return "init";
    case TFailedStage::Firmware:
        return "firmware";
    case TFailedStage::Config:
        return "config";
    }
    return "init";
}

// Shows what the sequence of one unit is doing on the port's line.
class PortView : public TUpdateView {
public:
    PortView(StationDisplay& display, std::size_t port, std::string unit)
        : display_(display), port_(port), unit_(std::move(unit)) {}
    void Attach(const TUpdateSequence* sequence) { sequence_ = sequence; }

    void Show_Status(TInitStatus, TStageStatus, TStageStatus) override { Process_Messages(); }
    void Show_Progress(int) override {}
    void Set_Progress_Timer(bool) override {}
    void Process_Messages() override {
        if (!sequence_)
            return;
        if (sequence_->Init() == TInitStatus::Waiting) {
            display_.Progress(port_, unit_, "checking", 0);
            return;
        }
        const TProgress progress = sequence_->Progress();
        std::string stage = progress.Stage == TStage::Firmware ? "firmware" : "config";
        if (progress.ReadingBack)
            stage += " verify";
        display_.Progress(port_, unit_, stage, sequence_->Progress_Percent());
    }

private:
    StationDisplay& display_;
    std::size_t port_;
    std::string unit_;
    const TUpdateSequence* sequence_ = nullptr;
};

} // namespace

StationPort::StationPort(std::size_t index, const std::string& port, StationShared shared)
    : index_(index), port_(port), device_(portDeviceName(port)), shared_(shared) {
    usbSerial_ = usbSerialOf(device_, shared_.timing.SysFolder);
}

void StationPort::Run() {
    while (!shared_.stop && !shared_.queue.Empty()) {
        if (!waitForDevice())
            return;
        const PreparedUnit* unit = shared_.queue.Take();
        if (!unit)
            return;
        flash(*unit);
        if (!shared_.job.waitRemoval)
            return;
        waitForRemoval();
    }
}

// One protection read with few tries: whether a device answers on the port now.
StationPort::Probe StationPort::probe() const {
    TReplyLimits limits = shared_.timing.Limits;
    limits.MaxTries = 2;
    Tarm_SER worker(device_, limits, shared_.timing.DeviceFolder);
    worker.Start();
    worker.StartProtectionRead();
    while (!worker.WaitUntilIdle(shared_.timing.Sequence.WaitStep * 10)) {
        if (shared_.stop)
            worker.Abort();
    }
    if (worker.PortOpen.load() != 1)
        return {false, exitCodeOf(worker.PortFault()),
                "cannot open " + port_ + ": " + worker.PortError()};
    if (worker.Failed)
        return {false, kExitNoAnswer, "no answer from the device on " + port_};
    return {true, kExitOk, {}};
}

// Waits until a device answers; false when the port is done: it failed (without
// --wait-removal any failure, with it one that waiting cannot mend), no unit is left or the
// station stops.
bool StationPort::waitForDevice() {
    bool announced = false;
    for (;;) {
        const Probe found = probe();
        if (found.answers)
            return !shared_.stop;
        if (shared_.stop || shared_.queue.Empty())
            return false;
        if (!shared_.job.waitRemoval || found.code == kExitPortPermission) {
            recordPortFailure(found);
            return false;
        }
        if (!announced) {
            shared_.display.Progress(index_, {}, "waiting for a unit", 0);
            announced = true;
        }
        pause();
    }
}

// Waits until the flashed unit no longer answers: it was taken out.
void StationPort::waitForRemoval() {
    shared_.display.Progress(index_, {}, "take the unit out", 100);
    while (!shared_.stop && !shared_.queue.Empty() && probe().answers)
        pause();
    if (!shared_.stop && !shared_.queue.Empty())
        shared_.display.Progress(index_, {}, "waiting for a unit", 0);
}

void StationPort::pause() const {
    const auto until = Clock::now() + shared_.timing.ProbePause;
    while (!shared_.stop && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

QJsonObject StationPort::recordStart(const QJsonValue& unit) const {
    QJsonObject line;
    line.insert(QStringLiteral("unit"), unit);
    line.insert(QStringLiteral("port"), QString::fromStdString(port_));
    if (!usbSerial_.empty())
        line.insert(QStringLiteral("usb_serial"), QString::fromStdString(usbSerial_));
    return line;
}

void StationPort::recordPortFailure(const Probe& probe) {
    QJsonObject line = recordStart(QJsonValue::Null);
    line.insert(QStringLiteral("result"), QStringLiteral("error"));
    line.insert(QStringLiteral("code"), probe.code);
    line.insert(QStringLiteral("stage"), QStringLiteral("init"));
    line.insert(QStringLiteral("reason"), QString::fromLatin1(exitReason(probe.code)));
    line.insert(QStringLiteral("message"), QString::fromStdString(probe.message));
    line.insert(QStringLiteral("started"),
                QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    shared_.record.Append(line);
    shared_.display.Progress(index_, {}, "port unusable", 0);
    shared_.display.Event(index_, "error " + std::to_string(probe.code),
                          probe.message + " (code " + std::to_string(probe.code) + ")", true);
}

void StationPort::flash(const PreparedUnit& unit) {
    const QDateTime started = QDateTime::currentDateTimeUtc();
    const auto begin = Clock::now();
    TUpdateArgs args;
    args.Port_Device = device_;
    args.Write_Firmware = args.Write_Project = true;
    args.Read_Firmware = args.Read_Project = shared_.job.verify;
    args.Firmware_File = shared_.job.firmwareFile;
    args.Bank_File = "the bank list of unit " + unit.id.toStdString();
    PortView view(shared_.display, index_, unit.id.toStdString());
    TUpdateSequence sequence(args, view, shared_.timing.Sequence, shared_.timing.Limits,
                             shared_.timing.DeviceFolder);
    view.Attach(&sequence);
    sequence.SetBankBytes(unit.bankList);
    sequence.SetStop(&shared_.stop);
    sequence.Auto_Update();

    const TOutcome& outcome = sequence.Outcome();
    const bool ok = outcome.ExitCode == kExitOk;
    const QString reason = QString::fromStdString(outcomeReason(outcome));
    QJsonObject line = recordStart(unit.id);
    line.insert(QStringLiteral("result"), ok ? QStringLiteral("ok") : QStringLiteral("error"));
    line.insert(QStringLiteral("code"), outcome.ExitCode);
    line.insert(QStringLiteral("stage"), QString::fromLatin1(stageName(outcome.Stage)));
    line.insert(QStringLiteral("reason"), reason);
    if (!ok)
        line.insert(QStringLiteral("message"), QString::fromStdString(outcome.Message));
    // The hashes of the bytes the sequence read and sent, where it got so far.
    const auto sent = [](const std::string& sha, const QString& planned) {
        return sha.empty() ? planned : QString::fromStdString(sha);
    };
    line.insert(QStringLiteral("firmware_sha256"),
                sent(sequence.FirmwareRecord().Sha256, shared_.job.firmwareSha256));
    line.insert(QStringLiteral("config_sha256"),
                sent(sequence.ProjectRecord().Sha256, unit.configSha256));
    line.insert(QStringLiteral("values"), unit.values);
    line.insert(QStringLiteral("started"), started.toString(Qt::ISODateWithMs));
    line.insert(QStringLiteral("seconds"),
                std::chrono::duration<double>(Clock::now() - begin).count());
    line.insert(QStringLiteral("retries"),
                sequence.FirmwareRecord().WriteRetries + sequence.FirmwareRecord().ReadRetries +
                    sequence.ProjectRecord().WriteRetries + sequence.ProjectRecord().ReadRetries);
    const bool recorded = shared_.record.Append(line);
    ok&& recorded ? ++ok_ : ++failed_;

    const std::string id = unit.id.toStdString();
    if (!recorded)
        shared_.display.Event(index_, "record lost",
                              "unit " + id + ": the record could not be written", true);
    else if (ok)
        shared_.display.Event(index_, "ok", "unit " + id + " ok");
    else
        shared_.display.Event(index_, "error " + std::to_string(outcome.ExitCode),
                              "unit " + id + " failed (code " + std::to_string(outcome.ExitCode) +
                                  ", " + stageName(outcome.Stage) + "): " + outcome.Message,
                              true);
}

} // namespace Quillon
