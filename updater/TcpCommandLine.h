#pragma once
// Command line of TCP_52816_Update, in its two forms. The positional form, as the configurator
// builds it: ADDRESS PORT FW|NO FR|NO PW|NO PR|NO "FIRMWARE" "BANK_FILE". The named form (a first
// argument that starts with "-"): the serial flasher's options with --address and --port (a
// number) in place of the serial port. Standard C++ only.

#include "CommandLine.h"
#include "DeviceFamily.h"
#include "NetAddress.h"

#include <string>
#include <vector>

namespace SerUpdate {

// The line --version prints.
inline constexpr const char* kTcpVersionLine = "TCP_52816_Update " QUILLON_UPDATER_VERSION;
// The port of the device's boot loader when none is given.
inline constexpr std::uint16_t kDefaultBootPort = Quillon::kBootPort;

// A TCP command line, read. Named.Update.Port_Device holds "ADDRESS:PORT" for messages.
struct TTcpOptions {
    TNamedOptions Named;
    TNetEndpoint Device;
    // Given in the positional form (the configurator's): always with the window.
    bool Positional = false;
};

// Reads either form (without the program name). A malformed address or port, a missing
// address, nothing to write or an unknown option is a usage error.
TTcpOptions parseTcpCommandLine(const std::vector<std::string>& args);
// The text of --help for the program started as `program`: both forms, options and exit codes.
std::string tcpUsageText(const std::string& program);
// The named options, for the suggestion an unknown one gets.
std::span<const std::string_view> tcpOptionNames();

} // namespace SerUpdate
