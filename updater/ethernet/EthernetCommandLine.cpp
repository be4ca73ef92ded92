#include "EthernetCommandLine.h"

#include "EthernetRun.h"

#include <algorithm>
#include <optional>

namespace SerUpdate {

namespace {

// Reads the option at args[i], advancing i past its value; an error text, empty when fine.
std::string readOption(const std::vector<std::string>& args, std::size_t& i, TEthernetOptions& o) {
    std::string name = args[i];
    std::optional<std::string> inlineValue;
    if (const auto eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
        inlineValue = name.substr(eq + 1);
        name.resize(eq);
    }
    if (name == "-V" || name == "--version" || name == "--batch") {
        if (inlineValue)
            return "option " + name + " takes no value";
        if (name == "--batch")
            o.Batch = true;
        else
            o.Action = TEthernetAction::Version;
        return {};
    }
    if (name != "--job" && name != "--log")
        return args[i].starts_with('-') ? "unknown option " + name
                                        : "unexpected argument " + args[i];
    std::string value;
    if (inlineValue)
        value = *inlineValue;
    else if (i + 1 < args.size())
        value = args[++i];
    if (value.empty())
        return "option " + name + " needs a value";
    (name == "--job" ? o.JobFile : o.LogFile) = value;
    return {};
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
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (std::string error = readOption(args, i, o); !error.empty()) {
            o.Action = TEthernetAction::UsageError;
            o.Error = std::move(error);
            break;
        }
    }
    return o;
}

std::string ethernetUsageText() {
    std::string text = R"(Usage: Ethernet_Update [--job FILE] [--batch] [--log FILE]
       Ethernet_Update --help | --version

Runs the job file that the configurator writes: writes firmware and configuration into a DU52816
converter of the new hardware over the network (UDP), reads them back and starts the device.

Options:
  --job FILE         the job file (default: Ethernet_Update.xml in the working folder)
)";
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
  result=error stage=<init|firmware|config> code=<N> port=<address:port> reason=<text>
  (a job file that cannot be read: result=error stage=init code=8 reason=<text>)

Exit codes:
)";
    for (int code : {0, 2, 3, 6, 7, 8, 9, 10}) {
        text += (code < 10 ? "   " : "  ") + std::to_string(code) + "  " +
                ethernetExitReason(code) + "\n";
    }
    return text;
}

} // namespace SerUpdate
