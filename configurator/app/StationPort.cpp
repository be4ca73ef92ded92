/*
 * Works one position of the station on its own thread: it waits for a device, takes the next unit,
 * flashes it, then records and shows the outcome. A unit is taken only after a device has
 * answered, so a port with nothing attached claims none. Queue, record, display, job and stop flag
 * are shared by the ports through StationShared. Serial and TCP positions run the same flashing
 * sequence while UDP ones use the fleet's; both give back a UnitEnd, so counting and recording
 * happen in one place.
 */
#include "app/StationPort.h"

#include "ExitCodes.h"
#include "SerialPorts.h"

#include "CommandLine.h"
#include "NetAddress.h"
#include "SerialBackend.h"
#include "TcpTransport.h"
#include "UdpTransport.h"
#include "JobDevice.h"

#include <QDateTime>
#include <QJsonValue>

#include <filesystem>
#include <thread>

namespace Quillon {

using namespace SerUpdate;
using Clock = std::chrono::steady_clock;

// Copies the pointers, not the units, so the prepared units must outlive the queue.
UnitQueue::UnitQueue(const std::vector<const PreparedUnit*>& units)
    : units_(units.begin(), units.end()) {}

// Testing and removing happen under one lock, so no two ports get the same unit. Units leave in
// the order given, and null means none is left. A taken unit is not put back, even if it fails.
const PreparedUnit* UnitQueue::Take() {
    std::lock_guard lock(mutex_);
    if (units_.empty())
        return nullptr;
    const PreparedUnit* unit = units_.front();
    units_.pop_front();
    return unit;
}

// Only a snapshot: another port may take the last unit right afterwards, so callers still have to
// test what Take returns.
bool UnitQueue::Empty() const {
    std::lock_guard lock(mutex_);
    return units_.empty();
}

namespace {

// The serial number of the USB adapter behind the port (through links such as
// /dev/serial/by-id/…); empty when none is known.
std::string usbSerialOf(const std::string& device, const std::string& sysFolder) {
    std::error_code error;
    // The error code overload does not throw on a path that cannot be resolved; the given path's
    // own last part is used then. A link that leads to /dev/ttyUSB0 gives "ttyUSB0", the name
    // looked up below.
    const std::filesystem::path real = std::filesystem::canonical(device, error);
    const std::string tty = (error ? std::filesystem::path(device) : real).filename().string();
    const std::optional<UsbFacts> facts = usbFacts(sysFolder, tty);
    return facts ? facts->Serial : std::string();
}

// The words go into the record's "stage". Leaving out a default lets a compiler warn about a new
// enumerator; the last return covers values outside the enumeration.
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

} // namespace

// A name without either prefix gives the default Position, which the class handles as a serial
// port. The prefixes are case-sensitive.
Position Position_Of(const std::string& port) {
    const bool udp = port.starts_with("udp:");
    if (!udp && !port.starts_with("tcp:"))
        return {};
    // Both prefixes are four characters long, so one cut serves udp: and tcp:.
    const std::string text = port.substr(4);
    const auto address = parseIPv4Address(text);
    if (!address)
        throw CommandFailure{kExitUsage,
                             QStringLiteral("--ports: \"%1\" is not an IPv4 address (four numbers "
                                            "0-255 with dots)")
                                 .arg(QString::fromStdString(text))};
    // A well-formed address that no device can have gets the code for a port not found, not the
    // one for bad usage.
    if (isUnusableDeviceAddress(*address))
        throw CommandFailure{kExitPortNotFound,
                             QStringLiteral("--ports: %1 is an address no device can have")
                                 .arg(QString::fromStdString(text))};
    return {udp ? PositionLink::Udp : PositionLink::Tcp, *address};
}

std::uint16_t StationPort::networkPort() const {
    return shared_.timing.NetworkPort;
}

// The link to a network position's unit: UDP for the new hardware, TCP for the old.
std::unique_ptr<TTransport> StationPort::networkLink() const {
    const TNetEndpoint device{position_.address, networkPort()};
    if (position_.link == PositionLink::Udp)
        return std::make_unique<TUdpTransport>(device);
    return std::make_unique<TTcpTransport>(device);
}

// device_ starts as a serial device name and is replaced by the address and port text for a
// network position. usbSerial_ then stays empty, which keeps it out of the record lines.
StationPort::StationPort(std::size_t index, const std::string& port, StationShared shared)
    : index_(index), port_(port), position_(Position_Of(port)), device_(portDeviceName(port)),
      shared_(shared) {
    if (position_.link == PositionLink::Serial)
        usbSerial_ = usbSerialOf(device_, shared_.timing.SysFolder);
    else
        device_ = endpointText({position_.address, networkPort()});
}

void StationPort::Run() {
    while (!shared_.stop && !shared_.queue.Empty()) {
        if (!waitForDevice())
            return;
        // Null when another port took the last unit since waitForDevice looked at the queue.
        const PreparedUnit* unit = shared_.queue.Take();
        if (!unit)
            return;
        flash(*unit);
        // Without the wait for removal the same unit would still be connected, and another round
        // would write the next unit's values into it. So such a port ends after one unit.
        if (!shared_.job.waitRemoval)
            return;
        waitForRemoval();
    }
}

// The worker of the position's link: its serial port, or TCP or UDP to its unit.
TWorkerFactory StationPort::workerFactory(const TReplyLimits& limits) const {
    // The lambda keeps this object's address, so a factory must not be used after its StationPort
    // is gone.
    return position_.link == PositionLink::Serial
               ? serialWorkerFactory(device_, limits, shared_.timing.DeviceFolder)
               : linkWorkerFactory([this] { return networkLink(); }, limits);
}

// One protection read with few tries: whether a device answers on the port now.
StationPort::Probe StationPort::probe() const {
    // Works on a copy, so the few tries apply to the probe alone and flashing keeps the number
    // from --retries.
    TReplyLimits limits = shared_.timing.Limits;
    limits.MaxTries = 2;
    TWorkerDevice device(workerFactory(limits), port_);
    device.SetStop(&shared_.stop);
    // The value read is not used; that the read succeeded is the answer.
    std::uint32_t word = 0;
    const TStepResult read = device.ReadProtection(
        0, position_.link == PositionLink::Udp ? kNewProtectionAddress : kProtectionAddress, word);
    // Here the link itself failed, and its fault gives the exit code. Any other failure means the
    // link worked but nothing replied.
    if (read == TStepResult::LinkFault || read == TStepResult::AddressUnusable)
        return {false, linkFaultExitCode(device.Fault()),
                "cannot open " + port_ + ": " + device.FaultText()};
    if (read != TStepResult::Ok)
        return {false, kExitNoAnswer, "no answer from the device on " + port_};
    return {true, kExitOk, {}};
}

// Waits until a device answers; false when the port is done: it failed (without
// --wait-removal any failure, with it one that waiting cannot mend), no unit is left or the
// station stops.
bool StationPort::waitForDevice() {
    // Shows the waiting text once, not again after every probe.
    bool announced = false;
    for (;;) {
        const Probe found = probe();
        // A stop that came during the probe still gives false, so no unit is taken after it.
        if (found.answers)
            return !shared_.stop;
        // Tested before the failure is recorded: a probe cut short by a stop, or one made when no
        // unit is left, says nothing about the port.
        if (shared_.stop || shared_.queue.Empty())
            return false;
        // Missing permission does not go away by waiting, so it ends the port even with
        // --wait-removal; other failures are then probed again.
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
    // Any failed probe counts as removal, also a serial adapter that vanished with its unit. An
    // empty queue ends the wait, so the last unit need not be taken out.
    while (!shared_.stop && !shared_.queue.Empty() && probe().answers)
        pause();
    if (!shared_.stop && !shared_.queue.Empty())
        shared_.display.Progress(index_, {}, "waiting for a unit", 0);
}

// Sleeps in steps of 10 ms so that a stop is noticed quickly, and uses the steady clock so that a
// change of the system time cannot stretch the pause.
void StationPort::pause() const {
    const auto until = Clock::now() + shared_.timing.ProbePause;
    while (!shared_.stop && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// The part shared by unit lines and port failures; the latter pass null as the unit.
QJsonObject StationPort::recordStart(const QJsonValue& unit) const {
    QJsonObject line;
    line.insert(QStringLiteral("unit"), unit);
    line.insert(QStringLiteral("port"), QString::fromStdString(port_));
    if (!usbSerial_.empty())
        line.insert(QStringLiteral("usb_serial"), QString::fromStdString(usbSerial_));
    return line;
}

// Changes neither counter, because no unit was taken: the units stay queued for other ports, or
// count as pending at the end.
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

// The serial flasher's sequence over the port, or over TCP for a tcp: position.
StationPort::UnitEnd StationPort::flashOverSequence(const PreparedUnit& unit) {
    TUpdateArgs args;
    args.Port_Device = device_;
    args.Write_Firmware = args.Write_Project = true;
    args.Read_Firmware = args.Read_Project = shared_.job.verify;
    args.Firmware_File = shared_.job.firmwareFile;
    // Not a path: the bytes come from unit.bankList, and this text stands where a file name would.
    args.Bank_File = "the bank list of unit " + unit.id.toStdString();
    TReplyLimits limits = shared_.timing.Limits;
    if (position_.link == PositionLink::Tcp) { // as TCP_52816_Update waits
        // Raises short limits and leaves longer ones alone: 500 ms becomes 2000, 3000 stays.
        limits.AckSilence = std::max(limits.AckSilence, std::chrono::milliseconds(2000));
        limits.DataReply = std::max(limits.DataReply, std::chrono::milliseconds(2000));
    }
    const std::string where = position_.link == PositionLink::Serial
                                  ? portDisplayName(device_, shared_.timing.DeviceFolder)
                                  : device_;
    // The job gets pointers to the firmware and the bank list, so neither may change or go away
    // while the sequence runs. All ports read the same firmware bytes.
    TRunner run(updateJob(args, shared_.timing.Sequence, {}, &shared_.job.firmware, &unit.bankList),
                workerDeviceFactory(workerFactory(limits), where), true);
    run.SetStop(&shared_.stop);
    const auto show = [&] {
        shared_.display.Progress(index_, unit.id.toStdString(), stepWord(run.State()),
                                 run.Progress_Percent());
    };
    run.SetTick(show);
    run.SetStepWatch([&](bool) { show(); });
    run.Run();
    const TOutcome& outcome = run.Outcome();
    // This sequence reports an interruption through its exit code; the fleet's outcome has a flag
    // of its own.
    return {outcome.ExitCode, stageName(outcome.Stage), outcome.Message,
            outcome.ExitCode == kExitInterrupted, run.Retries()};
}

// A unit of the new hardware on a udp: position, as the fleet runs one.
StationPort::UnitEnd StationPort::flashOverUdp(const PreparedUnit& unit) {
    // The job below holds only a pointer to this local, which lives until Run_Fleet_Unit has
    // returned.
    const FleetFirmware firmware{shared_.job.firmwareFile, shared_.job.firmware,
                                 shared_.job.firmwareSha256};
    FleetJob job;
    job.unit.unit.id = unit.id;
    job.unit.address = position_.address;
    job.unit.hardware = FleetHardware::New;
    job.firmware = &firmware;
    job.bank = unit.bankList;
    job.bankSha256 = unit.configSha256;
    job.verify = shared_.job.verify;
    job.folder = shared_.job.recordFolder;
    // Only the sequence timing, the tries and the port are carried over; the fleet's other
    // settings keep their defaults.
    FleetTiming timing;
    timing.Sequence = shared_.timing.Sequence;
    timing.Tries = shared_.timing.Limits.MaxTries;
    timing.BootPort = networkPort();
    const std::string id = unit.id.toStdString();
    const FleetOutcome outcome =
        Run_Fleet_Unit(job, timing, &shared_.stop, [this, &id](const std::string& stage, int percent) {
            shared_.display.Progress(index_, id, stage, percent);
        });
    return {outcome.code, outcome.stage, outcome.message, outcome.interrupted, outcome.retries};
}

void StationPort::flash(const PreparedUnit& unit) {
    // The calendar time is for "started"; the steady clock below measures "seconds", so a time
    // correction during the flash does not distort the duration.
    const QDateTime started = QDateTime::currentDateTimeUtc();
    const auto begin = Clock::now();
    const UnitEnd outcome =
        position_.link == PositionLink::Udp ? flashOverUdp(unit) : flashOverSequence(unit);
    const bool ok = outcome.code == kExitOk;
    // An interruption replaces the reason text only; the line keeps the exit code.
    const QString reason = outcome.interrupted ? QStringLiteral("interrupted")
                                               : QString::fromStdString(linkExitReason(outcome.code,
                                                     position_.link != PositionLink::Serial));
    QJsonObject line = recordStart(unit.id);
    line.insert(QStringLiteral("result"), ok ? QStringLiteral("ok") : QStringLiteral("error"));
    line.insert(QStringLiteral("code"), outcome.code);
    line.insert(QStringLiteral("stage"), QString::fromStdString(outcome.stage));
    line.insert(QStringLiteral("reason"), reason);
    if (!ok)
        line.insert(QStringLiteral("message"), QString::fromStdString(outcome.message));
    // These two hashes let a later run prove that the unit already has this firmware and bank
    // list.
    line.insert(QStringLiteral("firmware_sha256"), shared_.job.firmwareSha256);
    line.insert(QStringLiteral("config_sha256"), unit.configSha256);
    line.insert(QStringLiteral("values"), unit.values);
    line.insert(QStringLiteral("started"), started.toString(Qt::ISODateWithMs));
    line.insert(QStringLiteral("seconds"),
                std::chrono::duration<double>(Clock::now() - begin).count());
    line.insert(QStringLiteral("retries"), outcome.retries);
    const bool recorded = shared_.record.Append(line);
    // A unit counts as ok only when its line was also written, since without it the next run could
    // not prove the unit done. Flashed but not recorded therefore counts as failed.
    ok&& recorded ? ++ok_ : ++failed_;

    const std::string id = unit.id.toStdString();
    // Tested first, so a lost record is shown even when the flashing itself went well.
    if (!recorded)
        shared_.display.Event(index_, "record lost",
                              "unit " + id + ": the record could not be written", true);
    else if (ok)
        shared_.display.Event(index_, "ok", "unit " + id + " ok");
    else
        shared_.display.Event(index_, "error " + std::to_string(outcome.code),
                              "unit " + id + " failed (code " + std::to_string(outcome.code) +
                                  ", " + outcome.stage + "): " + outcome.message,
                              true);
}

} // namespace Quillon
