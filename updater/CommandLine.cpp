#include "CommandLine.h"

#include "CommandLineText.h"
#include "ExitCodes.h"
#include "SerialPorts.h"
#include "arm_usb.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

namespace SerUpdate {

namespace {

// Positions count from 1, as in the usage line. Position 0 must not be passed: it meets the size
// test and would then index before the first element.
std::string argAt(const std::vector<std::string>& args, std::size_t position) {
    return position <= args.size() ? args[position - 1] : std::string();
}

std::string upper(std::string text) {
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The argument is put in capitals but token is not, so token must be given in capitals. A missing
// argument reads as empty and matches no operation token.
bool tokenIs(const std::vector<std::string>& args, std::size_t position, std::string_view token) {
    return upper(argAt(args, position)) == token;
}

std::optional<int> parseCount(const std::string& text, int low, int high) {
    int value = 0;
    // from_chars skips no blanks and stops at the first character that is not a digit. "10x"
    // therefore leaves end short of the text's end and is refused, as are empty text and numbers
    // too large for int.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

// Reads the option at args[i] (advancing i past its value); an error text, empty when fine.
std::string readOption(const std::vector<std::string>& args, std::size_t& i, TNamedOptions& o) {
    std::string name = args[i];
    std::optional<std::string> inlineValue;
    if (const auto eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
        inlineValue = name.substr(eq + 1);
        name.resize(eq);
    }
    const auto value = [&]() -> std::optional<std::string> {
        if (inlineValue)
            return inlineValue;
        if (i + 1 < args.size())
            return args[++i];
        return std::nullopt;
    };
    const auto flag = [&](bool& target) -> std::string {
        if (inlineValue)
            return "option " + name + " takes no value";
        target = true;
        return {};
    };
    const auto action = [&](TNamedAction a) -> std::string {
        o.Action = a;
        return inlineValue ? "option " + name + " takes no value" : std::string();
    };
    if (name == "-h" || name == "--help")
        return action(TNamedAction::Help);
    if (name == "-V" || name == "--version")
        return action(TNamedAction::Version);
    if (name == "--list-ports")
        return action(TNamedAction::ListPorts);
    if (name == "--batch")
        return flag(o.Batch);
    if (bool takesValue = false; isReadingOption(name, takesValue)) {
        if (!takesValue)
            return inlineValue ? "option " + name + " takes no value"
                               : setReadingOption(name, {}, o.Read);
        const auto text = value();
        if (!text || text->empty())
            return "option " + name + " needs a value";
        return setReadingOption(name, *text, o.Read);
    }
    if (name == "--verify") {
        const std::string error = flag(o.Update.Read_Firmware);
        o.Update.Read_Project = true;
        return error;
    }
    const bool known = name == "--port" || name == "--firmware" || name == "--config" ||
                       name == "--log" || name == "--retries" || name == "--wait";
    if (!known) {
        o.UnknownOption = name;
        return "unknown option " + name;
    }
    const auto text = value();
    if (!text || text->empty())
        return "option " + name + " needs a value";
    if (name == "--port") {
        o.Update.Port_Device = portDeviceName(*text);
    } else if (name == "--firmware") {
        o.Update.Firmware_File = *text;
        o.Update.Write_Firmware = true;
    } else if (name == "--config") {
        o.Update.Bank_File = *text;
        o.Update.Write_Project = true;
    } else if (name == "--log") {
        o.LogFile = *text;
    } else if (name == "--retries") {
        const auto n = parseCount(*text, 1, 1000);
        if (!n)
            return "--retries needs a whole number from 1 to 1000";
        o.Tries = *n;
    } else {
        const auto n = parseCount(*text, 0, 3600);
        if (!n)
            return "--wait needs a whole number of seconds from 0 to 3600";
        o.WaitSeconds = *n;
    }
    return {};
}

} // namespace

bool isReadingOption(std::string_view name, bool& takesValue) {
    // takesValue is assigned for unknown names too, so the caller's variable always ends up
    // defined.
    takesValue = name == "--read-config" || name == "--read-firmware" || name == "--length";
    return takesValue || name == "--show-config" || name == "--verify-only";
}

// Call it with names that isReadingOption accepts: the last branch takes whatever is left as
// --verify-only.
std::string setReadingOption(std::string_view name, const std::string& value, TReadOptions& read) {
    // Handled before the test for a second action, so --length may stand before or after
    // --read-firmware. Its range is checked later, in checkReadingRun.
    if (name == "--length") {
        read.LengthText = value;
        return {};
    }
    // Repeating the same action is refused as well, not just mixing two of them.
    if (read.Action != TReadAction::None)
        return "give only one of --read-config, --read-firmware, --show-config and --verify-only";
    if (name == "--read-config")
        read.Action = TReadAction::ReadConfig;
    else if (name == "--read-firmware")
        read.Action = TReadAction::ReadFirmware;
    else if (name == "--show-config")
        read.Action = TReadAction::ShowConfig;
    else
        read.Action = TReadAction::VerifyOnly;
    read.File = value;
    return {};
}

// Expects a reading action or a --length; parseNamedOptions calls it just for those. A --length
// without any action arrives with Action None and is refused by the first test.
std::string checkReadingRun(TReadOptions& read, bool firmwareGiven, bool configGiven,
                            bool verifyGiven, std::uint32_t firmwareAreaSize) {
    if (read.LengthText) {
        if (read.Action != TReadAction::ReadFirmware)
            return "--length goes with --read-firmware only";
        // The lower limit of 1 keeps 0 free, since a Length of 0 means the whole area. The cast
        // requires an area size that fits in int.
        const auto n = parseCount(*read.LengthText, 1, int(firmwareAreaSize));
        if (!n)
            return "--length needs a whole number of bytes from 1 to " +
                   std::to_string(firmwareAreaSize);
        read.Length = std::uint32_t(*n);
    }
    if (read.Action == TReadAction::VerifyOnly) {
        if (!firmwareGiven && !configGiven)
            return "--verify-only needs --firmware, --config or both";
        return verifyGiven ? "--verify-only compares without writing: leave out --verify"
                           : std::string();
    }
    if (firmwareGiven || configGiven || verifyGiven)
        return "reading the unit does not go with writing it (--firmware, --config, --verify)";
    return {};
}

std::string TUpdateArgs::BankPath() const {
    // The folder is joined as it stands, so it must end with a separator: "cfg/" gives
    // "cfg/bank.bin", but "cfg" would give "cfgbank.bin".
    return Bank_File.empty() ? Project_Folder + "bank.bin" : Bank_File;
}

std::string TUpdateArgs::BankFolder() const {
    if (Bank_File.empty())
        return Project_Folder;
    const auto cut = Bank_File.find_last_of("/\\");
    // Keeps the separator, so a file name can be appended directly: "cfg/bank.bin" gives "cfg/". A
    // bare "bank.bin" gives an empty folder, which means the current one.
    return cut == std::string::npos ? std::string() : Bank_File.substr(0, cut + 1);
}

TUpdateArgs parseUpdateArgs(const std::vector<std::string>& args) {
    TUpdateArgs parsed;
    parsed.Port_Device = argAt(args, 1);
    parsed.Write_Firmware = tokenIs(args, 2, "FW");
    // A read-back counts only together with its write. With "PORT FW NO NO PR", Write_Firmware is
    // set and Read_Project stays false.
    parsed.Read_Firmware = parsed.Write_Firmware && tokenIs(args, 3, "FR");
    parsed.Write_Project = tokenIs(args, 4, "PW");
    parsed.Read_Project = parsed.Write_Project && tokenIs(args, 5, "PR");
    parsed.Firmware_File = argAt(args, 6);
    parsed.Project_Folder = argAt(args, 7);
    return parsed;
}

TLaunchMode launchModeFor(const std::vector<std::string>& args) {
    if (args.empty())
        return TLaunchMode::Service;
    const TUpdateArgs parsed = parseUpdateArgs(args);
    // Looks at the write flags alone; an empty port or file name still gives Automatic.
    return parsed.Write_Firmware || parsed.Write_Project ? TLaunchMode::Automatic
                                                         : TLaunchMode::NothingToDo;
}

bool isNamedForm(const std::vector<std::string>& args) {
    // The first argument alone decides, and an empty list counts as positional.
    return !args.empty() && args[0].starts_with('-');
}

TNamedOptions parseNamedOptions(const std::vector<std::string>& args) {
    TNamedOptions o;
    // --help wins over everything else on the line, mistakes included.
    if (std::find(args.begin(), args.end(), "-h") != args.end() ||
        std::find(args.begin(), args.end(), "--help") != args.end()) {
        o.Action = TNamedAction::Help;
        return o;
    }
    std::string error;
    // readOption leaves i on the last argument it used and ++i goes on from there. The loop ends
    // at the first error, so that is the one reported.
    for (std::size_t i = 0; i < args.size() && error.empty(); ++i) {
        if (!args[i].starts_with('-') || args[i] == "-")
            error = "unexpected argument " + args[i];
        else
            error = readOption(args, i, o);
    }
    // These checks need the complete line. --version and --list-ports skip them and so need no
    // port.
    if (error.empty() && o.Action == TNamedAction::Run) {
        if (o.Update.Port_Device.empty())
            error = "no port given (--port)";
        else if (o.Read.Action != TReadAction::None || o.Read.LengthText)
            error = checkReadingRun(o.Read, o.Update.Write_Firmware, o.Update.Write_Project,
                                    o.Update.Read_Firmware, kFirmwareArea.Size());
        else if (!o.Update.Write_Firmware && !o.Update.Write_Project)
            error = "nothing to write: give --firmware, --config or both";
    }
    if (!error.empty()) {
        o.Action = TNamedAction::UsageError;
        o.Error = error;
    }
    // --verify reads back only what is written.
    o.Update.Read_Firmware = o.Update.Read_Firmware && o.Update.Write_Firmware;
    // Clearing has to come after checkReadingRun, which takes Read_Firmware as the sign that
    // --verify was given. Cleared earlier, --read-config with --verify would be accepted.
    o.Update.Read_Project = o.Update.Read_Project && o.Update.Write_Project;
    return o;
}

std::string portDeviceName(const std::string& port) {
    // Names that comNumber does not recognise are returned unchanged, which matters for device
    // paths because their case counts.
    return Quillon::comNumber(port) ? R"(\\.\)" + upper(port) : port;
}

namespace {
// The parts of the usage that differ on Windows: no positional form, COM names only, no window.
#ifdef _WIN32
constexpr const char* kUsageForms =
    R"(Usage: {program} --port PORT [--firmware FILE] [--config FILE] [options]
       {program} --port PORT --read-config FILE | --read-firmware FILE [--length N] |
       {indent} --show-config | --verify-only [--firmware FILE] [--config FILE]
       {program} --list-ports | --help | --version
)";
constexpr const char* kPortHelp = R"(  --port PORT        serial port: COMn or \\.\COMn
)";
constexpr const char* kBatchHelp =
    R"(  --batch            accepted; this program has no window and always runs so
)";
constexpr const char* kResultIntro = "Progress goes to stderr. The result line on stdout:\n";
constexpr const char* kExitIntro = "Exit codes:\n";
#else
constexpr const char* kUsageForms =
    R"(Usage: {program} --port PORT [--firmware FILE] [--config FILE] [options]
       {program} --port PORT --read-config FILE | --read-firmware FILE [--length N] |
       {indent} --show-config | --verify-only [--firmware FILE] [--config FILE]
       {program} --list-ports | --help | --version
       {program} PORT FW|NO FR|NO PW|NO PR|NO FIRMWARE_FILE BANK_FOLDER/
)";
constexpr const char* kPortHelp =
    R"(  --port PORT        serial port: a device path (/dev/ttyUSB0), COMn or \\.\COMn
                     (COM1-32 = ttyS0-31, COM33-64 = ttyUSB0-31, COM65-96 = ttyACM0-31)
)";
constexpr const char* kBatchHelp =
    R"(  --batch            no window: progress on stderr, one result line on stdout
)";
constexpr const char* kResultIntro =
    "Without --batch the same options show the update window. The result line:\n";
