#pragma once
// Boot-protocol worker: a thread that owns the link to the boot loader (serial port, TCP or UDP,
// see Transport.h) and runs one request at a time. Frames are built and replies judged here, the
// same for every link.

#include "BootFrames.h"
#include "Hardware.h"
#include "InputFile.h"
#include "StopRequest.h"
#include "Transport.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace SerUpdate {

// The request the worker is running; Idle when it has finished.
enum class TRequest : std::uint32_t {
    Idle,
    ReadToFile,
    WriteFromFile,
    ProtectionRead,
    Erase,           // command 04 for a number of blocks
    CheckWord,       // an image's CRC-32 and length (command 0B)
    GoToApplication, // command 0A; a missing acknowledgement is no failure
    GoToBoot,        // command 09 to the application's port, no reply
};

// Results of the start operations.
inline constexpr int kStarted = 1;
inline constexpr int kNotIdle = -1;
inline constexpr int kFileError = -2;
inline constexpr int kTooLarge = -3;

// Time limits of the replies and the bound on repeating one block.
struct TReplyLimits {
    // Silence after which an acknowledgement has failed.
    std::chrono::milliseconds AckSilence{11000};
    // Quiet time that ends an acknowledgement whose "O.K." part is not yet in.
    std::chrono::milliseconds AckGap{10};
    // Longest wait for a complete data reply.
    std::chrono::milliseconds DataReply{500};
    // Pause before a failed read block is asked for again.
    std::chrono::milliseconds RetryPause{10};
    // Exchanges of one block before the request ends as failed.
    int MaxTries = 10;
    // Longest wait for the acknowledgement of an erase.
    std::chrono::milliseconds EraseReply{5000};
};

// The worker. Start operations run on the caller's thread while Request is Idle; the progress
// fields are atomics the caller may read at any time.
class Tarm_SER {
public:
    // A worker for portName (not started); "\\.\COMn" names map below deviceFolder.
    explicit Tarm_SER(std::string portName, TReplyLimits limits = {},
                      std::string deviceFolder = "/dev");
    // A worker on another link (not started).
    Tarm_SER(std::unique_ptr<TTransport> transport, TReplyLimits limits);
    // Stops the thread after the current step and closes the port.
    ~Tarm_SER();
    Tarm_SER(const Tarm_SER&) = delete;
    Tarm_SER& operator=(const Tarm_SER&) = delete;

    // Starts the thread: it opens the port, then serves requests.
    void Start();
    // Reads the protection word; 1, or -1 when not idle.
    int StartProtectionRead();
    // Reads the protection word in the block at address; 1, or -1 when not idle.
    int StartProtectionRead(std::uint32_t address);
    // Erases blocks 128-byte blocks from address (command 04); 1, or -1 when not idle.
    int StartErase(std::uint32_t address, std::uint32_t blocks);
    // Writes an image's check word at address with command: its CRC-32 and its length, each 4
    // bytes, most significant first; 1, or -1 when not idle.
    int StartCheckWord(std::uint8_t command, std::uint32_t address, std::uint32_t crc,
                       std::uint32_t length);
    // Leaves the boot loader for the application (command 0A); 1, or -1 when not idle. It never
    // fails: the device may have left before its acknowledgement.
    int StartGoToApplication();
    // Asks the application listening on port to start the boot loader (command 09, no reply);
    // 1, or -1 when not idle. Fails where the link has no other port.
    int StartGoToBoot(std::uint16_t port);
    // Reads length bytes of area (0: all of it) into FileName, which it creates, never through a
    // link; 1, -1 not idle, -2 file not created (a file or link of that name exists), -3 length
    // beyond the area.
    int StartReadToFile(TMemoryArea area, std::uint32_t length);
    // Reads length bytes of area (0: all of it) into memory, for ReadBack; 1, -1 not idle, -3
    // length beyond the area.
    int StartReadToMemory(TMemoryArea area, std::uint32_t length);
    // The blocks the last read into memory received; read it while idle.
    const std::vector<std::uint8_t>& ReadBack() const { return readBack_; }
    // Writes FileName into area and gives its size; 1, -1 not idle, -2 file not opened or not a
    // regular file, -3 file larger than the area (nothing written).
    int StartWriteFromFile(TMemoryArea area, std::uint32_t& size);
    // Writes bytes into area; 1, -1 not idle, -3 more bytes than the area holds.
    int StartWriteBytes(TMemoryArea area, std::vector<std::uint8_t> bytes);
    // Waits until the worker is idle; false when timeout passed first.
    bool WaitUntilIdle(std::chrono::milliseconds timeout);
    // CPU time the worker thread has used so far.
    std::chrono::nanoseconds WorkerCpuTime() const;
    // Ends the running request, and any later one, as failed once the block in flight has had
    // its answer; the port stays open. For a run that is called off.
    void Abort() { abort_ = true; }
    // The same once *stop turns true (null: never); set before Start.
    void SetStop(TStopFlag stop) { stop_ = stop; }

