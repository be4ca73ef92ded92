/*
 * Turns the parsed options into a help text, a version line, a usage message, a memory report or a
 * running simulation, and maps the outcome to the exit code. For a simulation the memory files are
 * read first, then the end signals are blocked, and then the simulators start, so that their
 * threads inherit the mask. Each simulator is wrapped in a Served whose functions refer to it, so
 * the simulator must outlive the wrapper. The main thread then saves changed memory until a signal
 * comes. Errors on the way travel as exceptions to runSimulatorProgram, which prints them.
 */
#include "SimulatorProgram.h"

#include "CommandLineText.h"
#include "MemoryImage.h"
#include "NetBootSimulator.h"
#include "SimulatorAnnouncement.h"
#include "SimulatorOptions.h"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <unistd.h>

#ifndef QUILLON_VERSION
// Has to be a string literal: the version line joins it to its neighbours by literal
// concatenation.
#define QUILLON_VERSION "unknown"
#endif

namespace BootSim {

namespace {

// How often the memory is compared with the one last saved.
constexpr long kSaveCheckNanoseconds = 200'000'000;

// Either simulator behind the few operations the program needs.
struct Served {
    // Returns the whole memory from offset 0, the form in which it is compared and saved.
    std::function<std::vector<std::uint8_t>()> memory;
    std::function<void(std::span<const std::uint8_t>)> setMemory;
    std::function<void(std::uint32_t)> setProtection;
    std::function<void(const FaultPlan&)> inject;
    std::string where; // the line printed on stdout
    // Empty for a network device; runSerial announces the terminal when there is one.
    std::string terminal;
    // Looked after between two saves: a terminal left in exclusive mode by a killed client.
    std::function<void()> tend = [] {};
};

// The functions hold `sim` by reference, so the result may be copied but not used after `sim` is
// gone.
Served serveSerial(BootSimulator& sim, const SimulatorOptions& o) {
    sim.Start();
    sim.SetPacing(o.pace);
    return {[&sim] { return sim.Memory(0, kMemorySize); },
            [&sim](std::span<const std::uint8_t> b) { sim.SetMemory(0, b); },
            [&sim](std::uint32_t w) { sim.SetProtectionWord(w); },
            [&sim](const FaultPlan& f) { sim.InjectFault(f); },
            "link=serial port=" + sim.SlavePath(),
            sim.SlavePath(),
            [&sim] { sim.ReleaseAbandonedExclusive(); }};
}

Served serveNetwork(NetBootSimulator& sim, const SimulatorOptions& o, std::uint32_t size) {
    const bool udp = o.link == SimulatorLink::Udp;
    sim.Start(udp ? Link::Udp : Link::Tcp, o.address, o.port, o.applicationPort);
    // The seed is the time in whole seconds: it differs from run to run, while devices set up
    // within the same second share it.
    if (o.loss > 0)
        sim.SetLoss(o.loss, std::uint32_t(std::time(nullptr)));
    // The ports printed are asked of the started simulator, not taken from the options.
    std::string where = std::string("link=") + (udp ? "udp" : "tcp") + " address=" + o.address +
                        " port=" + std::to_string(sim.Port());
    if (udp)
        where += " application_port=" + std::to_string(sim.ApplicationPort());
    return {[&sim, size] { return sim.Memory(0, size); },
            [&sim](std::span<const std::uint8_t> b) { sim.SetMemory(0, b); },
            [&sim](std::uint32_t w) { sim.SetProtectionWord(w); },
            [&sim](const FaultPlan& f) { sim.InjectFault(f); },
            where,
            {}};
}

// Blocks SIGINT, SIGTERM and SIGHUP (its terminal closed) in every thread (the simulators' threads
// inherit the mask), so that the main thread takes them with sigtimedwait.
sigset_t blockEndSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    return set;
}

// Keeps each device's memory file (where it has one) up to date until an end signal comes.
void serveUntilSignal(const std::vector<Served>& served, const std::vector<std::string>& files,
                      const sigset_t& signals) {
    std::vector<std::vector<std::uint8_t>> saved(served.size()); // empty: written at once
    const timespec pause{0, kSaveCheckNanoseconds};
    for (;;) {
        // sigtimedwait gives the signal's number, or -1 when the 200 ms have passed. The result is
        // acted on after the loop over the devices, so a change made just before the signal is
        // still saved.
        const bool ending = sigtimedwait(&signals, nullptr, &pause) > 0;
        for (std::size_t i = 0; i < served.size(); ++i) {
            served[i].tend();
            if (files[i].empty())
                continue;
            std::vector<std::uint8_t> now = served[i].memory();
            // An unchanged image is not written again. `saved` takes the new image after the write
            // has returned; a write that throws ends the serving.
            if (now != saved[i]) {
                saveMemoryImage(files[i], now);
                saved[i].swap(now);
            }
        }
        if (ending)
            return;
    }
}

int dump(const SimulatorOptions& o) {
    const auto image = loadMemoryImage(o.memoryFile);
    if (!image) {
        std::cerr << "quillon-simulator: " << o.memoryFile << ": no such file\n";
        return kSimulatorCannotServe;
    }
    std::cout << memoryReport(*image);
    return kSimulatorOk;
}

// The memory a device starts from: its file's, when there is one.
std::optional<std::vector<std::uint8_t>> startingMemory(const std::string& file,
                                                        Hardware hardware) {
    if (file.empty())
        return std::nullopt;
    // A file that does not exist yet gives an empty optional: the device keeps the memory it was
    // made with, and the first round of serveUntilSignal creates the file.
    auto image = loadMemoryImage(file);
    if (image && hardwareOfSize(image->size()) != hardware)
        throw std::runtime_error(file + " is the memory of the other hardware");
    return image;
}

// The memory file of each device: --memory itself, or with --count one file a device in the
// folder it names.
std::vector<std::string> memoryFiles(const SimulatorOptions& o) {
    // One entry even when no file is named, then an empty one: runNetwork starts as many devices
    // as there are entries.
    if (!o.count)
        return {o.memoryFile};
    if (!o.memoryFile.empty()) {
        // The error code is not looked at; the check below decides, and it also catches a plain
        // file of that name.
        std::error_code error;
        std::filesystem::create_directories(o.memoryFile, error);
        if (!std::filesystem::is_directory(o.memoryFile))
            throw std::runtime_error("--memory with --count names a folder: " + o.memoryFile);
    }
    std::vector<std::string> files;
    for (int n = 0; n < *o.count; ++n)
        files.push_back(o.memoryFile.empty()
                            ? std::string()
                            : o.memoryFile + "/" + deviceAddress(o.address, n) + ".mem");
    return files;
}

// Called once the simulator has started but before its line is printed, so whoever waits for that
// line finds the memory, the protection word and the faults in place.
void setUp(const Served& served, const SimulatorOptions& o,
           const std::optional<std::vector<std::uint8_t>>& image) {
    if (image)
        served.setMemory(*image);
    if (o.protectionWord)
        served.setProtection(*o.protectionWord);
    for (const FaultPlan& fault : o.faults)
        served.inject(fault);
}

// The network devices, one a line on stdout, until an end signal.
int runNetwork(const SimulatorOptions& o) {
    const Hardware hardware = o.Generation();
    const std::vector<std::string> files = memoryFiles(o);
    std::vector<std::optional<std::vector<std::uint8_t>>> images;
    // Every image is loaded before a device starts, so one file of the wrong hardware ends the run
    // with no device up.
    for (const std::string& file : files)
        images.push_back(startingMemory(file, hardware));
    const sigset_t signals = blockEndSignals();
    std::vector<std::unique_ptr<NetBootSimulator>> devices;
    std::vector<Served> served;
    for (std::size_t n = 0; n < files.size(); ++n) {
        SimulatorOptions one = o;
        one.address = deviceAddress(o.address, int(n));
        // The functions in `served` refer to the simulator, so it lives on the heap, where it
        // stays put while the vector grows. Declared first, `devices` is also destroyed after
        // `served`.
        devices.push_back(std::make_unique<NetBootSimulator>(hardware == Hardware::Old ? kOldHardware
                                                                                       : kNewHardware));
        NetBootSimulator& device = *devices.back();
        if (o.applicationMode)
            device.SetApplicationMode(std::chrono::milliseconds(o.bootDelay));
        device.SetServiceTime(std::chrono::microseconds(o.serviceTime));
        served.push_back(serveNetwork(device, one, memorySize(hardware)));
        setUp(served.back(), o, images[n]);
        if (o.startInApplication)
            device.SetRunningApplication(true);
        std::cout << served.back().where << '\n';
    }
    // serveUntilSignal blocks, and lines buffered for a pipe would otherwise wait there until the
    // end.
    std::cout.flush();
    serveUntilSignal(served, files, signals);
    return kSimulatorOk;
}

int runSerial(const SimulatorOptions& o, const std::string& runtimeFolder) {
    const auto image = startingMemory(o.memoryFile, Hardware::Old);
    const sigset_t signals = blockEndSignals();
    BootSimulator serial;
    const Served served = serveSerial(serial, o);
    setUp(served, o, image);

    std::string where = served.where;
    const std::string folder = Quillon::announcementFolder(runtimeFolder);
    std::optional<Quillon::SimulatorAnnouncement> announced;
    if (!served.terminal.empty()) {
        std::string why = "no XDG_RUNTIME_DIR";
        if (!folder.empty()) {
            try {
                // `announced` is set on success alone; the withdrawals below depend on it.
                announced = Quillon::announce(folder, ::getpid(), served.terminal);
                where += " announced=SIM" + std::to_string(announced->number);
            } catch (const std::runtime_error& e) { // the terminal still serves an updater
                why = e.what();
            }
        }
        if (!announced)
            std::cerr << "quillon-simulator: cannot announce the terminal (" << why
                      << "), so the configurator will not list it; give the updater --port "
                      << served.terminal << " instead\n";
    }
    std::cout << where << std::endl;
    // A failed save leaves serveUntilSignal as an exception; the announcement has to go on that
    // way out too, before the error reaches runSimulatorProgram.
    try {
        serveUntilSignal({served}, {o.memoryFile}, signals);
    } catch (...) {
        if (announced)
            Quillon::withdraw(folder, announced->number, ::getpid());
        throw;
    }
    if (announced)
        Quillon::withdraw(folder, announced->number, ::getpid());
    return kSimulatorOk;
}

int serve(const SimulatorOptions& o, const std::string& runtimeFolder) {
    return o.link == SimulatorLink::Serial ? runSerial(o, runtimeFolder) : runNetwork(o);
}

} // namespace

