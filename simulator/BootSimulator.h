#pragma once
// A simulated boot loader of the converter on a pseudo-terminal, for tests and benchmarks: it
// answers read and write frames from a memory image, paces its replies like a serial line when
// asked, and injects faults. Its frames are those of protocol/BootFrames.h.

#include "BootFrames.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace BootSim {

// Faults the simulator can inject into its replies.
enum class Fault {
    Silence,         // no reply at all (a write is not stored)
    WrongChecksum,   // data reply whose XOR digits are wrong
    LowerCaseHex,    // data reply in small hex letters
    SplitAck,        // acknowledgement sent in two pieces, Pause apart
    GarbledAck,      // acknowledgement without "O.K." at characters 4 to 7
    TrailingChars,   // reply followed by extra characters
    Vanish,          // the device disappears (pty master closed) instead of replying
    CorruptReadBack, // data reply with one byte changed and a matching checksum
    LateTail,        // reply, then after Pause a CR LF (after the updater has sent its next frame)
    AckText,         // the write is stored and answered with Text instead of the acknowledgement
    EmptyBlock,      // data reply of full length without data: "0", then "G"s, then XOR "00"
};

// One planned fault: after Skip frames it applies to, it hits the next Times of them.
struct FaultPlan {
    Fault Kind;
    int Skip = 0;
    int Times = 1;
    std::chrono::milliseconds Pause{3};
    std::string Text{};
};

// A data reply of full length that decodes to no byte at all, with a matching XOR.
inline std::string emptyBlockReply() {
    return "0" + std::string(255, 'G') + "00";
}

// Size of the simulated device memory.
inline constexpr std::uint32_t kMemorySize = 0x040000;
// Address of the protection word.
inline constexpr std::uint32_t kProtectionAddress = 0x03F000;
// Acknowledgement of a stored block: characters 4 to 7 are "O.K.".
inline constexpr std::string_view kAck = SerUpdate::kAcknowledgementReply;

// The simulator. Start opens the pty pair and the thread; the destructor stops both.
class BootSimulator {
public:
    BootSimulator();
    ~BootSimulator();
    BootSimulator(const BootSimulator&) = delete;
    BootSimulator& operator=(const BootSimulator&) = delete;

    // Opens the pty pair and starts answering; throws std::runtime_error on failure.
    void Start();
    // Stops the thread and closes the pty.
    void Stop();
    // Path of the pty slave, the simulated serial port.
    std::string SlavePath() const { return slavePath_; }

    // Paces replies like a line at bitsPerSecond, 10 bits per character (0: no pacing).
    void SetPacing(int bitsPerSecond);
    // Sets the first word at the protection address (most significant byte first).
    void SetProtectionWord(std::uint32_t word);
    // Queues a fault.
    void InjectFault(const FaultPlan& plan);
    // Closes the pty master now: the device is gone.
    void Vanish();
    // Clears the terminal's exclusive mode (TIOCEXCL) when the program that set it has ended
    // without clearing it, even one killed outright: the mode is set, yet no one holds the
    // terminal's flock, which an updater takes before it sets the mode and keeps while it runs.
    // The terminal is then usable by the next run. True when it cleared the mode.
    bool ReleaseAbandonedExclusive();

    // Copy of size bytes of memory from address.
    std::vector<std::uint8_t> Memory(std::uint32_t address, std::uint32_t size) const;
    // Overwrites memory from address.
    void SetMemory(std::uint32_t address, std::span<const std::uint8_t> bytes);
    // Frames received so far (without the carriage return), oldest first.
    std::vector<std::string> Frames() const;
    // Called on the simulator's thread with each frame received, before it is answered; set
    // before Start.
    void SetFrameHook(std::function<void(const std::string& frame)> hook) {
        frameHook_ = std::move(hook);
    }
    // The unit starts its boot loader when a program takes the terminal (sets its exclusive
    // mode, as an updater does once it has opened the port) and listens `bootTime` after that:
    // frames before then go unanswered.
    void SetBootTime(std::chrono::milliseconds bootTime);
    // Frames that came before the boot loader listened (SetBootTime).
    int UnheardFrames() const;
    // Number of frames received so far.
    std::size_t FrameCount() const;
    // Frames whose write was refused because of a wrong XOR.
    int ChecksumErrors() const;

private:
    struct Reply {
        Reply() = default;
        Reply(std::string text, std::string tail = {}, std::chrono::milliseconds pause = {})
            : Text(std::move(text)), Tail(std::move(tail)), Pause(pause) {}
        // A reply that makes the device vanish instead of answering.
        static Reply vanish() {
            Reply r;
            r.Vanish = true;
            return r;
        }
        std::string Text;
        std::string Tail; // sent after Pause when the reply is split
        std::chrono::milliseconds Pause{0};
        bool Vanish = false;
    };
    void run();
    void handleInput(const char* data, std::size_t size, std::chrono::steady_clock::time_point at);
    Reply answer(const std::string& frame);
    Reply answerRead(std::uint32_t address);
    Reply answerWrite(const std::string& frame, std::uint32_t address);
    std::optional<FaultPlan> faultFor(bool isRead);
    void send(const Reply& reply, std::chrono::steady_clock::time_point lineFree);
    void pacedWrite(std::string_view text, std::chrono::steady_clock::time_point start);
    void closeMaster();
    void bootWhenTaken();
    bool listening(std::chrono::steady_clock::time_point at);

    int masterFd_ = -1;
    int slaveFd_ = -1;
    int stopFd_ = -1;
    int wakeFd_ = -1; // wakes the thread to carry out a request
    std::atomic<bool> vanishRequested_{false};
    std::string slavePath_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::uint8_t> memory_;
    std::vector<std::string> frames_;
    std::function<void(const std::string&)> frameHook_;
    std::deque<FaultPlan> faults_;
    std::string pending_;
    std::chrono::steady_clock::time_point frameStart_;
    int bitsPerSecond_ = 0;
    int checksumErrors_ = 0;
    std::optional<std::chrono::milliseconds> bootTime_;
    std::optional<std::chrono::steady_clock::time_point> listensFrom_;
    int unheardFrames_ = 0;
};

} // namespace BootSim
