/*
 * Turns the command line into a SimulatorOptions value, or into one whose action is UsageError
 * with a message. The parser sets plain flags itself and passes options with a value to a table of
 * readers, which check the text and store the result. Rules that involve several options are
 * checked only after the last argument, so the order of options on the command line does not
 * affect them. The address arithmetic used for a fleet and the option names and help text, which
 * have to agree with the parser, are here too.
 */
#include "SimulatorOptions.h"

#include "CommandLineText.h"
#include "Ipv4Text.h"

#include <array>
#include <charconv>
#include <functional>
#include <map>
#include <string_view>

namespace BootSim {

namespace {

struct FaultName {
    std::string_view name;
    Fault kind;
};

// The size is written out by hand: a tenth entry needs it raised, and a size above the number of
// entries leaves an empty name that an empty KIND would match. The help text lists the same names.
constexpr std::array<FaultName, 9> kFaultNames{{
    {"silence", Fault::Silence},
    {"wrong-checksum", Fault::WrongChecksum},
    {"lower-case-hex", Fault::LowerCaseHex},
    {"split-ack", Fault::SplitAck},
    {"garbled-ack", Fault::GarbledAck},
    {"trailing-chars", Fault::TrailingChars},
    {"vanish", Fault::Vanish},
    {"corrupt-read-back", Fault::CorruptReadBack},
    {"late-tail", Fault::LateTail},
}};

// Accepts the text only if all of it is one number that fits in Number. Blanks, a leading plus
// sign and values out of range give nullopt, so callers check only their own limits.
template <typename Number> std::optional<Number> number(std::string_view text, int base = 10) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // from_chars stops at the first character it cannot use and still reports success, so "20x"
    // would pass as 20 without the comparison of end.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// 0: any free port.
std::optional<std::uint16_t> portNumber(std::string_view text) {
    // The type does the range check: 65535 fits, 65536 is out of range, and a minus sign is not
    // accepted for an unsigned type.
    return number<std::uint16_t>(text);
}

bool loopback(const std::string& address) {
    const std::optional<std::uint32_t> parsed = Quillon::parseStrictIpv4(address);
    return parsed && (*parsed >> 24) == 127;
}

// KIND[:SKIP[:TIMES]]
std::optional<FaultPlan> faultPlan(std::string_view text) {
    const std::size_t first = text.find(':');
    // Without a colon first is npos and substr takes the whole text, so a bare KIND needs no
    // separate case.
    const std::string_view name = text.substr(0, first);
    std::optional<FaultPlan> plan;
    for (const FaultName& f : kFaultNames)
        if (f.name == name)
            plan = FaultPlan{f.kind};
    if (!plan || first == std::string_view::npos)
        return plan;
    // For "silence:2:3" this leaves "2:3"; second is then 1, the skip text "2" and the times text
    // "3". "silence:" leaves nothing, which number refuses, so a colon must be followed by a
    // value.
    text.remove_prefix(first + 1);
    const std::size_t second = text.find(':');
    const auto skip = number<int>(text.substr(0, second));
    if (!skip || *skip < 0)
        return std::nullopt;
    plan->Skip = *skip;
    if (second == std::string_view::npos)
        return plan;
    // A further colon stays in this text: "silence:1:2:3" arrives here as "2:3" and is refused.
    const auto times = number<int>(text.substr(second + 1));
    if (!times || *times < 1)
        return std::nullopt;
    plan->Times = *times;
    return plan;
}

using ValueReader = std::function<bool(SimulatorOptions&, const std::string&)>;

// The options that take a value, each with its reader; false: the value is refused.
const std::map<std::string_view, ValueReader>& valueOptions() {
    // Built once, on the first call. Returning the same map each time is what lets the parser
    // compare the iterator from one call with end() from another.
    static const std::map<std::string_view, ValueReader> readers{
        {"--address",
         [](SimulatorOptions& o, const std::string& v) {
             o.addressGiven = true;
             return loopback(o.address = v);
         }},
        {"--count",
         [](SimulatorOptions& o, const std::string& v) {
             // The value is stored before it is checked, so a refused count stays in the options;
             // the parser then returns them as a usage error.
             o.count = number<int>(v);
             return o.count && *o.count >= 1 && *o.count <= kMaxCount;
         }},
        {"--service-time",
         [](SimulatorOptions& o, const std::string& v) {
             // Milliseconds with up to three decimals, as microseconds.
             const std::size_t dot = v.find('.');
             // "2.5" splits into whole 2 and decimals "5". ".5" has an empty whole part and is
             // refused, as are "2." and a fourth decimal, which is not rounded away.
             const auto whole = number<int>(std::string_view(v).substr(0, dot));
             std::string decimals = dot == std::string::npos ? "" : v.substr(dot + 1);
             if (!whole || decimals.size() > 3 || (dot != std::string::npos && decimals.empty()))
                 return false;
             // Zeros are added on the right to make the digits microseconds: "5" becomes 500 and
             // "05" becomes 050, which is 50. So 2.5 gives 2 * 1000 + 500 = 2500, and a value
             // without a dot gets "000".
             decimals.resize(3, '0');
             const auto micro = number<int>(decimals);
             const int total = *whole * 1000 + micro.value_or(-1000000);
             // The comma expression stores the value and yields true, and is reached only when the
             // checks before it pass. The upper limit applies to the sum, so 1000 is accepted and
             // 1000.001 is not.
             return micro && *whole >= 0 && total <= 1000000 && (o.serviceTime = total, true);
         }},
        {"--boot-delay",
         [](SimulatorOptions& o, const std::string& v) {
             const auto ms = number<int>(v);
             return ms && *ms >= 0 && *ms <= 60000 && (o.bootDelay = *ms, true);
         }},
        {"--port",
         [](SimulatorOptions& o, const std::string& v) {
             const auto p = portNumber(v);
             // p is tested for holding a value, not for being nonzero, so port 0 is accepted.
             return p && (o.port = *p, true);
         }},
        {"--application-port",
         [](SimulatorOptions& o, const std::string& v) {
             const auto p = portNumber(v);
             return p && (o.applicationPort = *p, true);
         }},
        {"--hardware",
         [](SimulatorOptions& o, const std::string& v) {
             if (v != "old" && v != "new")
                 return false;
             o.hardware = v == "old" ? Hardware::Old : Hardware::New;
             return true;
         }},
        {"--pace",
         [](SimulatorOptions& o, const std::string& v) {
             const auto bits = number<int>(v);
             return bits && *bits >= 0 && (o.pace = *bits, true);
         }},
        {"--protection",
         [](SimulatorOptions& o, const std::string& v) {
             // from_chars does not accept a 0x prefix even in base 16, so it is removed first:
             // "0x3F" is read as "3F", which is 63. "0x" alone leaves no digits and is refused, as
             // is a value beyond 32 bits.
             std::string_view digits = v;
             if (digits.starts_with("0x") || digits.starts_with("0X"))
                 digits.remove_prefix(2);
             o.protectionWord = number<std::uint32_t>(digits, 16);
             return o.protectionWord.has_value();
         }},
        {"--fault",
         [](SimulatorOptions& o, const std::string& v) {
             const auto plan = faultPlan(v);
             // Each --fault appends to the list, so repeated options keep their order instead of
             // replacing one another.
             return plan && (o.faults.push_back(*plan), true);
         }},
        {"--loss",
         [](SimulatorOptions& o, const std::string& v) {
             const auto percent = number<int>(v);
             // Whole percents only, kept as a share from 0 to 1: 25 becomes 0.25. The divisor is a
             // double because an integer division would turn everything below 100 into 0.
             return percent && *percent >= 0 && *percent <= 100 &&
                    (o.loss = *percent / 100.0, true);
         }},
        {"--memory",
         [](SimulatorOptions& o, const std::string& v) {
             return !(o.memoryFile = v).empty();
         }},
    };
    return readers;
}

// The combinations that cannot be served; empty when they can.
std::string conflict(const SimulatorOptions& o) {
    // The checks run from top to bottom and the first that applies gives the message, so only one
    // conflict is reported at a time.
    if (o.action == SimulatorAction::Dump && o.memoryFile.empty())
        return "--dump needs --memory FILE";
    if (o.link == SimulatorLink::Serial && o.Generation() == Hardware::New)
        return "the serial simulator has the old hardware's memory only";
    if (o.link != SimulatorLink::Serial && o.pace != 0)
        return "--pace paces the serial line only";
    if (o.link != SimulatorLink::Udp && o.loss > 0)
        return "--loss loses UDP datagrams only";
    if (o.link == SimulatorLink::Serial && o.serviceTime > 0)
        return "--service-time is the network simulator's; --pace paces the serial line";
    if (o.link != SimulatorLink::Udp && o.applicationMode)
        return "--application-mode is the new hardware's, over UDP";
    if (o.startInApplication && !o.applicationMode)
        return "--in-application goes with --application-mode";
    // With --count, --memory names a folder, while --dump reads a single file.
    if (o.count && o.action == SimulatorAction::Dump)
        return "--dump reads one memory file: give its path to --memory, without --count";
    if (o.count && o.link == SimulatorLink::Serial)
        return "--count serves devices over TCP or UDP only";
    if (o.count && !loopback(deviceAddress(o.address, *o.count - 1)))
        return "--count " + std::to_string(*o.count) + " from " + o.address +
               " leaves the loopback addresses";
    return {};
}

} // namespace

// Reads the arguments from left to right and stops at the first one it refuses. When an option
// that holds a single value is repeated, the last one wins.
SimulatorOptions parseSimulatorOptions(const std::vector<std::string>& args) {
    SimulatorOptions options;
    // Returns a copy of the options as read so far, so the caller also gets what was set before
    // the error.
    const auto refuse = [&options](std::string why) {
        options.action = SimulatorAction::UsageError;
        options.error = std::move(why);
        return options;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-h" || arg == "--help")
            options.action = SimulatorAction::Help;
        else if (arg == "-V" || arg == "--version")
            options.action = SimulatorAction::Version;
        else if (arg == "--dump")
            options.action = SimulatorAction::Dump;
        else if (arg == "--application-mode")
            options.applicationMode = true;
        else if (arg == "--in-application")
            options.startInApplication = true;
        else if (arg == "--serial" || arg == "--tcp" || arg == "--udp")
            options.link = arg == "--serial" ? SimulatorLink::Serial
                           : arg == "--tcp"  ? SimulatorLink::Tcp
                                             : SimulatorLink::Udp;
        else if (const auto reader = valueOptions().find(arg); reader != valueOptions().end()) {
            // The next argument is taken as the value whatever it looks like: "--memory --dump"
            // names a file called --dump.
            if (i + 1 == args.size())
                return refuse(arg + " needs a value");
            // The increment consumes the value, so the loop does not read it as an option. arg
            // still refers to the option's own element, and args[i] in the message is now the
            // value.
            if (!reader->second(options, args[++i]))
                return refuse(arg + ": " + args[i] + " cannot be used");
        } else {
            // Set only for something that looks like an option; a stray word gives the error text
            // alone.
            if (arg.starts_with('-'))
                options.unknownOption = arg;
            return refuse("unknown argument " + arg);
        }
        // Leaves at once, so later arguments are not read and conflicts not checked. An error
        // before --help is still reported instead of the help.
        if (options.action == SimulatorAction::Help || options.action == SimulatorAction::Version)
            return options;
    }
    // Has to wait for the end of the loop, since --address may follow --count, and has to come
    // before conflict, which works out the last device's address from this one. addressGiven keeps
    // an explicitly given address even when it equals the default.
    if (options.count && !options.addressGiven)
        options.address = kFirstFleetAddress;
    if (std::string why = conflict(options); !why.empty())
        return refuse(why);
    return options;
}

std::string deviceAddress(const std::string& first, int n) {
    const std::optional<std::uint32_t> parsed = Quillon::parseStrictIpv4(first);
    // Text that is not an IPv4 address comes back unchanged, for any n.
    if (!parsed)
        return first;
    const std::uint32_t address = *parsed + std::uint32_t(n);
    return std::to_string(address >> 24) + '.' + std::to_string(address >> 16 & 0xFF) + '.' +
           std::to_string(address >> 8 & 0xFF) + '.' + std::to_string(address & 0xFF);
}

std::span<const std::string_view> simulatorOptionNames() {
    // Static, because the returned span only points at the array. The list is kept by hand: an
    // option added to the parser needs its long name here and a paragraph in the help; the short
    // forms -h and -V are not listed.
    static constexpr std::string_view kNames[] = {
        "--serial",   "--tcp",        "--udp",    "--address", "--port", "--application-port",
        "--hardware", "--protection", "--pace",   "--fault",   "--loss", "--memory",
        "--dump",     "--help",       "--version", "--count", "--service-time",
        "--application-mode", "--in-application", "--boot-delay"};
    return kNames;
}

std::string simulatorHelp(const std::string& program) {
    // The raw string is printed as laid out, so its line breaks and indentation count. {program}
    // stands where the program's name goes. Limits such as 200 devices or 1000 milliseconds are
    // plain text here and have to be changed together with the checks in the readers.
    return Quillon::With_Program_Name(R"(Usage: {program} [OPTION]...
Simulates the boot loader of the DU52816 converter, so that the updaters and the
configurator can be tried without hardware. It serves a pseudo-terminal (the serial
updater; the configurator's port list shows it as SIMn), or TCP or UDP on a loopback
address (the Ethernet updaters), prints where it listens on stdout as one line of
key=value pairs and answers until SIGINT, SIGTERM or SIGHUP.

Link:
      --serial              a pseudo-terminal, announced in $XDG_RUNTIME_DIR/quillon
                            (the default)
      --tcp                 TCP, as the old hardware's Ethernet updater talks
      --udp                 UDP, as the new hardware's Ethernet updater talks
      --address ADDRESS     the loopback address to listen on (default 127.0.0.1);
                            any other address is refused
      --port NUMBER         the boot port over TCP or UDP (default 2007; 0: any free
                            one, printed)
      --application-port NUMBER
                            the UDP port of the go-to-boot command (default 10000)

Device:
      --hardware old|new    the memory of the old hardware (256 KiB, protection word
                            at 0x3F000) or of the new (512 KiB, at 0x78000); the
                            default is new over UDP and old otherwise
      --protection WORD     the protection word in hex (default: as the memory holds
                            it, 0 in a new memory)
      --pace BITS           serial: replies at the pace of a line of BITS per second,
                            10 bits a character (default 0: at once)
      --fault KIND[:SKIP[:TIMES]]
                            after SKIP frames it applies to, spoils the replies to the
                            next TIMES (default 0 and 1); may be given again. KIND is
                            silence, wrong-checksum, lower-case-hex, split-ack,
                            garbled-ack, trailing-chars, vanish, corrupt-read-back or
                            late-tail (some apply over the serial line only)
      --loss PERCENT        UDP: loses this share of datagrams (0 to 100)
      --application-mode    UDP: after 0A the device runs its application and its
                            boot port is silent; 09 on the application port starts
                            the boot loader again after --boot-delay
      --boot-delay MS       how long the boot loader takes to start after 09
                            (default 500)
      --in-application      with --application-mode: starts in the application
      --service-time MS     TCP or UDP: the device takes MS milliseconds (0 to 1000,
                            fractions allowed) for each request before it replies

Fleet:
      --count N             N devices (1 to 200) on consecutive loopback addresses
                            from --address (default 127.0.0.10), one line each on
                            stdout; --memory then names a folder that keeps one
                            memory file a device, ADDRESS.mem

Memory:
      --memory FILE         keeps the memory image in FILE between runs: read at the
                            start when it exists, replaced whenever the memory has
                            changed and at the end
      --dump                prints what the memory image of --memory holds (regions
                            with data, the firmware's size and SHA-256, the
                            configuration) and ends

  -h, --help                shows this help and ends
  -V, --version             shows the version and ends

Exit status:
  0  ended by a signal (SIGINT, SIGTERM, SIGHUP), or --dump, --help or
     --version done
  1  cannot serve: no pseudo-terminal, the address or port is taken, or the
     memory file cannot be read or written
  2  bad usage

Example: {program} --memory sim.mem, then choose its SIMn entry in the
configurator's serial update; {program} --memory sim.mem --dump afterwards.
)",
                                      program) +
           Quillon::Documents_Help("simulator.md");
}

} // namespace BootSim
