#pragma once
// What a run did, and every text made from it: per operation its status, its cause, the first
// differing address, retries, bytes and seconds; for the run its outcome. The exit code, the
// result line and the log record are written from these here, for every updater and the station.
// Standard C++ only.

#include "Hardware.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace SerUpdate {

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
// Why an operation or a run failed.
enum class TCause {
    None,
    FileMissing,    // missing or unreadable
    FileNotRegular, // a folder, a device, a FIFO…
    FileEmpty,
    FileTooLarge,
    FileNotWritten, // what a read gives could not be written
    NotSent,        // a write the worker did not take
    PortNotFound,
    PortPermission,
    PortBusy,
    AddressUnusable,
    NoAnswer,
    Protected,
    Refused,   // answers came, but not the acknowledgement
    Lost,      // the device stopped answering
    ShortRead, // fewer bytes came than were asked for
    Differs,   // what was read is not what was written, or the file compared
    Invalid,   // the configuration area holds no valid configuration
    Interrupted,
    Cancelled, // the window was closed before the run started
};
// The exit code of a cause (Quillon::ExitCode).
int exitCodeOf(TCause cause);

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
    TCause Cause = TCause::None;
};
// An outcome of cause: its exit code, and the reason of "cancelled" and "interrupted".
TOutcome outcomeOf(TCause cause, TFailedStage stage, std::string message);
// How a run that was called off before it started ends: exit code 13, reason "cancelled" (a
// window closed at once) or "interrupted" (an end signal).
TOutcome calledOffOutcome(bool bySignal);

// What an operation's status line shows.
enum class TOperationStatus {
    Waiting,
    Checking, // going to the boot loader, reading the protection word
    Erasing,
    Writing,
    ReadingBack,
    WritingCheckWord,
    Reading, // a read or a comparison that writes nothing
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

// What one operation did.
struct TOperationRecord {
    TBankType Bank = TBankType::Firmware;
    std::string File;
    std::uint64_t Size = 0;
    bool ReadBack = false;
    TOperationStatus Status = TOperationStatus::Waiting;
    TCause Cause = TCause::None;
    std::optional<std::uint32_t> DiffersAt{};
    int WriteRetries = 0;
    int ReadRetries = 0;
    double Seconds = 0;
    // SHA-256 of the bytes sent or compared (empty when none were read).
    std::string Sha256{};
    // What a Read operation read.
    std::vector<std::uint8_t> Bytes{};
};

// True when a protection word lets the device be written or read: 0, or one of accepted.
bool protectionPasses(std::uint32_t word, std::span<const std::uint32_t> accepted);
// "the device is protected (protection word 0x…); " and what was not done, e.g. "nothing was
// written".
std::string protectedMessage(std::uint32_t word, const std::string& notDone);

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
// The reason= of a result line for outcome: its own reason, or the short reason of its code.
std::string outcomeReason(const TOutcome& outcome, bool network = false);
// "firmware" or "config", as the result line and the station's record name a stage.
const char* stageWord(TFailedStage stage);
// "firmware" or "config", as the consoles and the Ethernet log name an operation's area.
const char* stageWord(TBankType bank);
// The line that ends a failed run: "result=error stage=<init|firmware|config> code=<N>
// port=<P>[ differs_at=0x…] reason=<R>", without port= when portKey is empty.
std::string errorResultLine(const TOutcome& outcome, const std::string& portKey,
                            const std::string& reason);

// The line that ends a run that went well: "result=ok firmware=<ok|not-used> config=<ok|not-used>
// verify=<ok|not-used> port=<P>".
std::string okResultLine(bool firmware, bool config, bool verify, const std::string& portKey);

// The line that ends a run of these operations: the error line of a failed outcome (with reason),
// else the ok line naming the areas the operations wrote and whether any was read back.
std::string runResultLine(const TOutcome& outcome, std::span<const TOperationRecord> records,
                          const std::string& portKey, const std::string& reason);

// Local date and time, as the log names it.
struct TLocalTime {
    int Year, Month, Day, Hour, Minute, Second, Millisecond;
};
// The local date and time now.
TLocalTime localTimeNow();
// A time as the log names it: 2024-03-05T09:07:02.045.
std::string timeText(const TLocalTime& t);
// One line of a log record for what an operation or stage did: "<name>: [address=<A> ]file=<F>
// size=<N> sha256=<S|-> verify=<yes|no> status="<T>" write-retries=<W> read-retries=<R>".
std::string operationLogLine(const std::string& name, const std::string* address,
                             const std::string& file, std::uint64_t size, const std::string& sha256,
                             bool verify, const std::string& status, int writeRetries,
                             int readRetries);
// The record a run appends to its log file: "time=<start> end=<now> <head>", the lines, the
// outcome's "message: …" when it has one, the result line and an empty line.
std::string logRecord(const TLocalTime& start, const std::string& head,
                      const std::vector<std::string>& lines, const TOutcome& outcome,
                      const std::string& resultLine);
// Appends text to the regular file at path (created when missing, never through a final
// symbolic link); false when it cannot be opened or written.
bool appendToFile(const std::string& path, const std::string& text);
// Checks before anything is sent that the log file can be appended to; a message when not.
std::string checkLogFile(const std::string& path);
// Ends a run before anything was sent because a file it needs is unusable: message on stderr
// after the program's name, resultLine on stdout; exit code 8.
int refuseRun(const std::string& program, const std::string& message,
              const std::string& resultLine);

// How a run ended, as its program tells it.
struct TRunEnd {
    // Starts each message on stderr.
    std::string Program;
    TOutcome Outcome;
    // What stdout shows before the result line (--show-config's KEY=VALUE lines).
    std::vector<std::string> Lines{};
    std::string ResultLine;
    // The record for the log file (its result line included); LogFile empty: no log.
    std::string Record;
    std::string LogFile;
    TLocalTime Start;
};
// The result line of a run whose log record was lost: its own words with "log=lost record=<the
// record's time>" before the reason; a run that went well ends with stage=log and code 8.
std::string lostRecordLine(const TRunEnd& end);
// Tells how a run ended: the outcome's message on stderr, the lines and the result line on
// stdout, the record appended to the log file. A record that could not be appended is shown on
// stderr instead and the result line says so; the exit code is then 8 for a run that went well.
int finishRun(const TRunEnd& end);

} // namespace SerUpdate
