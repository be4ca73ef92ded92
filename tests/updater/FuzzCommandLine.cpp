// Feeds arbitrary text to both forms of the updater's command line: split as the configurator's
// parameter text, then read positionally and as named options. Checks what the program relies on.
#include "CommandLine.h"
#include "SerialPorts.h"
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
            !(named.Update.Write_Firmware || named.Update.Write_Project) || named.Tries < 1 ||
            named.WaitSeconds < 0)
            std::abort();
        break;
    default:
        break;
    }
    if ((named.Update.Read_Firmware && !named.Update.Write_Firmware) ||
        (named.Update.Read_Project && !named.Update.Write_Project))
        std::abort();
    if (!args.empty() && portDeviceName(portDeviceName(args[0])) != portDeviceName(args[0]))
        std::abort();
    return 0;
}