    // Device name of the port; set before Start.
    std::string PortName;
    // Path of the file the next read or write request uses.
    std::string FileName;
    // Memory selector written into every frame.
    std::uint8_t MemorySelect = 0;
    // The selector each start operation puts into MemorySelect (0 unless a job names another).
    std::uint8_t MemoryType = 0;

    // The request being run.
    std::atomic<TRequest> Request{TRequest::Idle};
    // 1 when the port was opened, 0 when opening failed (or not yet tried).
    std::atomic<std::int32_t> PortOpen{0};
    // Address range and next block of the running request.
    std::atomic<std::uint32_t> AreaStart{0};
    std::atomic<std::uint32_t> AreaEnd{0};
    std::atomic<std::uint32_t> Address{0};
    // Word read at the protection address; all ones while the read is pending.
    std::atomic<std::uint32_t> ProtectionWord{0};
    // True when the last request ended because a block kept failing (or the file failed).
    std::atomic<bool> Failed{false};
    // Blocks repeated within the last request (each try after a block's first).
    std::atomic<std::int32_t> Retries{0};
    // Why the port did not open (empty when it did).
    std::string PortError() const;
    // The system's error code of the failed open (0 when it opened or was not tried).
    int PortErrorCode() const;
    // Why the link did not open (None when it did or was not tried).
    TLinkFault PortFault() const;

private:
    void run(std::stop_token stop);
    void OpenPort();
    void runRequest(TRequest request, const std::stop_token& stop);
    bool protectionStep();
    bool readStep();
    bool writeStep();
    bool eraseStep();
    bool checkWordStep();
    bool goToApplicationStep();
    bool goToBootStep();
    bool retryOrFail(bool ok);
    void pauseBeforeRepeat();
    int startSimple(TRequest request, std::uint32_t address);
    void finish(bool failed);
    bool beginRequest(TMemoryArea area);
    int beginRead(TMemoryArea area, std::uint32_t length);
    void post(TRequest request);

    void SendCommand(std::string_view command, std::uint32_t address, int length);
    void SendBlock(std::string_view command, std::uint32_t address, int length);
    bool ReceiveAck(TReplyKind kind = TReplyKind::Acknowledgement);
    bool ReceiveBlock();
    bool exchangeRead();
    bool exchangeWrite();
    void sendFrame(const std::string& frame);
    int takeQueued(std::string& reply, int limit);

    std::string deviceFolder_;
    TReplyLimits limits_;
    std::unique_ptr<TTransport> transport_;
    std::string portError_;
    int portErrorCode_ = 0;
    TLinkFault portFault_ = TLinkFault::None;
    // Parameters of the erase, check-word and go-to requests.
    std::uint32_t eraseBlocks_ = 0;
    std::uint8_t checkCommand_ = 0;
    std::array<std::uint8_t, 8> checkWord_{};
    std::uint16_t applicationPort_ = 0;
    TFilePtr file_;                       // the file a read goes to; none: readBack_
    std::vector<std::uint8_t> readBack_;  // what a read into memory received
    std::vector<std::uint8_t> writeData_; // what a write sends
    std::size_t writeAt_ = 0;             // the next byte of writeData_ to send
    TBlock Block;
    bool Resend = false;
    int tries_ = 0;
    std::atomic<bool> abort_{false};
    TStopFlag stop_ = nullptr;
    std::atomic<clockid_t> cpuClock_{-1};
    mutable std::mutex mutex_;
    std::condition_variable_any requestCv_;
    std::condition_variable idleCv_;
    std::jthread thread_;
};

} // namespace SerUpdate
