#include "SimulatorProgram.h"

#include "MemoryImage.h"
#include "NetBootSimulator.h"
#include "SimulatorAnnouncement.h"
#include "SimulatorOptions.h"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <functional>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <unistd.h>

#ifndef QUILLON_VERSION
#define QUILLON_VERSION "unknown"
#endif

namespace BootSim {

namespace {

// How often the memory is compared with the one last saved.
constexpr long kSaveCheckNanoseconds = 200'000'000;

// Either simulator behind the few operations the program needs.
struct Served {
    std::function<std::vector<std::uint8_t>()> memory;
    std::function<void(std::span<const std::uint8_t>)> setMemory;
    std::function<void(std::uint32_t)> setProtection;
    std::function<void(const FaultPlan&)> inject;
    std::string where; // the line printed on stdout
    std::string terminal;
    // Looked after between two saves: a terminal left in exclusive mode by a killed client.
    std::function<void()> tend = [] {};
};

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
    if (o.loss > 0)
        sim.SetLoss(o.loss, std::uint32_t(std::time(nullptr)));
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

// Keeps the memory file up to date until an end signal comes.
void serveUntilSignal(const Served& served, const SimulatorOptions& o, const sigset_t& signals) {
    std::vector<std::uint8_t> saved; // empty: the file is written at once
    const timespec pause{0, kSaveCheckNanoseconds};
    for (;;) {
        const bool ending = sigtimedwait(&signals, nullptr, &pause) > 0;
        served.tend();
        if (!o.memoryFile.empty()) {
            std::vector<std::uint8_t> now = served.memory();
            if (now != saved) {
                saveMemoryImage(o.memoryFile, now);
                saved.swap(now);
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

int serve(const SimulatorOptions& o, const std::string& runtimeFolder) {
    const Hardware hardware = o.Generation();
    std::optional<std::vector<std::uint8_t>> image;
    if (!o.memoryFile.empty()) {
        image = loadMemoryImage(o.memoryFile);
        if (image && hardwareOfSize(image->size()) != hardware)
            throw std::runtime_error(o.memoryFile + " is the memory of the other hardware");
    }
    const sigset_t signals = blockEndSignals();
    BootSimulator serial;
    NetBootSimulator network(hardware == Hardware::Old ? kOldHardware : kNewHardware);
    const Served served = o.link == SimulatorLink::Serial
                              ? serveSerial(serial, o)
                              : serveNetwork(network, o, memorySize(hardware));
    if (image)
        served.setMemory(*image);
    if (o.protectionWord)
        served.setProtection(*o.protectionWord);
    for (const FaultPlan& fault : o.faults)
        served.inject(fault);

    std::string where = served.where;
    const std::string folder = Quillon::announcementFolder(runtimeFolder);
    std::optional<Quillon::SimulatorAnnouncement> announced;
    if (!served.terminal.empty()) {
        std::string why = "no XDG_RUNTIME_DIR";
        if (!folder.empty()) {
            try {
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
    try {
        serveUntilSignal(served, o, signals);
    } catch (...) {
        if (announced)
            Quillon::withdraw(folder, announced->number, ::getpid());
        throw;
    }
    if (announced)
        Quillon::withdraw(folder, announced->number, ::getpid());
    return kSimulatorOk;
}

} // namespace

int runSimulatorProgram(const std::vector<std::string>& args, const std::string& runtimeFolder) {
    const SimulatorOptions options = parseSimulatorOptions(args);
    try {
        switch (options.action) {
        case SimulatorAction::Help:
            std::cout << simulatorHelp();
            return kSimulatorOk;
        case SimulatorAction::Version:
            std::cout << "quillon-simulator " QUILLON_VERSION "\n";
            return kSimulatorOk;
        case SimulatorAction::UsageError:
            std::cerr << "quillon-simulator: " << options.error
                      << "\nTry 'quillon-simulator --help' for more information.\n";
            return kSimulatorUsage;
        case SimulatorAction::Dump:
            return dump(options);
        case SimulatorAction::Serve:
            return serve(options, runtimeFolder);
        }
    } catch (const std::exception& e) {
        std::cerr << "quillon-simulator: " << e.what() << '\n';
        return kSimulatorCannotServe;
    }
    return kSimulatorCannotServe;
}

} // namespace BootSim
