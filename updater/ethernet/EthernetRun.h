#pragma once
// The run of an Ethernet job: every operation in order (go to the boot loader, protection check,
// erase, write, read back, check word, start of the application), with one status per operation,
// the progress of the running step and the outcome as exit code, result line and log record. It
// runs on a thread of its own and reaches the device through TJobDevice, so that a window and a
// console both only look at its state. Standard C++ only.

#include "EthernetJob.h"
#include "StopRequest.h"
#include "UpdateSequence.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace SerUpdate {

// How one exchange with the device ended.
enum class TStepResult {
    Ok,
    NoAnswer,        // nothing came back after all tries
    Refused,         // answers came, but not the acknowledgement, after all tries
    AddressUnusable, // this machine cannot send to the address
};

// An image to write: the file's bytes where they go.
struct TImage {
    std::string File;
    std::vector<std::uint8_t> Bytes;
    std::uint8_t MemorySelect = 0;
    std::uint32_t Start = 0;
};

// Bytes done of the running step; called from the run's thread.
using TProgressReport = std::function<void(std::uint64_t done)>;

// The device at one address and port, as the run needs it. Each call returns when its exchange
// has ended.
class TJobDevice {
public:
    virtual ~TJobDevice() = default;
    // Command 09 to the application at applicationPort: leave it for the boot loader.
    virtual TStepResult GoToBoot(std::uint16_t applicationPort) = 0;
    // Command 0A: leave the boot loader for the application. A missing acknowledgement is no
    // failure (the device may have left already).
    virtual TStepResult GoToApp() = 0;
    // The protection word: the first four bytes of the block at address, most significant first.
    virtual TStepResult ReadProtection(std::uint8_t memorySelect, std::uint32_t address,
                                       std::uint32_t& word) = 0;
    // Command 04: erases `blocks` blocks from start (allow 5 s).
    virtual TStepResult Erase(std::uint8_t memorySelect, std::uint32_t start,
                              std::uint32_t blocks) = 0;
    // Writes the image block by block, the last one padded with zeros.
    virtual TStepResult Write(const TImage& image, const TProgressReport& progress) = 0;
    // Reads `size` bytes back from the image's start into bytes.
    virtual TStepResult Read(const TImage& image, std::uint32_t size,
                             std::vector<std::uint8_t>& bytes, const TProgressReport& progress) = 0;
    // Writes the check word (CRC-32 and length) with `command` at address.
    virtual TStepResult WriteCheckWord(std::uint8_t memorySelect, std::uint32_t address,
                                       std::uint8_t command, std::uint32_t crc,
                                       std::uint32_t length) = 0;
    // Ends the exchange running, and any later one, as failed once *stop turns true and the
    // block in flight has had its answer.
    virtual void SetStop(TStopFlag) {}
    // True once any reply came from the device.
    virtual bool Answered() const = 0;
    // Blocks repeated in the last step.
    virtual int Retries() const = 0;
};

// Makes the device for an address and port; null, with a reason, when this machine cannot use
// the address at all.
using TJobDeviceFactory = std::function<std::unique_ptr<TJobDevice>(
    const TIpv4Address& address, std::uint16_t port, std::string& error)>;

// What an operation's status line shows.
enum class TOperationStatus {
    Waiting,
    Checking, // going to the boot loader, reading the protection word
    Erasing,
    Writing,
    ReadingBack,
    WritingCheckWord,
    Done,
    Skipped, // an earlier operation failed
    NoAnswer,
    AddressUnusable,
    Protected,
    FileMissing,
    FileUnusable, // empty or larger than its area
    Error,        // a refused block after all tries, or the device lost
    ReadBackDiffers,
};

// Text and colour of an operation's status line.
TStatusLook operationLook(TBankType bank, TOperationStatus status);
// The label before an operation's status: "FIRMWARE :" or "CONFIGURATION :".
std::string operationLabel(TBankType bank);
// "firmware" or "config", as the result line names a stage.
const char* stageWord(TBankType bank);
// The short reason of an exit code in the result line: the flasher's, with the Ethernet
// updater's own words for 3 and 8.
std::string ethernetExitReason(int code);

// What one operation did, for the log.
struct TOperationRecord {
    TBankType Bank = TBankType::Firmware;
    std::string File;
    std::uint64_t Size = 0;
    bool ReadBack = false;
    TOperationStatus Status = TOperationStatus::Waiting;
    int WriteRetries = 0;
    int ReadRetries = 0;
    // SHA-256 of the bytes read from File and sent (empty when none were read).
    std::string Sha256{};
};