int runSimulatorProgram(const std::string& program, const std::vector<std::string>& args,
                        const std::string& runtimeFolder) {
    const SimulatorOptions options = parseSimulatorOptions(args);
    try {
        switch (options.action) {
        case SimulatorAction::Help:
            std::cout << simulatorHelp(program);
            return kSimulatorOk;
        case SimulatorAction::Version:
            std::cout << "quillon-simulator " QUILLON_VERSION "\n";
            return kSimulatorOk;
        case SimulatorAction::UsageError:
            if (!options.unknownOption.empty())
                std::cerr << program << ": "
                          << Quillon::Unknown_Option_Text(program, options.unknownOption,
                                                          simulatorOptionNames())
                          << '\n';
            else
                std::cerr << program << ": " << options.error << "\nTry '" << program
                          << " --help' for more information.\n";
            return kSimulatorUsage;
        case SimulatorAction::Dump:
            return dump(options);
        case SimulatorAction::Serve:
            return serve(options, runtimeFolder);
        }
    } catch (const std::exception& e) {
        std::cerr << program << ": " << e.what() << '\n';
        return kSimulatorCannotServe;
    }
    // No enumerator leads here, as each case returns; it covers a value outside the enumeration.
    return kSimulatorCannotServe;
}

} // namespace BootSim
