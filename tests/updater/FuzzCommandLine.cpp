// Feeds arbitrary text to both forms of the updater's command line: split as the configurator's
// parameter text, then read positionally and as named options, and as Ethernet_Update's command
// line. Checks what the programs rely on.
#include "CommandLine.h"
#include "EthernetCommandLine.h"
#include "SerialPorts.h"
#include "arm_usb.h"
#include "update/UComon.h"

#include <cstdlib>
#include <string>

using namespace SerUpdate;

namespace {

// The arguments the configurator starts the updater with for this parameter text.
std::vector<std::string> configuratorArguments(const std::string& text) {
    std::vector<std::string> args;
    for (const QString& arg : Quillon::Split_Command_Line(QString::fromStdString(text)))
        args.push_back(arg.toStdString());
    return args;
}

// A run reads or writes, never both: a reading run names what it writes, --length stays inside
// the firmware area, and --verify-only compares at least one file without reading it back.
bool consistent(const TReadOptions& read, const TUpdateArgs& files, std::uint32_t areaSize) {
    const bool writes = files.Write_Firmware || files.Write_Project;
    const bool readsBack = files.Read_Firmware || files.Read_Project;
    if (read.Length > areaSize || (read.Length > 0 && read.Action != TReadAction::ReadFirmware))
        return false;
    switch (read.Action) {
    case TReadAction::None:
        return writes;
    case TReadAction::ReadConfig:
    case TReadAction::ReadFirmware:
        return !writes && !readsBack && !read.File.empty();
    case TReadAction::ShowConfig:
        return !writes && !readsBack;
    case TReadAction::VerifyOnly:
        return writes && !readsBack;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (const auto com = Quillon::comNumber(text);
        com && (*com < 1 || *com > Quillon::kMaxWindowsComNumber))
        std::abort();
    if (const std::string device = Quillon::comDevicePath(text);
        device != text && !device.starts_with("/dev/tty"))
        std::abort();
    const std::vector<std::string> args = configuratorArguments(text);
    for (const std::string& arg : args)
        if (arg.find_first_of(" \t") != std::string::npos && text.find('"') == std::string::npos)
            std::abort(); // without quotes no argument holds a blank

    const TUpdateArgs positional = parseUpdateArgs(args);
    if ((positional.Read_Firmware && !positional.Write_Firmware) ||
        (positional.Read_Project && !positional.Write_Project))
        std::abort();
    const TLaunchMode mode = launchModeFor(args);
    if ((mode == TLaunchMode::Service) != args.empty())
        std::abort();

    const TNamedOptions named = parseNamedOptions(args);
    switch (named.Action) {
    case TNamedAction::UsageError:
        if (named.Error.empty())
            std::abort();
        break;
    case TNamedAction::Run:
        if (named.Update.Port_Device.empty() ||
            !consistent(named.Read, named.Update, kFirmwareArea.Size()) || named.Tries < 1 ||
            named.WaitSeconds < 0)
            std::abort();
        break;
    default:
        break;
    }
    if ((named.Update.Read_Firmware && !named.Update.Write_Firmware) ||
        (named.Update.Read_Project && !named.Update.Write_Project))
        std::abort();
    const TEthernetOptions ethernet = parseEthernetOptions(args);
    if ((ethernet.Action == TEthernetAction::UsageError) == ethernet.Error.empty())
        std::abort();
    const bool reading = ethernet.Reading.Read.Action != TReadAction::None;
    if (ethernet.Action == TEthernetAction::Run && reading &&
        (ethernet.Device.Port == 0 || ethernet.Reading.Update.Port_Device.empty() ||
         !consistent(ethernet.Reading.Read, ethernet.Reading.Update, kNewFirmwareArea.Size())))
        std::abort();
    if (!args.empty() && portDeviceName(portDeviceName(args[0])) != portDeviceName(args[0]))
        std::abort();
    return 0;
}
