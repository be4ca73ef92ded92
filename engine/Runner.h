#pragma once
// The one runner of jobs: every operation in order (reach the device, check its protection,
// erase, write, read back and compare, write the check word, start the application; or read an
// area, or compare one), with one record per operation, the progress of the running step and the
// outcome. It runs on a thread of its own or on the caller's, and reaches the device through
// TJobDevice. Every updater, the station and the fleet run their jobs here. Standard C++ only.

#include "Job.h"
#include "JobDevice.h"
#include "Report.h"
#include "StopRequest.h"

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

// How far the run got with its device.
enum class TContact { Waiting, Reached, NotReached, Protected };

// A copy of the run's state for a view.
struct TRunState {
    std::vector<TOperationStatus> Statuses;
    // The operation running, its area, and the bytes done of its running step.
    std::size_t Current = 0;
    TBankType Bank = TBankType::Firmware;
    bool ReadingBack = false;
    std::uint64_t Done = 0;
    std::uint64_t Total = 0;
    bool Finished = false;
    TContact Contact = TContact::Waiting;
};

class TRunner {
public:
    // reachFailsInit: a device not reached, or protected, fails the run's init stage rather than
    // the operation's own (the serial and reading runs' words).
    TRunner(TJob job, TJobDeviceFactory factory, bool reachFailsInit = false);
    // Waits for the run's thread.
    ~TRunner();
    TRunner(const TRunner&) = delete;
    TRunner& operator=(const TRunner&) = delete;

    // Starts the run on its own thread.
    void Start();
    // Runs on the caller's thread; returns when it has ended.
    void Run();
    // Calls the run off once *stop turns true: the block in flight is answered, the rest of the
    // job is not sent, and the outcome says "interrupted" (exit code 13).
    void SetStop(TStopFlag stop) { stop_ = stop; }
    // Called on the run's thread as each transfer (a write, a read-back, a read) begins (true)
    // and once it has ended (false), while its progress still stands.
    void SetStepWatch(std::function<void(bool running)> watch) { stepWatch_ = std::move(watch); }
    // Called on the run's thread about every 10 ms while an exchange runs (a window on the same
    // thread processes its messages there, a console prints its progress).
    void SetTick(std::function<void()> tick) { tick_ = std::move(tick); }
    // Ends a run that has not started, with nothing sent: "cancelled", or "interrupted" when
    // bySignal.
    void Call_Off(bool bySignal);
    // Waits until the run has ended; false when timeout passed first.
    bool WaitUntilFinished(std::chrono::milliseconds timeout);

    const TJob& Job() const { return job_; }
    // The state now, for a view.
    TRunState State() const;
    // Progress of the running step, 0 to 100.
    int Progress_Percent() const;
    // How the run ended; valid once finished.
    const TOutcome& Outcome() const { return outcome_; }
    const std::vector<TOperationRecord>& Records() const { return records_; }
    // Where operation index reached its device, "a.b.c.d:port" or the serial port; empty when it
    // did not get so far.
    const std::string& UsedAt(std::size_t index) const { return usedAt_[index]; }
    // The retries of every step of every operation.
    int Retries() const;

private:
    bool prepare();
    bool runOperation(std::size_t index);
    bool reachDevice(std::size_t index);
    bool readProtection(std::size_t index, std::chrono::milliseconds wait,
                        std::chrono::milliseconds pause, const char* what);
    bool checkProtection(std::size_t index);
    bool writeImage(std::size_t index, const TImage& image);
    bool readBack(std::size_t index, const TImage& image, bool written);
    bool readArea(std::size_t index, const TImage& image);
    TStepResult read(std::size_t index, TOperationStatus status, const TImage& image,
                     std::uint32_t size, std::vector<std::uint8_t>& bytes);
    bool writeCheckWord(std::size_t index, const TImage& image);
    bool fail(std::size_t index, TOperationStatus status, TCause cause, std::string message);
    bool failIfStopped(std::size_t index);
    bool failStep(std::size_t index, TStepResult result, const std::string& what);
    void setStatus(std::size_t index, TOperationStatus status);
    void beginStep(bool readingBack, std::uint64_t total);
    void endStep();
    void pause(std::chrono::milliseconds duration) const;
    std::string where() const;
    TImage imageOf(std::size_t index) const;

    TJob job_;
    TJobDeviceFactory factory_;
    bool reachFailsInit_;
    TStopFlag stop_ = nullptr;
    std::function<void(bool)> stepWatch_;
    std::function<void()> tick_;
    std::unique_ptr<TJobDevice> device_;
    TIpv4Address deviceAddress_{};
    std::uint16_t devicePort_ = 0;
    std::vector<TOperationRecord> records_;
    TOutcome outcome_;
    std::uint32_t protectionWord_ = 0;
    bool protectionRead_ = false;
    std::vector<std::string> usedAt_;

    mutable std::mutex mutex_;
    std::condition_variable finishedCv_;
    std::vector<TOperationStatus> statuses_;
    std::size_t current_ = 0;
    bool readingBack_ = false;
    std::atomic<std::uint64_t> done_{0};
    std::uint64_t total_ = 0;
    bool finished_ = false;
    TContact contact_ = TContact::Waiting;
    std::thread thread_;
};

} // namespace SerUpdate
