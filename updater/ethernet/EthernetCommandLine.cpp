#include "EthernetCommandLine.h"

#include "CommandLineText.h"
#include "EthernetReport.h"
#include "arm_usb.h"

#include <algorithm>
#include <optional>

namespace SerUpdate {

namespace {

// The options of a reading run as given, checked once the whole line is read.
struct TReadingTexts {
    // Kept as text until checkReading parses them; an unset one means that the option was not
    // given.
    std::optional<std::string> Address, Port;
    // Set by --job itself, so the check does not depend on what JobFile holds.
    bool Job = false;
};

// Reads the option at args[i], advancing i past its value; an error text, empty when fine.
std::string readOption(const std::vector<std::string>& args, std::size_t& i, TEthernetOptions& o,
                       TReadingTexts& reading) {
    std::string name = args[i];
    std::optional<std::string> inlineValue;
    if (const auto eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
        inlineValue = name.substr(eq + 1);
        name.resize(eq);
    }
    bool takesValue = false;
    const bool readingOption = isReadingOption(name, takesValue);
    const bool flag = name == "-V" || name == "--version" || name == "--batch" ||
                      name == "--boot" || (readingOption && !takesValue);
    if (flag) {
        if (inlineValue)
            return "option " + name + " takes no value";
        if (name == "--batch")
            o.Batch = true;
        else if (name == "--boot")
            o.GoToBoot = true;
        else if (readingOption)
            return setReadingOption(name, {}, o.Reading.Read);
        else
            o.Action = TEthernetAction::Version;
        return {};
    }
    const bool known = readingOption || name == "--job" || name == "--log" || name == "--address" ||
                       name == "--port" || name == "--firmware" || name == "--config";
    if (!known && args[i].starts_with('-'))
        o.UnknownOption = name;
    if (!known)
        return args[i].starts_with('-') ? "unknown option " + name
                                        : "unexpected argument " + args[i];
    std::string value;
    if (inlineValue)
        value = *inlineValue;
    else if (i + 1 < args.size())
        value = args[++i];
    if (value.empty())
        return "option " + name + " needs a value";
    TUpdateArgs& files = o.Reading.Update;
    if (readingOption)
        return setReadingOption(name, value, o.Reading.Read);
    if (name == "--address") {
        reading.Address = value;
    } else if (name == "--port") {
        reading.Port = value;
    } else if (name == "--firmware") {
        files.Firmware_File = value;
        files.Write_Firmware = true;
    } else if (name == "--config") {
        files.Bank_File = value;
        files.Write_Project = true;
    } else {
        reading.Job = reading.Job || name == "--job";
        (name == "--job" ? o.JobFile : o.LogFile) = value;
    }
    return {};
}

// A reading run: the unit's address and what to read, and no job; an error text, empty when fine.
std::string checkReading(TEthernetOptions& o, const TReadingTexts& reading) {
    TUpdateArgs& files = o.Reading.Update;
    const bool asked = reading.Address || reading.Port || o.GoToBoot || o.Reading.Read.LengthText ||
                       o.Reading.Read.Action != TReadAction::None || files.Write_Firmware ||
                       files.Write_Project;
    if (!asked)
        return {};
    if (!reading.Address)
        return "reading a unit needs its address (--address)";
    if (o.Reading.Read.Action == TReadAction::None)
        return "--address goes with --read-config, --read-firmware, --show-config or "
               "--verify-only";
    if (reading.Job)
        return "--job does not go with --address";
    const auto address = parseIPv4Address(*reading.Address);
    if (!address)
        return "not an IPv4 address (four numbers 0-255 with dots): \"" + *reading.Address + "\"";
    const auto port = parsePortNumber(reading.Port.value_or(std::to_string(kEthernetBootPort)));
    if (!port)
        return "not a port number (1-65535): \"" + *reading.Port + "\"";
    o.Device = {*address, *port};
    files.Port_Device = endpointText(o.Device);
    o.Reading.LogFile = o.LogFile;
    o.Reading.Batch = true;
    return checkReadingRun(o.Reading.Read, files.Write_Firmware, files.Write_Project, false,
                           kNewFirmwareArea.Size());
}

} // namespace

TEthernetOptions parseEthernetOptions(const std::vector<std::string>& args) {
    TEthernetOptions o;
    // --help wins over everything else on the line, mistakes included.
    if (std::find(args.begin(), args.end(), "-h") != args.end() ||
        std::find(args.begin(), args.end(), "--help") != args.end()) {
        o.Action = TEthernetAction::Help;
        return o;
    }
    TReadingTexts reading;
    std::string error;
    for (std::size_t i = 0; i < args.size() && error.empty(); ++i)
        error = readOption(args, i, o, reading);
    // Skipped for --version, so --version --port 5 shows the version although no address is given;
    // an unknown option on that line is still an error.
    if (error.empty() && o.Action == TEthernetAction::Run)
        error = checkReading(o, reading);
    if (!error.empty()) {
        // Replaces Version too, when a mistake stands on the same line.
        o.Action = TEthernetAction::UsageError;
        o.Error = std::move(error);
    }
    return o;
}

std::span<const std::string_view> ethernetOptionNames() {
    static constexpr std::string_view kNames[] = {
        "--job",         "--batch",       "--log",         "--address",       "--port",       "--boot",
        "--firmware",    "--config",      "--read-config", "--read-firmware", "--length",
        "--show-config", "--verify-only", "--help",        "--version"};
    return kNames;
}

std::string ethernetUsageText(const std::string& program) {
    std::string text =
        Quillon::With_Program_Name(R"(Usage: {program} [--job FILE] [--batch] [--log FILE]
       {program} --address ADDRESS [--port PORT] [--boot] --read-config FILE |
       {indent} --read-firmware FILE [--length N] | --show-config |
       {indent} --verify-only [--firmware FILE] [--config FILE]
       {program} --help | --version

Runs the job file that the configurator writes: writes firmware and configuration into a DU52816
converter of the new hardware over the network (UDP), reads them back and starts the device.
With --address it reads what a converter of the new hardware holds instead, without a job file
and without a window.

Options:
  --job FILE         the job file (default: Ethernet_Update.xml in the working folder)
  --address ADDRESS  read the converter at this IPv4 address (four numbers 0-255 with dots)
  --port PORT        its boot loader's UDP port (1-65535, default 2007)
  --boot             first ask the converter's application to start its boot loader
                     (09 to UDP port 10000), then wait up to 5 s for it
  --firmware FILE    with --verify-only: the firmware file to compare (firmware area 0x8000)
  --config FILE      with --verify-only: the bank_k.bin to compare (configuration area 0x68000)
)",
                                   program);
    text += readingHelp(kNewFirmwareArea.Size(), "bank_k.bin, 2048 bytes, checksum checked");
#ifdef _WIN32
    text += "  --batch            accepted; this program has no window and always runs so\n";
#else
    text += "  --batch            no window: progress on stderr, one result line on stdout\n";
#endif
    text += R"(  --log FILE         append a record of the run to FILE
  -h, --help         show this text
  -V, --version      show the version

The result line on stdout:
  result=ok firmware=ok config=ok verify=ok port=<address:port>
  result=ok config=read|shown|none port=<address:port>   (config=none: no configuration)
  result=ok firmware=read port=<address:port>
  result=error stage=<init|firmware|config> code=<N> port=<address:port> [differs_at=0xADDRESS]
               reason=<text>
  (a job file that cannot be read: result=error stage=init code=8 reason=<text>)

Exit codes:
)";
    for (int code : {0, 2, 3, 6, 7, 8, 9, 10, 13}) {
        text += (code < 10 ? "   " : "  ") + std::to_string(code) + "  " +
                ethernetExitReason(code) + "\n";
    }
    return text + Quillon::Documents_Help("ethernet-update.md");
}

} // namespace SerUpdate
