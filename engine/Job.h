#pragma once
// A job: what one run does to one converter, as an ordered list of operations. Every updater and
// the station build one (from a command line, the job file, or a unit of a bench or a fleet) and
// hand it to the one runner (Runner.h). The bytes an operation sends or compares are read before
// the job runs, once, and travel with it. Standard C++ only.

#include "Hardware.h"
#include "NetAddress.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace SerUpdate {

// What an operation does with its area once the device is reached.
enum class TOperationKind {
    Write,  // erase, write, read back and compare, check word, as its flags ask
    Read,   // reads Length bytes (0: the whole area) into the report
    Verify, // reads as many bytes as it holds and compares them, writing nothing
};

// One operation of a job.
struct TJobOperation {
    TOperationKind Kind = TOperationKind::Write;
    // Read the protection word first (Ope_Protection_Enabled empty or 1).
    bool CheckProtection = true;
    bool GoToBootBefore = false;
    bool GoToAppBefore = false;
    // Where the device is reached (Ope_IP_Address and Ope_Port, or the job's device); a serial
    // job leaves them empty.
    TIpv4Address Address{};
    std::uint16_t Port = 0;
    bool Erase = false;
    // Names the bytes in messages and in the log.
    std::string FileName;
    // The bytes written or compared; read from FileName before the run when empty.
    std::vector<std::uint8_t> Bytes;
    // The area the bytes must fit in, from StartAddress on.
    TMemoryArea Area{};
    std::uint32_t StartAddress = 0;
    std::uint8_t MemoryType = 0;
    TBankType Bank = TBankType::Firmware;
    bool ReadBack = false;
    bool WriteCheckWord = false;
    std::uint32_t CheckWordAddress = 0;
    std::uint8_t CheckWordCommand = 0x0B;
    bool GoToAppAfter = false;
    // Read: the bytes to read (0: all of Area).
    std::uint32_t Length = 0;
    // Line of the job file's Operation element, for messages.
    int Line = 0;
};

// Pauses and waits of a run: a serial bench's device gets time after its port opens and between
// steps; a unit that is still starting is tried again for a while.
struct TJobTiming {
    // After the link opens, before the first exchange.
    std::chrono::milliseconds StartPause{0};
    // After the protection check, after each write and after each operation.
    std::chrono::milliseconds StepPause{0};
    // How long a device that does not answer (or a port not there yet) is tried again.
    std::chrono::milliseconds ReachWait{0};
    // How long the boot loader is waited for after command 09.
    std::chrono::milliseconds BootWait{5000};
};

// The whole job.
struct TJob {
    std::string Title;
    TIpv4Address DeviceAddress{};
    std::uint16_t ApplicationPort = 0;
    std::uint16_t BootPort = 0;
    std::uint32_t ProtectionAddress = 0;
    // Protection words that pass besides 0.
    std::vector<std::uint32_t> Protections;
    std::vector<TJobOperation> Operations;
    TJobTiming Timing;
    // What a protected device was spared, for its message: "nothing was written".
    std::string SparedWhenProtected = "nothing was written";
    // Added to the message of a device that never answered: why it may be silent.
    std::string SilenceHint;
};

} // namespace SerUpdate
