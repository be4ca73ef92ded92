#pragma once
// A simulated boot loader of the converter on the network, for tests and benchmarks: the boot
// frames over a TCP connection (old hardware) or over UDP datagrams (new hardware), from a memory
// image, with the serial simulator's reply faults and the faults of a network: lost datagrams,
// stale replies, dropped connections, silence and a service time per request.
// Loopback addresses only: it binds where it is told, and tests tell it 127.x.y.z.

#include "BootSimulator.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace BootSim {

// Memory of one hardware generation.
struct MemoryMap {
    std::uint32_t Size;
    std::uint32_t ProtectionAddress;
};
// Old hardware (jumper): firmware 0x4000.., configuration 0x24000.., protection 0x3F000.
inline constexpr MemoryMap kOldHardware{0x040000, 0x03F000};
// New hardware (DIP switch): firmware 0x8000.., configuration 0x68000.., protection 0x78000.
inline constexpr MemoryMap kNewHardware{0x080000, 0x078000};

// How the simulator is reached.
enum class Link { Tcp, Udp };

class NetBootSimulator {
public:
    explicit NetBootSimulator(MemoryMap map = kOldHardware);
    ~NetBootSimulator();
    NetBootSimulator(const NetBootSimulator&) = delete;
    NetBootSimulator& operator=(const NetBootSimulator&) = delete;

    // Listens on address:port (port 0: any free one) over link; UDP also listens on
    // applicationPort (0: any free one) for the "go to boot" command. Throws std::runtime_error.
    void Start(Link link, const std::string& address, std::uint16_t port = 0,
               std::uint16_t applicationPort = 0);
    void Stop();
    // The boot port and the application port listened on.
    std::uint16_t Port() const { return port_; }
    std::uint16_t ApplicationPort() const { return applicationPort_; }

    // The first word at the protection address (most significant byte first).
    void SetProtectionWord(std::uint32_t word);
    // A reply fault of the serial simulator: Silence, WrongChecksum, GarbledAck, TrailingChars,
    // CorruptReadBack, LateTail and EmptyBlock apply here.
    void InjectFault(const FaultPlan& plan);
    // Loses this share (0 to 1) of datagrams, requests and replies alike (UDP).
    void SetLoss(double share, std::uint32_t seed = 1);
    // Before every nth reply, a stale reply with wrong data: over UDP the answer to the previous
    // request, over TCP a data reply with wrong data and checksum in the same write as the real
    // one.
    void SetStaleEvery(int n);
    // Closes the TCP connection instead of answering the frame after skip more frames, times
    // times (each time on a new connection).
    void DropConnection(int skip, int times = 1);
    // Answers nothing at all (the connection is still accepted).
    void SetSilent(bool silent);
    // Time the device takes for each request before it replies.
    void SetServiceTime(std::chrono::microseconds perRequest);
    // Application mode: after 0A the device runs its application and its boot port falls
    // silent; 09 on the application port starts the boot loader again after bootDelay. Without
    // it the boot loader answers after 0A as before.
    void SetApplicationMode(std::chrono::milliseconds bootDelay);
    // In application mode: runs the application now (the boot port silent), or the boot loader.
    void SetRunningApplication(bool running);
    bool RunningApplication() const;

    std::vector<std::uint8_t> Memory(std::uint32_t address, std::uint32_t size) const;
    void SetMemory(std::uint32_t address, std::span<const std::uint8_t> bytes);
    // Frames received on the boot port (without the carriage return), oldest first.
    std::vector<std::string> Frames() const;
    // Called on the simulator's thread with each frame received, before it is answered; set
    // before Start.
    void SetFrameHook(std::function<void(const std::string& frame)> hook) {
        frameHook_ = std::move(hook);
    }
    // Frames received on the application port.
    std::vector<std::string> ApplicationFrames() const;
    // TCP connections accepted so far.
    int Connections() const;
    // Datagrams lost on purpose so far.
    int LostDatagrams() const;
    // Sum of the service times spent so far.
    std::chrono::microseconds ServiceTimeSpent() const;

private:
    void run();
    void serveTcp();
    void handleStream(const char* data, std::size_t size);
    void handleDatagram(const char* data, std::size_t size, const void* from, unsigned fromLength);
    std::string answer(const std::string& frame, bool& drop);
    std::string answerRead(std::uint32_t address, const std::optional<FaultPlan>& fault);
    std::string answerWrite(const std::string& frame, std::uint32_t address,
                            const std::optional<FaultPlan>& fault);
    std::optional<FaultPlan> faultFor(bool isRead);
    bool lose();
    void serviceDelay();
    void sendStream(const std::string& text);
    void closeClient();
    void goToBootLater(const std::string& frame);
    bool applicationRunning();

    MemoryMap map_;
    Link link_ = Link::Tcp;
    int listenFd_ = -1;
    int clientFd_ = -1;
    int udpFd_ = -1;
    int appFd_ = -1;
    int stopFd_ = -1;
    std::uint16_t port_ = 0;
    std::uint16_t applicationPort_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::uint8_t> memory_;
    std::vector<std::string> frames_;
    std::function<void(const std::string&)> frameHook_;
    std::vector<std::string> appFrames_;
    std::deque<FaultPlan> faults_;
    std::string pending_;
    std::string previousFrame_;
    std::mt19937 random_{1};
    double loss_ = 0;
    int staleEvery_ = 0;
    int replies_ = 0;
    int dropSkip_ = -1;
    int dropTimes_ = 0;
    bool silent_ = false;
    std::chrono::microseconds serviceTime_{0};
    std::chrono::microseconds serviceSpent_{0};
    int connections_ = 0;
    int lost_ = 0;
    bool applicationMode_ = false;
    bool inApplication_ = false;
    std::chrono::milliseconds bootDelay_{0};
    std::optional<std::chrono::steady_clock::time_point> bootAt_;
};

} // namespace BootSim
