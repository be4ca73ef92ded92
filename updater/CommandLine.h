#pragma once
// Command line of the updater, in its two forms. The positional form (what the configurator
// sends): the port, four operation tokens and the two files. The named form (a first argument
// that starts with "-"): options for scripts and production lines. Standard C++ only.

#include "DeviceFamily.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace SerUpdate {

// What the command line asks for.
struct TUpdateArgs {
    std::string Port_Device;
    bool Write_Firmware = false;
    bool Read_Firmware = false;
    bool Write_Project = false;
    bool Read_Project = false;
    std::string Firmware_File;
    // Folder of bank.bin, ending with a separator (positional form).
    std::string Project_Folder;
    // The bank file itself (named form); when empty, Project_Folder + "bank.bin".
    std::string Bank_File;

    // The bank file to write.
    std::string BankPath() const;
    // The folder its read-back file goes into.
    std::string BankFolder() const;
};

// How the program starts in the positional form.
enum class TLaunchMode {
    Service,     // no argument: the empty service layout
    Automatic,   // a write flag: the automatic sequence
    NothingToDo, // arguments but no write flag: error message, then end
};

// Message shown when the command line asks for no write.
inline constexpr const char* kNothingToDoMessage = "Error!!! No update must do into device.";
// The program's own name, for usage and messages when it was started by no name.
inline constexpr const char* kProgramName = "Ser_52816_Update";
// The line --version prints.
inline constexpr const char* kVersionLine = "Ser_52816_Update " QUILLON_UPDATER_VERSION;

// Reads positional arguments (without the program name); missing ones read as empty and tokens
// are compared in capitals.
TUpdateArgs parseUpdateArgs(const std::vector<std::string>& args);
// The start mode for positional arguments (without the program name).
TLaunchMode launchModeFor(const std::vector<std::string>& args);

// What a run reads from the unit instead of writing it.
enum class TReadAction {
    None,         // a write run
    ReadConfig,   // --read-config FILE: the bank file the configuration area holds
    ReadFirmware, // --read-firmware FILE [--length N]: the firmware area
    ShowConfig,   // --show-config: the configuration as KEY=VALUE lines
    VerifyOnly,   // --verify-only: compare the areas with --firmware and --config, write nothing
};

// The options of a reading run.
struct TReadOptions {
    TReadAction Action = TReadAction::None;
    // The file --read-config or --read-firmware writes.
    std::string File;
    // --length as given; checked against the firmware area once the command line is read.
    std::optional<std::string> LengthText;
    // Bytes of the firmware area to read; 0: all of it.
    std::uint32_t Length = 0;
};

// True when name is an option of a reading run; takesValue tells whether it has a value.
bool isReadingOption(std::string_view name, bool& takesValue);
// Stores the reading option name (with its value when it takes one); an error text, empty when
// fine.
std::string setReadingOption(std::string_view name, const std::string& value, TReadOptions& read);
// Checks a reading run once its whole command line is read: --length only with --read-firmware
// and from 1 to firmwareAreaSize, the files only with --verify-only (which needs at least one of
// them), no --verify; an error text, empty when fine.
std::string checkReadingRun(TReadOptions& read, bool firmwareGiven, bool configGiven,
                            bool verifyGiven, std::uint32_t firmwareAreaSize);

// What a named command line asks for.
enum class TNamedAction { Run, Help, Version, ListPorts, UsageError };

// A named command line, read.
struct TNamedOptions {
    TNamedAction Action = TNamedAction::Run;
    // Why the command line is bad usage (UsageError).
    std::string Error;
    // The unknown option that made it bad usage, as given; empty for another mistake.
    std::string UnknownOption;
    // Port, files and stages (Run).
    TUpdateArgs Update;
    // What a reading run reads (Action None: a write run).
    TReadOptions Read;
    // No window: progress on stderr, one result line on stdout.
    bool Batch = false;
    // File that a record of the run is appended to; empty: none.
    std::string LogFile;
    // How often one block is tried before the transfer fails.
    int Tries = 10;
    // How long the protection read is repeated until the device answers, in seconds.
    int WaitSeconds = 0;
};

// True when args (without the program name) are in the named form.
bool isNamedForm(const std::vector<std::string>& args);
// Reads a named command line (without the program name).
TNamedOptions parseNamedOptions(const std::vector<std::string>& args);
// Device name for a --port value: "COMn" becomes "\\.\COMn"; "\\.\COMn" and paths stay.
std::string portDeviceName(const std::string& port);
// The help lines of the reading options, for a unit whose firmware area holds firmwareAreaSize
// bytes and whose configuration is bankFile.
std::string readingHelp(std::uint32_t firmwareAreaSize, const char* bankFile);
// The text of --help for the program started as `program`: options, port names and exit codes.
std::string usageText(const std::string& program);
// The named options of the serial updater, for the suggestion an unknown one gets.
std::span<const std::string_view> namedOptionNames();
// What stderr gets for a bad command line of `program`: one line for an unknown option, naming
// the nearest of `names`; else the message and then `usage`.
std::string usageErrorText(const std::string& program, const std::string& error,
                           const std::string& unknownOption,
                           std::span<const std::string_view> names, const std::string& usage);

} // namespace SerUpdate
