#pragma once
// The updater's automatic sequence: protection check, firmware stage, configuration stage. It
// drives the worker and reports through a small view interface, so it runs without a window.
// Standard C++ only.

#include "CommandLine.h"
#include "arm_usb.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace SerUpdate {

// Protection word the device carries when it may be updated (besides 0).
inline constexpr std::uint32_t kDeviceProtectionMarker = 0x52816A5A;
// True when a protection word lets the device be written or read: 0, or one of accepted.
bool protectionPasses(std::uint32_t word, std::span<const std::uint32_t> accepted);
// "the device is protected (protection word 0x…); " and what was not done, e.g. "nothing was
// written".
std::string protectedMessage(std::uint32_t word, const std::string& notDone);

// Makes the link a worker talks through.
using TTransportFactory = std::function<std::unique_ptr<TTransport>()>;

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

// The colours of the status labels (0xRRGGBB), shared by every updater's window.
inline constexpr std::uint32_t kBlack = 0x000000;
inline constexpr std::uint32_t kLime = 0x00FF00;
inline constexpr std::uint32_t kRed = 0xFF0000;
inline constexpr std::uint32_t kGrey = 0x808080;
inline constexpr std::uint32_t kDarkGreen = 0x008000;
inline constexpr std::uint32_t kBlue = 0x0000FF;

// A label's text and colour (0xRRGGBB).
struct TStatusLook {
    std::string Text;
    std::uint32_t Colour;
};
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
    // Processes pending window messages (about every WaitStep while a step runs).
    virtual void Process_Messages() = 0;
};

// Fixed pauses of the sequence and the step of its waits.
struct TSequenceTiming {
    std::chrono::milliseconds StartPause{1200};
    std::chrono::milliseconds StagePause{500};
    std::chrono::milliseconds WaitStep{10};
};

// Local date and time, as read-back file names use it.
struct TLocalTime {
    int Year, Month, Day, Hour, Minute, Second, Millisecond;
};
// The local date and time now.
TLocalTime localTimeNow();
// Name of a read-back file: folder + prefix + year month day hour minute second millisecond
// (decimal, no leading zeros) + ".b79".
std::string readBackFileName(const std::string& folder, const std::string& prefix,
                             const TLocalTime& when);
// Folder part of a path: up to and including its last '/' or '\'; empty without one.
std::string folderOf(const std::string& path);
// The folder a read-back file goes to: `sourceFolder` when this user may write it, else the
// user's cache folder $XDG_CACHE_HOME/quillon/ (default ~/.cache/quillon/), created when
// missing. Either ends with '/'; an empty `sourceFolder` means the current folder.
std::string readBackFolderFor(const std::string& sourceFolder);
// True when this user may create files in `folder` (empty: the current folder); on Windows,
// where the open of the file itself tells, always true.
bool folderWritable(const std::string& folder);
// True when the read-back file holds the written file's bytes at its start; the read-back file is
// deleted in every case.
bool Compare_Files(const std::string& written, const std::string& readBack);

// Which part of the run failed.
enum class TFailedStage { None, Init, Firmware, Config };

// How a run ended, for the exit code, the result line and the log.
struct TOutcome {
    // A code of Quillon::ExitCode.
    int ExitCode = 0;
    TFailedStage Stage = TFailedStage::None;
    // What went wrong, for a person (empty on success).
    std::string Message;
    // The device address of the first byte that differed from its file (a verification failure).
    std::optional<std::uint32_t> DiffersAt{};
    // The result line's reason where it is not the exit code's own ("cancelled").
    std::string Reason{};
};

// The reason= of a result line for outcome: its own reason, or the short reason of its code.
std::string outcomeReason(const TOutcome& outcome, bool network = false);
// How a run that was called off before it started ends: exit code 13, reason "cancelled" (a
// window closed at once) or "interrupted" (an end signal).
TOutcome calledOffOutcome(bool bySignal);

// Offset of the first byte of `read` that differs from `expected` (the end of a shorter `read`
// counts as a difference); nothing when `read` starts with `expected`.
std::optional<std::size_t> firstDifference(std::span<const std::uint8_t> expected,
                                           std::span<const std::uint8_t> read);
// A device address as the result line and messages name it: "0x" and six hex digits.
std::string deviceAddressText(std::uint32_t address);
// The result line's key for the first differing address, " differs_at=0x…", or "" without one.
std::string differsAtKey(const TOutcome& outcome);
// The short reason of an exit code in a result line and a window, in the words of the link the
// run used: over the network 3 is "address not usable", on the serial line "port not found".
std::string linkExitReason(int code, bool network);
// The line that ends a failed run: "result=error stage=<init|firmware|config> code=<N>
// port=<P>[ differs_at=0x…] reason=<R>", without port= when portKey is empty.
std::string errorResultLine(const TOutcome& outcome, const std::string& portKey,
                            const std::string& reason);
// The port in one word for a result line: the serial device opened (the COM name on Windows), or
// address:port for a network link, which is used as given.
std::string resultPortKey(const std::string& port, const std::string& deviceFolder, bool network);

// The line that sums a finished run up, in colours readable on a grey window: "Update complete"
// in dark green, or "Update failed: " and the reason of its exit code in dark red, followed by
// " at " and the first differing address when the read-back differed.
// An updater with its own words for an exit code passes them as reason.
TStatusLook summaryLook(const TOutcome& outcome, const std::string& reason = {});

// What one stage did, for the log.
struct TStageRecord {
    bool Requested = false;
    std::string File;
    std::uint64_t Size = 0;
    bool Verify = false;
    TStageStatus Status = TStageStatus::NotRequested;
    int WriteRetries = 0;
    int ReadRetries = 0;
    // SHA-256 of the bytes read from File and sent (empty when none were read).
    std::string Sha256{};
};

