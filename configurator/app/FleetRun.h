#pragma once
// One converter of a fleet, updated over the network as jobs of the updaters' one runner: a unit
// of the new hardware as Ethernet_Update runs its operations (over UDP), one of the old hardware
// as TCP_52816_Update runs it (the serial sequence over TCP). Around the update, the fleet's own
// jobs: the unit's configuration and check word read and kept before anything is written, the
// proof afterwards that a kept configuration is unchanged and that the check word is the
// firmware's, and for the new hardware the start of the application and the silence of the
// boot port after it. Run_Fleet_Unit is the one entry.

#include "app/FleetUnits.h"

#include "DeviceFamily.h"
#include "StopRequest.h"
#include "UpdateSequence.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Quillon {

// Ports, pauses and limits of the fleet's runs; the program passes the shipped ones, tests
// shorter pauses.
struct FleetTiming {
    std::uint16_t BootPort = kBootPort;
    std::uint16_t ApplicationPort = kApplicationPort;
    // How long the boot loader is waited for after 09.
    std::chrono::milliseconds BootWait{5000};
    // The serial sequence's pauses, for the old hardware over TCP.
    SerUpdate::TSequenceTiming Sequence;
    // Tries of one block.
    int Tries = 10;
};

// What every unit of one hardware generation gets.
struct FleetFirmware {
    std::string file;
    std::vector<std::uint8_t> bytes;
    QString sha256;
};

// One unit ready to run: its address, generation and, when its configuration is rewritten, the
// bank file built for it (bank_k.bin for the new hardware, bank.bin for the old).
struct FleetJob {
    FleetUnit unit;
    const FleetFirmware* firmware = nullptr;
    std::optional<std::vector<std::uint8_t>> bank;
    QString bankSha256;
    bool verify = false;
    bool boot = false;
    // Where <unit>-before.bin (and the bank file written) are kept: the record's folder.
    QString folder;
};

// How one unit ended, for its record line.
struct FleetOutcome {
    int code = 0;
    // "done", or where it failed: "init", "firmware", "config", "start".
    std::string stage = "done";
    std::string message;
    bool interrupted = false;
    // SHA-256 of the configuration the unit holds at the end (kept or written).
    QString configSha256;
    // SHA-256 of <unit>-before.bin; empty when it was not read.
    QString beforeSha256;
    // The check word the unit had (new hardware): CRC-32 and length.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> formerCheckWord;
    int retries = 0;
};

// Reports the unit's stage and percent, from the unit's own thread.
using FleetProgress = std::function<void(const std::string& stage, int percent)>;

// The name of the file the configuration area is kept in before a unit is written.
QString Before_Image_Name(const QString& unit);

// Runs one unit from start to end; never throws. Raising *stop calls it off.
FleetOutcome Run_Fleet_Unit(const FleetJob& job, const FleetTiming& timing, SerUpdate::TStopFlag stop,
                            const FleetProgress& progress);

} // namespace Quillon