constexpr const char* kExitIntro = "Exit codes (both command-line forms):\n";
#endif
} // namespace

std::string readingHelp(std::uint32_t firmwareAreaSize, const char* bankFile) {
    const std::string size = std::to_string(firmwareAreaSize);
    // The literals that start with ")" close the parenthesis opened just before the inserted text,
    // so edit both sides together.
    return std::string("  --read-config FILE write the unit's bank file (") + bankFile +
           R"() to FILE
  --read-firmware FILE
                     write the unit's firmware area to FILE
  --length N         with --read-firmware: only its first N bytes (1-)" +
           size + R"()
  --show-config      print the unit's configuration as KEY=VALUE lines (for --build-bank --set)
  --verify-only      compare the areas with --firmware and --config; nothing is written
                     (exit 10 and differs_at=0xADDRESS when they differ)
)";
}

std::span<const std::string_view> namedOptionNames() {
    static constexpr std::string_view kNames[] = {
        "--port",        "--firmware",      "--config", "--verify",
        "--read-config", "--read-firmware", "--length", "--show-config",
        "--verify-only", "--batch",         "--log",    "--retries",
        "--wait",        "--list-ports",    "--help",   "--version"};
    return kNames;
}

std::string usageErrorText(const std::string& program, const std::string& error,
                           const std::string& unknownOption,
                           std::span<const std::string_view> names, const std::string& usage) {
    if (!unknownOption.empty())
        return program + ": " + Quillon::Unknown_Option_Text(program, unknownOption, names) + "\n";
    return program + ": " + error + "\n\n" + usage;
}