// What the running request is doing, for a progress display.
struct TProgress {
    TStage Stage = TStage::Firmware;
    bool ReadingBack = false;
    std::uint64_t Done = 0;
    std::uint64_t Total = 0;
};

// The automatic sequence; runs once with Auto_Update.
class TUpdateSequence {
public:
    // A sequence for args that reports to view; "\\.\COMn" names map below deviceFolder.
    TUpdateSequence(TUpdateArgs args, TUpdateView& view, TSequenceTiming timing = {},
                    TReplyLimits limits = {}, std::string deviceFolder = "/dev");
    virtual ~TUpdateSequence();

    // Keeps opening the port and reading the protection word for up to wait until the device
    // answers (0: one try).
    void SetWait(std::chrono::milliseconds wait) { wait_ = wait; }
    // Reaches the device through the links this makes (one for each worker) instead of the
    // serial port named in the arguments.
    void SetTransportFactory(TTransportFactory factory) { makeTransport_ = std::move(factory); }
    // Writes these bytes as the bank list instead of reading the bank file (which then only names
    // them in messages).
    void SetBankBytes(std::vector<std::uint8_t> bytes) { bankBytes_ = std::move(bytes); }
    // The same for the firmware: bytes read from the firmware file once, by the caller, for
    // every unit it updates.
    void SetFirmwareBytes(std::vector<std::uint8_t> bytes) { firmwareGiven_ = std::move(bytes); }
    // Calls the run off once *stop turns true: the block in flight is answered, the request
    // ends as failed and the outcome says "interrupted".
    void SetStop(const std::atomic<bool>* stop) { stop_ = stop; }

    // Runs the whole sequence; returns when it has ended (the worker stays until destruction).
    void Auto_Update();
    // Ends the sequence before Auto_Update ran, with nothing sent: exit code 13, reason
    // "cancelled", or "interrupted" when bySignal.
    void Call_Off(bool bySignal);
    // True once Auto_Update has run or the sequence was called off.
    bool Ended() const { return ended_; }
    // Progress of the running request, 0 to 100 (0 without a worker or an empty range).
    int Progress_Percent() const;
    // Bytes done of the running request.
    TProgress Progress() const;
    // True while Auto_Update runs.
    bool Running() const { return running_; }
    // Last statuses shown.
    TInitStatus Init() const { return init_; }
    TStageStatus Firmware() const { return firmware_; }
    TStageStatus Project() const { return project_; }
    // True when the last protection check passed.
    bool Protection_OK() const { return protectionOk_; }
    // How the run ended.
    const TOutcome& Outcome() const { return outcome_; }
    // What each stage did.
    const TStageRecord& FirmwareRecord() const { return firmwareRecord_; }
    const TStageRecord& ProjectRecord() const { return projectRecord_; }
    // The port as given.
    const std::string& Port() const { return args_.Port_Device; }
    // The port as the user knows it: "COM40 (/dev/ttyUSB7)", a device path or address:port.
    std::string PortShown() const;
    // The port in one word for the result line: the device opened, or address:port.
    std::string PortKey() const;
    // True when the run reaches the device over the network rather than a serial port.
    bool Network() const { return bool(makeTransport_); }

protected:
    // Starts the worker's write of bytes into area; the start result. Tests replace it to reach a
    // write that does not start after its file was read.
    virtual int Start_Write(TMemoryArea area, std::vector<std::uint8_t> bytes);

private:
    bool checkDevice();
    bool tryDevice(bool lastTry);
    void startWorker();
    void firmwareStage();
    void projectStage();
    TStageStatus runStage(TStage stage, const std::string& file, TMemoryArea area,
                          std::vector<std::uint8_t> bytes, TStageRecord& record,
                          TStageStatus& shown);
    TStageStatus readBackAndCompare(TStage stage, const std::string& file, TMemoryArea area,
                                    std::uint32_t length, const std::vector<std::uint8_t>& sent,
                                    TStageRecord& record, TStageStatus& shown);
    bool filesUsable();
    bool fileUsable(TStage stage, const std::string& file, TMemoryArea area, TStageRecord& record,
                    TStageStatus& shown, std::vector<std::uint8_t>& bytes);
    static void takeGiven(const std::vector<std::uint8_t>& given, TStageRecord& record,
                          std::vector<std::uint8_t>& bytes);
    void fail(TFailedStage stage, int code, std::string message);
    bool stopped() const { return stop_ && stop_->load(); }
    void waitForStep();
    void pause(std::chrono::milliseconds duration);
    void show();

    TUpdateArgs args_;
    TUpdateView& view_;
    TSequenceTiming timing_;
    TReplyLimits limits_;
    std::string deviceFolder_;
    std::chrono::milliseconds wait_{0};
    TTransportFactory makeTransport_;
    std::optional<std::vector<std::uint8_t>> bankBytes_;
    std::optional<std::vector<std::uint8_t>> firmwareGiven_;
    const std::atomic<bool>* stop_ = nullptr;
    std::unique_ptr<Tarm_SER> worker_;
    bool running_ = false;
    bool ended_ = false;
    bool protectionOk_ = false;
    TInitStatus init_ = TInitStatus::Waiting;
    TStageStatus firmware_ = TStageStatus::Waiting;
    TStageStatus project_ = TStageStatus::Waiting;
    TOutcome outcome_;
    TStageRecord firmwareRecord_;
    TStageRecord projectRecord_;
    std::vector<std::uint8_t> firmwareBytes_; // read before the port is opened
    std::vector<std::uint8_t> projectBytes_;
    TStage activeStage_ = TStage::Firmware;
    bool readingBack_ = false;
};

} // namespace SerUpdate
