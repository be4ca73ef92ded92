#pragma once
// Command line of Ethernet_Update. The configurator starts it without arguments in the folder
// where it wrote the job file; scripts name a job file and run it without a window. Standard C++.

#include "CommandLine.h"
#include "DeviceFamily.h"
#include "NetAddress.h"

#include <string>
#include <vector>

namespace SerUpdate {

// The boot loader's UDP port when a reading run names none.
inline constexpr std::uint16_t kEthernetBootPort = Quillon::kBootPort;
// The port of the unit's application, which takes the go-to-boot command 09.
inline constexpr std::uint16_t kEthernetApplicationPort = Quillon::kApplicationPort;
// The name in messages.
inline constexpr const char* kEthernetProgramName = "Ethernet_Update";
// The line --version prints.
inline constexpr const char* kEthernetVersionLine = "Ethernet_Update " QUILLON_ETHERNET_UPDATER_VERSION;

// What the command line asks for.
enum class TEthernetAction { Run, Help, Version, UsageError };

struct TEthernetOptions {
    TEthernetAction Action = TEthernetAction::Run;
    // Why the command line is bad usage (UsageError).
    std::string Error;
    // The unknown option that made it bad usage, as given; empty for another mistake.
    std::string UnknownOption;
    // The name the program was started by, for its help and usage (set by its main).
    std::string Program = kEthernetProgramName;
    // The job file: by default Ethernet_Update.xml of the working folder, never one beside the
    // program.
    std::string JobFile = Quillon::kEthernetJobFileName;
    // No window: progress on stderr, one result line on stdout.
    bool Batch = false;
    // File that a record of the run is appended to; empty: none.
    std::string LogFile;
    // A reading run (--address with --read-config, --read-firmware, --show-config or
    // --verify-only) instead of a job: Reading.Read says what, Reading.Update the files compared
    // and, in Port_Device, "ADDRESS:PORT" for messages.
    TNamedOptions Reading;
    // The unit a reading run reads: --address and --port (default 2007).
    TNetEndpoint Device;
    // --boot: a reading run first asks the unit's application to start the boot loader.
    bool GoToBoot = false;
};

// Reads the command line (without the program name).
TEthernetOptions parseEthernetOptions(const std::vector<std::string>& args);
// The text of --help for the program started as `program`: options, the result line and the
// exit codes.
std::string ethernetUsageText(const std::string& program);
// The options, for the suggestion an unknown one gets.
std::span<const std::string_view> ethernetOptionNames();

} // namespace SerUpdate
