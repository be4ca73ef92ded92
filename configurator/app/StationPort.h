#pragma once
// One port of the production station: a thread that waits for a device on its port, takes the
// next unit, writes firmware and the unit's bank list with the flasher's engine and records the
// outcome. One failing unit or port stops no other port.

#include "app/StationDisplay.h"
#include "app/FleetRun.h"
#include "app/StationRecord.h"

#include "UpdateSequence.h"

#include <QJsonObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Quillon {

// A unit ready to be flashed: its bank file (bank.bin, or bank_k.bin for the new hardware),
// built before any port opens, and its settings.
struct PreparedUnit {
    QString id;
    std::vector<std::uint8_t> bankList;
    QString configSha256;
    QJsonObject values;
};

// The units still to flash in this run, each taken by one port.
class UnitQueue {
public:
    explicit UnitQueue(const std::vector<const PreparedUnit*>& units);
    // The next unit, or nullptr when none is left.
    const PreparedUnit* Take();
    bool Empty() const;

private:
    mutable std::mutex mutex_;
    std::deque<const PreparedUnit*> units_;
};

// Pauses, reply limits and folders of the station; tests shorten them.
struct StationTiming {
    SerUpdate::TSequenceTiming Sequence;
    SerUpdate::TReplyLimits Limits;
    // Between two looks whether a device answers.
    std::chrono::milliseconds ProbePause{250};
    // Folder of the devices that "COMn" names map to.
    std::string DeviceFolder = "/dev";
    // Folder the USB adapters' serial numbers are read from.
    std::string SysFolder = "/sys";
    // The boot loader's port of udp: and tcp: positions.
    std::uint16_t NetworkPort = kBootPort;
};

// What every port does with a unit.
struct StationJob {
    std::string firmwareFile;
    // The firmware file's bytes, read once for the run: every unit gets these.
    std::vector<std::uint8_t> firmware;
    QString firmwareSha256;
    bool verify = false;
    bool waitRemoval = false;
    // The record's folder, where units of the new hardware keep their images from before.
    QString recordFolder;
};

// How a bench position reaches its unit: a serial port, or "udp:ADDRESS" (the new hardware) and
// "tcp:ADDRESS" (the old) on the network.
enum class PositionLink { Serial, Udp, Tcp };
struct Position {
    PositionLink link = PositionLink::Serial;
    // The IPv4 address of a network position.
    std::uint32_t address = 0;
};
// The position a --ports entry names. Throws CommandFailure: exit 2 for an address that is not
// four numbers 0-255, 3 for one no device can have.
Position Position_Of(const std::string& port);

// Everything the ports share.
struct StationShared {
    const StationJob& job;
    const StationTiming& timing;
    UnitQueue& queue;
    StationRecord& record;
    StationDisplay& display;
    const std::atomic<bool>& stop;
};

class StationPort {
public:
    StationPort(std::size_t index, const std::string& port, StationShared shared);

    // Flashes units until the port is done (see the class comment); runs on the port's thread.
    void Run();
    // Units this port flashed well or not.
    int Ok() const { return ok_; }
    int Failed() const { return failed_; }

private:
    struct Probe {
        bool answers = false;
        int code = 0; // why not, as an exit code
        std::string message;
    };
    SerUpdate::TWorkerFactory workerFactory(const SerUpdate::TReplyLimits& limits) const;
    Probe probe() const;
    std::uint16_t networkPort() const;
    std::unique_ptr<SerUpdate::TTransport> networkLink() const;
    bool waitForDevice();
    void waitForRemoval();
    void flash(const PreparedUnit& unit);
    // How a unit's run ended, for its record line.
    struct UnitEnd {
        int code = 0;
        std::string stage;
        std::string message;
        bool interrupted = false;
        int retries = 0;
    };
    UnitEnd flashOverSequence(const PreparedUnit& unit);
    UnitEnd flashOverUdp(const PreparedUnit& unit);
    void recordPortFailure(const Probe& probe);
    QJsonObject recordStart(const QJsonValue& unit) const;
    void pause() const;

    std::size_t index_;
    std::string port_;
    Position position_;
    std::string device_;
    std::string usbSerial_;
    StationShared shared_;
    int ok_ = 0;
    int failed_ = 0;
};

} // namespace Quillon
