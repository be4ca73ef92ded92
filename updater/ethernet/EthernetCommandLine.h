#pragma once
// Command line of Ethernet_Update. The configurator starts it without arguments in the folder
// where it wrote the job file; scripts name a job file and run it without a window. Standard C++.

#include "CommandLine.h"
#include "NetAddress.h"

#include <string>
#include <vector>

namespace SerUpdate {

// The boot loader's UDP port when a reading run names none.
inline constexpr std::uint16_t kEthernetBootPort = 2007;
// The name in messages.
inline constexpr const char* kEthernetProgramName = "Ethernet_Update";
// The line --version prints.
inline constexpr const char* kEthernetVersionLine = "Ethernet_Update 1.000";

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
    std::string JobFile = "Ethernet_Update.xml";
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
};

// Reads the command line (without the program name).
TEthernetOptions parseEthernetOptions(const std::vector<std::string>& args);
// The text of --help for the program started as `program`: options, the result line and the
// exit codes.
std::string ethernetUsageText(const std::string& program);
// The options, for the suggestion an unknown one gets.
std::span<const std::string_view> ethernetOptionNames();

} // namespace SerUpdate