std::string usageText(const std::string& program) {
    std::string text = Quillon::With_Program_Name(kUsageForms, program);
    text += R"(
Writes firmware and configuration into a DU52816 converter's boot loader over a serial port, or
reads what a converter holds.

Options:
)";
    text += kPortHelp;
    text += R"(  --firmware FILE    write FILE into the firmware area (at most 131072 bytes)
  --config FILE      write FILE (a bank.bin) into the configuration area (at most 98304 bytes)
  --verify           read back what was written and compare
)";
    text += readingHelp(kFirmwareArea.Size(), "bank.bin, 26 bytes");
    text += kBatchHelp;
    text += R"(  --log FILE         append a record of the run to FILE
  --retries N        tries of one block before the transfer fails (1-1000, default 10)
  --wait SECONDS     keep trying until the device answers, for a unit being plugged in
  --list-ports       list serial ports: path, COM name, USB vid:pid, serial, product, access
  -h, --help         show this text
  -V, --version      show the version

)";
    text += kResultIntro;
    text += R"(  result=ok firmware=ok config=not-used verify=ok port=<device>
  result=ok config=read|shown|none port=<device>   (config=none: the unit holds no configuration)
  result=ok firmware=read port=<device>
  result=error stage=<init|firmware|config> code=<N> port=<device> [differs_at=0xADDRESS] reason=<text>

)";
    text += kExitIntro;
    for (int code : {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13}) {
        text += "  ";
        if (code < 10)
            text += ' ';
        text += std::to_string(code) + "  " + Quillon::exitReason(code) + "\n";
    }
    return text + Quillon::Documents_Help("reading-a-unit.md");
}

} // namespace SerUpdate
