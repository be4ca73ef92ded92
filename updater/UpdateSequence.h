#pragma once
// The updater's automatic sequence: protection check, firmware stage, configuration stage, as a
// job of the one runner, shown through a small view interface (the INIT, FIRMWARE and PROJECT
// labels), so that it runs with or without a window. Standard C++ only.

#include "CommandLine.h"
#include "Report.h"
#include "Runner.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace SerUpdate {

// Status of the INIT label.
enum class TInitStatus { Waiting, PortReady, NoPort, Protected };
// Status of the FIRMWARE and PROJECT labels.
enum class TStageStatus {
    NotRequested,
    Waiting,
    Done,
    Writing,
    ReadingBack,
    Error, // did not start, refused before sending, or its blocks kept failing
    ReadBackDiffers,
    FileMissing, // missing, unreadable or not a regular file
    Protected,
};
// Which stage label a text is for.
enum class TStage { Firmware, Project };

// Text and colour of the INIT label.
TStatusLook initLook(TInitStatus status);
// Text and colour of a stage label.
TStatusLook stageLook(TStage stage, TStageStatus status);

// What the sequence needs from its window.
class TUpdateView {
public:
    virtual ~TUpdateView() = default;
    // Shows the three statuses and lets them repaint.
    virtual void Show_Status(TInitStatus init, TStageStatus firmware, TStageStatus project) = 0;
    // Sets the progress bar (0 to 100).
    virtual void Show_Progress(int percent) = 0;
    // Switches the progress timer on or off; while on, the view shows Progress_Percent.
    virtual void Set_Progress_Timer(bool on) = 0;
    // Processes pending window messages (about every 10 ms while a step runs).
    virtual void Process_Messages() = 0;
};

// Fixed pauses of the sequence: after the port opens, and between its steps.
struct TSequenceTiming {
    std::chrono::milliseconds StartPause{1200};
    std::chrono::milliseconds StagePause{500};
};

// The port in one word for a result line: the serial device opened (the COM name on Windows), or
// address:port for a network link, which is used as given.
std::string resultPortKey(const std::string& port, const std::string& deviceFolder, bool network);

// The line that sums a finished run up, in colours readable on a grey window: "Update complete"
// in dark green, or "Update failed: " and the reason of its exit code in dark red, followed by
// " at " and the first differing address when the read-back differed.
// An updater with its own words for an exit code passes them as reason.
TStatusLook summaryLook(const TOutcome& outcome, const std::string& reason = {});

// The sequence's job: the firmware, then the bank list, as args ask; the first of them checks the
// protection. firmware and bank, when given, are the bytes to send (read once by a caller that
// updates many units); the files then only name them.
TJob updateJob(const TUpdateArgs& args, TSequenceTiming timing, std::chrono::milliseconds wait,
               const std::vector<std::uint8_t>* firmware = nullptr,
               const std::vector<std::uint8_t>* bank = nullptr);

// What the running step of a run does, as a progress line names it: "checking" until the device
// is reached, then "firmware" or "config", with " verify" while reading back.
std::string stepWord(const TRunState& state);

// The automatic sequence as a job of up to two operations (the firmware, then the bank list, the
// first one checking the protection), run by the one runner on the caller's thread; runs once
// with Auto_Update.
class TUpdateSequence {
public:
    // A sequence for args that reports to view; "\\.\COMn" names map below deviceFolder.
    TUpdateSequence(TUpdateArgs args, TUpdateView& view, TSequenceTiming timing = {},
                    TReplyLimits limits = {}, std::string deviceFolder = "/dev");
    ~TUpdateSequence();

    // Keeps opening the port and reading the protection word for up to wait until the device
    // answers (0: one try).
    void SetWait(std::chrono::milliseconds wait) { wait_ = wait; }
    // Reaches the device through the links this makes (one for each worker) instead of the
    // serial port named in the arguments.
    void SetTransportFactory(TTransportFactory factory) { makeTransport_ = std::move(factory); }
    // Calls the run off once *stop turns true: the block in flight is answered, the request
    // ends as failed and the outcome says "interrupted".
    void SetStop(TStopFlag stop) { stop_ = stop; }

    // Runs the whole sequence; returns when it has ended (the worker stays until destruction).
    void Auto_Update();
    // Ends the sequence before Auto_Update ran, with nothing sent: exit code 13, reason
    // "cancelled", or "interrupted" when bySignal.
    void Call_Off(bool bySignal);
    // True once Auto_Update has run or the sequence was called off.
    bool Ended() const { return ended_; }
    // Progress of the running request, 0 to 100 (0 without a worker or an empty range).
    int Progress_Percent() const;
    // The runner's state (its first state before the run).
    TRunState State() const { return runner_ ? runner_->State() : TRunState{}; }
    // True while Auto_Update runs.
    bool Running() const { return running_; }
    // Last statuses shown.
    TInitStatus Init() const { return init_; }
    TStageStatus Firmware() const { return firmware_; }
    TStageStatus Project() const { return project_; }
    // True when the last protection check passed.
    bool Protection_OK() const { return init_ == TInitStatus::PortReady; }
    // How the run ended.
    const TOutcome& Outcome() const { return outcome_; }
    // What each requested stage did, and what one stage did (null when it was not requested).
    std::span<const TOperationRecord> Records() const;
    const TOperationRecord* Record(TStage stage) const;
    // The port as the user knows it: "COM40 (/dev/ttyUSB7)", a device path or address:port.
    std::string PortShown() const;
    // The port in one word for the result line: the device opened, or address:port.
    std::string PortKey() const;
    // True when the run reaches the device over the network rather than a serial port.
    bool Network() const { return bool(makeTransport_); }

private:
    std::unique_ptr<TRunner> runner() const;
    std::optional<std::size_t> operationOf(TStage stage) const;
    TStageStatus statusOf(TStage stage, const TRunState& state) const;
    void tick();
    void show(bool always = false);

    TUpdateArgs args_;
    TUpdateView& view_;
    TSequenceTiming timing_;
    TReplyLimits limits_;
    std::string deviceFolder_;
    std::chrono::milliseconds wait_{0};
    TTransportFactory makeTransport_;
    TStopFlag stop_ = nullptr;
    std::unique_ptr<TRunner> runner_;
    bool running_ = false;
    bool ended_ = false;
    TInitStatus init_ = TInitStatus::Waiting;
    TStageStatus firmware_ = TStageStatus::Waiting;
    TStageStatus project_ = TStageStatus::Waiting;
    TOutcome outcome_;
};

} // namespace SerUpdate
