#include "TcpCommandLine.h"

#include "CommandLineText.h"
#include "ExitCodes.h"
#include "arm_usb.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

namespace SerUpdate {

namespace {

std::string upper(std::string text) {
    // The cast is needed because toupper is undefined for negative values other than EOF, and a
    // non-ASCII char can be negative.
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Positions count from 1, as in the usage line, and must not be 0. A missing argument reads as
// empty text, which matches no flag.
std::string argAt(const std::vector<std::string>& args, std::size_t position) {
    return position <= args.size() ? args[position - 1] : std::string();
}

// Sets the device from texts; an error text, empty when both are usable.
std::string setDevice(TTcpOptions& o, const std::string& address, const std::string& port) {
    const auto a = parseIPv4Address(address);
    if (!a)
        return "not an IPv4 address (four numbers 0-255 with dots): \"" + address + "\"";
    const auto p = parsePortNumber(port);
    if (!p)
        return "not a port number (1-65535): \"" + port + "\"";
    // Stored only when both texts are valid, so a failure leaves the device and its text as they
    // were.
    o.Device = {*a, *p};
    o.Named.Update.Port_Device = endpointText(o.Device);
    return {};
}

void readPositional(const std::vector<std::string>& args, TTcpOptions& o) {
    o.Positional = true;
    TUpdateArgs& u = o.Named.Update;
    u.Write_Firmware = upper(argAt(args, 3)) == "FW";
    // Reading back counts only together with its write flag: NO followed by FR leaves
    // Read_Firmware false. A word other than the expected one has the effect of NO.
    u.Read_Firmware = u.Write_Firmware && upper(argAt(args, 4)) == "FR";
    u.Write_Project = upper(argAt(args, 5)) == "PW";
    u.Read_Project = u.Write_Project && upper(argAt(args, 6)) == "PR";
    u.Firmware_File = argAt(args, 7);
    u.Bank_File = argAt(args, 8);
    std::string error = setDevice(o, argAt(args, 1), argAt(args, 2));
    // A bad address or port takes precedence over a surplus argument; args[8] is the ninth one,
    // the first past BANK_FILE.
    if (error.empty() && args.size() > 8)
        error = "unexpected argument " + args[8];
    // Reached only when nothing else is wrong. The text must stay kNothingToDoMessage, because
    // runTcpUpdater compares it to decide on a message box.
    if (error.empty() && !u.Write_Firmware && !u.Write_Project) {
        o.Named.Action = TNamedAction::UsageError;
        o.Named.Error = kNothingToDoMessage;
        return;
    }
    if (!error.empty()) {
        o.Named.Action = TNamedAction::UsageError;
        o.Named.Error = error;
    }
}

// The named form: the serial flasher's reader, with --address and a numeric --port.
void readNamed(const std::vector<std::string>& args, TTcpOptions& o) {
    std::vector<std::string> serial;
    std::string address, port = std::to_string(kDefaultBootPort);
    bool haveAddress = false;
    std::string error;
    for (std::size_t i = 0; i < args.size() && error.empty(); ++i) {
        std::string name = args[i], value;
        bool inlineValue = false;
        if (const auto eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
            inlineValue = true;
        }
        if (name == "--list-ports" || name == "--wait") {
            error = "unknown option " + name;
            o.Named.UnknownOption = name;
        } else if (name == "--address" || name == "--port") {
            if (!inlineValue && i + 1 < args.size())
                value = args[++i];
            else if (!inlineValue)
                error = "option " + name + " needs a value";
            (name == "--address" ? address : port) = value;
            haveAddress = haveAddress || name == "--address";
        } else {
            serial.push_back(args[i]);
        }
    }
    // The serial reader wants a port: give it a placeholder, the device is set below.
    serial.insert(serial.begin(), {"--port", "-"});
    const std::string unknown = o.Named.UnknownOption;
    o.Named = parseNamedOptions(serial);
    if (!error.empty() && o.Named.Action != TNamedAction::Help) {
        o.Named.Action = TNamedAction::UsageError;
        o.Named.Error = error;
        o.Named.UnknownOption = unknown;
    }
    if (o.Named.Action != TNamedAction::Run)
        return;
    error = haveAddress ? setDevice(o, address, port) : "no address given (--address)";
    if (!error.empty()) {
        o.Named.Action = TNamedAction::UsageError;
        o.Named.Error = error;
    }
}

} // namespace

TTcpOptions parseTcpCommandLine(const std::vector<std::string>& args) {
    TTcpOptions o;
    // Tested first, so isNamedForm gets at least one argument.
    if (args.empty()) {
        o.Named.Action = TNamedAction::UsageError;
        o.Named.Error = "no arguments";
    } else if (isNamedForm(args)) {
        readNamed(args, o);
    } else {
        readPositional(args, o);
    }
    return o;
}

std::span<const std::string_view> tcpOptionNames() {
    static constexpr std::string_view kNames[] = {
        "--address",     "--port",          "--firmware", "--config",      "--verify",
        "--read-config", "--read-firmware", "--length",   "--show-config", "--verify-only",
        "--batch",       "--log",           "--retries",  "--help",        "--version"};
    return kNames;
}

std::string tcpUsageText(const std::string& program) {
    std::string text = Quillon::With_Program_Name(
        R"(Usage: {program} --address ADDRESS [--port PORT] [--firmware FILE] [--config FILE]
       {indent} [options]
       {program} --address ADDRESS [--port PORT] --read-config FILE |
       {indent} --read-firmware FILE [--length N] | --show-config |
       {indent} --verify-only [--firmware FILE] [--config FILE]
       {program} --help | --version
       {program} ADDRESS PORT FW|NO FR|NO PW|NO PR|NO FIRMWARE_FILE BANK_FILE

Writes firmware and configuration into a DU52816 converter's boot loader over TCP (the old
hardware, with jumper), or reads what a converter holds.

Options:
  --address ADDRESS  the device's IPv4 address (four numbers 0-255 with dots)
  --port PORT        the boot loader's TCP port (1-65535, default 2007)
  --firmware FILE    write FILE into the firmware area (at most 131072 bytes)
  --config FILE      write FILE (a bank.bin) into the configuration area (at most 98304 bytes)
  --verify           read back what was written and compare
)" + readingHelp(kFirmwareArea.Size(), "bank.bin, 26 bytes") +
            R"(  --batch            no window: progress on stderr, one result line on stdout
  --log FILE         append a record of the run to FILE
  --retries N        tries of one block before the transfer fails (1-1000, default 10)
  -h, --help         show this text
  -V, --version      show the version

Limits: 5 s to connect, 2 s for a reply, 3 new connections in a run after a drop.

Without --batch the same options show the update window. The result line:
  result=ok firmware=ok config=not-used verify=ok port=<address:port>
  result=ok config=read|shown|none port=<address:port>   (config=none: no configuration)
  result=ok firmware=read port=<address:port>
  result=error stage=<init|firmware|config> code=<N> port=<address:port> [differs_at=0xADDRESS]
               reason=<text>

Exit codes (both command-line forms):
)",
        program);
    static constexpr std::pair<int, const char*> kCodes[] = {
        {0, "ok"},
        {2, "bad usage, a malformed address or port"},
        {3, "an address this machine cannot use"},
        {6, "connection refused, or no answer from the device"},
        {7, "device protected"},
        {8, "file missing, unreadable, empty or too large"},
        {9, "transfer failed: a block refused after all tries, or the connection lost"},
        {10, "verification failed"},
        {13, "interrupted (SIGINT, SIGTERM, SIGHUP), or the window closed before the run"},
    };
    for (const auto& [code, reason] : kCodes) {
        text += code < 10 ? "   " : "  ";
        text += std::to_string(code) + "  " + reason + "\n";
    }
    return text + Quillon::Documents_Help("reading-a-unit.md");
}

} // namespace SerUpdate
