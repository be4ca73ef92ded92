#pragma once
// The command line of quillon-simulator: how it is reached, the memory it starts from, its pace
// and the faults it injects. Standard C++.

#include "BootSimulator.h"
#include "DeviceFamily.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace BootSim {

// How the updaters reach the simulated converter.
enum class SimulatorLink { Serial, Tcp, Udp };

enum class SimulatorAction { Serve, Dump, Help, Version, UsageError };

// The hardware generations the simulator has the memory of.
enum class Hardware { Old, New };

struct SimulatorOptions {
    SimulatorAction action = SimulatorAction::Serve;
    std::string error;         // UsageError: why
    std::string unknownOption; // UsageError for an unknown option: the option as given
    SimulatorLink link = SimulatorLink::Serial;
    std::string address = "127.0.0.1";
    std::uint16_t port = Quillon::kBootPort;
    std::uint16_t applicationPort = 10000;
    std::optional<Hardware> hardware; // unset: old, new for UDP
    int pace = 0;
    std::optional<std::uint32_t> protectionWord;
    std::vector<FaultPlan> faults;
    double loss = 0;
    std::string memoryFile;
    // UDP: after 0A the boot port is silent until 09 on the application port and bootDelay.
    bool applicationMode = false;
    int bootDelay = 500; // milliseconds
    // Network: the time the device takes for each request, in microseconds.
    int serviceTime = 0;
    // Application mode: the device starts in its application.
    bool startInApplication = false;
    // --count N: N devices on consecutive addresses from `address` (default 127.0.0.10), each
    // with its memory file in the folder --memory names.
    std::optional<int> count;
    bool addressGiven = false;

    // The generation asked for, or the link's own.
    Hardware Generation() const {
        return hardware.value_or(link == SimulatorLink::Udp ? Hardware::New : Hardware::Old);
    }
};

// The address of the nth device (0 for the first) of a --count run: `first` counted up.
std::string deviceAddress(const std::string& first, int n);
// The address a --count run starts from when --address names none.
inline constexpr const char* kFirstFleetAddress = "127.0.0.10";
// Devices one --count run serves at most.
inline constexpr int kMaxCount = 200;

// Reads the arguments (without the program name).
SimulatorOptions parseSimulatorOptions(const std::vector<std::string>& args);

// The --help text for the program started as `program`.
std::string simulatorHelp(const std::string& program);
// The options, for the suggestion an unknown one gets.
std::span<const std::string_view> simulatorOptionNames();

// Exit codes of the program.
inline constexpr int kSimulatorOk = 0;
inline constexpr int kSimulatorCannotServe = 1;
inline constexpr int kSimulatorUsage = 2;

} // namespace BootSim