// A copy of the run's state for a view.
struct TRunState {
    std::vector<TOperationStatus> Statuses;
    // The operation running and the bytes done of its running step.
    std::size_t Current = 0;
    bool ReadingBack = false;
    std::uint64_t Done = 0;
    std::uint64_t Total = 0;
    bool Finished = false;
};

// Time limits of the run that tests shorten.
struct TRunLimits {
    // How long the boot loader is waited for after command 09.
    std::chrono::milliseconds BootWait{5000};
};

// One run of a job.
class TEthernetRun {
public:
    TEthernetRun(TEthernetJob job, TJobDeviceFactory factory, TRunLimits limits = {});
    // Waits for the run's thread.
    ~TEthernetRun();
    TEthernetRun(const TEthernetRun&) = delete;
    TEthernetRun& operator=(const TEthernetRun&) = delete;

    // Starts the run on its own thread.
    void Start();
    // Runs on the caller's thread; returns when it has ended.
    void Run();
    // Calls the run off once *stop turns true: the block in flight is answered, the rest of the
    // job is not sent, and the outcome says "interrupted" (exit code 13).
    void SetStop(TStopFlag stop) { stop_ = stop; }
    // Ends a run that has not started, with nothing sent: "cancelled", or "interrupted" when
    // bySignal.
    void Call_Off(bool bySignal);
    // Waits until the run has ended; false when timeout passed first.
    bool WaitUntilFinished(std::chrono::milliseconds timeout);

    const TEthernetJob& Job() const { return job_; }
    // The state now, for a view.
    TRunState State() const;
    // Progress of the running step, 0 to 100.
    int Progress_Percent() const;
    // How the run ended; valid once finished.
    const TOutcome& Outcome() const { return outcome_; }
    const std::vector<TOperationRecord>& Records() const { return records_; }
    // Where operation index reached its device, "a.b.c.d:port"; empty when it did not get so
    // far. An operation's Ope_IP_Address may be another than the job's device.
    const std::string& UsedAt(std::size_t index) const { return usedAt_[index]; }

private:
    bool prepare(std::vector<TImage>& images);
    bool runOperation(std::size_t index, const TImage& image);
    bool reachDevice(std::size_t index);
    bool checkProtection(std::size_t index);
    bool writeImage(std::size_t index, const TImage& image);
    bool readBack(std::size_t index, const TImage& image);
    bool fail(std::size_t index, TOperationStatus status, int code, std::string message);
    bool failIfStopped(std::size_t index);
    bool failStep(std::size_t index, TStepResult result, const char* what);
    void setStatus(std::size_t index, TOperationStatus status);
    void beginStep(bool readingBack, std::uint64_t total);

    TEthernetJob job_;
    TJobDeviceFactory factory_;
    TRunLimits limits_;
    TStopFlag stop_ = nullptr;
    std::unique_ptr<TJobDevice> device_;
    TIpv4Address deviceAddress_{};
    std::uint16_t devicePort_ = 0;
    std::vector<TOperationRecord> records_;
    TOutcome outcome_;
    std::uint32_t protectionWord_ = 0;
    bool protectionRead_ = false;
    // The address and port each operation reached its device at, "a.b.c.d:port" (empty for
    // those that did not get so far).
    std::vector<std::string> usedAt_;

    mutable std::mutex mutex_;
    std::condition_variable finishedCv_;
    std::vector<TOperationStatus> statuses_;
    std::size_t current_ = 0;
    bool readingBack_ = false;
    std::atomic<std::uint64_t> done_{0};
    std::uint64_t total_ = 0;
    bool finished_ = false;
    std::thread thread_;
};

// The device's address and boot port.
std::string ethernetPortKey(const TEthernetJob& job);
// The result line's port=: the address and port each operation used, in order and each once
// ("a.b.c.d:port[,…]"), or the job's device when no operation reached one.
std::string ethernetPortKey(const TEthernetRun& run);
// The reason= of the run's result line: its outcome's own ("cancelled"), or that of its code.
std::string ethernetOutcomeReason(const TOutcome& outcome);
// The line printed on stdout at the end: "result=ok firmware=ok config=ok verify=ok" or
// "result=error stage=<init|firmware|config> code=<N> reason=<text>".
std::string ethernetResultLine(const TEthernetRun& run);
// The same for a run that never began: the job file or the log file is unusable.
std::string ethernetInitFailureLine(int code);
// The record appended to the log file for a run of jobFile that began at start.
std::string ethernetLogRecord(const TEthernetRun& run, const std::string& jobFile,
                              const TLocalTime& start);

} // namespace SerUpdate
