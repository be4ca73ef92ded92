#pragma once
// Reading a unit instead of writing it: its configuration as a bank file or as KEY=VALUE lines, a
// copy of its firmware area, or a comparison of its areas with files that writes nothing: jobs of
// the one runner, the same for the serial, TCP and UDP links. Standard C++ only.

#include "BatchRun.h"
#include "CommandLine.h"
#include "ConfigurationArea.h"
#include "JobDevice.h"
#include "Runner.h"
#include "UpdateSequence.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace SerUpdate {


// The worker of a serial or TCP run of options: the settings' link, or the options' serial port.
TWorkerFactory workerFactory(const TNamedOptions& options, const TEngineSettings& settings);

// How a reading run ended.
struct TReadResult {
    TOutcome Outcome;
    // The configuration area holds no configuration: nothing was written or shown.
    bool ConfigNone = false;
    // --show-config: the KEY=VALUE lines, in the parameter table's order.
    std::vector<std::string> Lines;
};

// How a reading run reaches a unit that may be running its application instead of its boot
// loader.
struct TReadingReach {
    // Sends 09 to this application port first, then waits up to BootWait for the boot loader
    // (0: sends nothing).
    std::uint16_t GoToBootPort = 0;
    std::chrono::milliseconds BootWait{5000};
    // Added to the message of a unit that never answered: why it may be silent.
    std::string SilenceHint;
};

// One reading run on a unit of one hardware generation: a job of reads or comparisons for the
// one runner. Everything that can be checked without the unit is checked before it is asked
// anything: the file a read writes, the files a verification compares.
class TUnitReader {
public:
    // device names the unit in messages; view shows the progress of a transfer.
    TUnitReader(THardware map, TWorkerFactory makeWorker, std::string device, TUpdateView& view);
    ~TUnitReader();

    // Keeps trying to reach the unit for up to wait (0: one try).
    void SetWait(std::chrono::milliseconds wait) { wait_ = wait; }
    // Calls the run off once *stop turns true: the block in flight is answered, nothing more is
    // asked of the unit and nothing is written.
    void SetStop(TStopFlag stop) { stop_ = stop; }
    // Asks the unit to leave its application first, and how to explain silence.
    void SetReach(TReadingReach reach) { reach_ = std::move(reach); }
    // Runs read with the files a verification compares (files.Firmware_File when
    // Write_Firmware, files.Bank_File when Write_Project).
    TReadResult Run(const TReadOptions& read, const TUpdateArgs& files);
    // The runner's state (its first state before the run).
    TRunState State() const { return runner_ ? runner_->State() : TRunState{}; }

private:
    TJob job(const TReadOptions& read, const TUpdateArgs& files) const;
    void readConfiguration(const TReadOptions& read, const std::vector<std::uint8_t>& area);
    void readFirmware(const TReadOptions& read, const std::vector<std::uint8_t>& area);
    void fail(TFailedStage stage, int code, std::string message);

    THardware map_;
    TWorkerFactory makeWorker_;
    std::string device_;
    TUpdateView& view_;
    std::chrono::milliseconds wait_{0};
    TStopFlag stop_ = nullptr;
    TReadingReach reach_;
    std::unique_ptr<TRunner> runner_;
    TReadResult result_;
};

// The line printed on stdout at the end of a reading run: "result=ok config=read",
// "result=ok config=none", "result=ok config=shown", "result=ok firmware=read",
// "result=ok firmware=ok config=not-used verify=ok", each followed by " port=PORT", or
// "result=error stage=… code=… port=PORT [differs_at=0x…] reason=…".
// network: the unit is reached over the network (the words of exit code 3).
std::string readingResultLine(const TReadOptions& read, const TUpdateArgs& files,
                              const TReadResult& result, const std::string& portKey,
                              bool network);

// Runs the reading command line of options without a window on a unit laid out as map: the
// progress and messages on stderr, the KEY=VALUE lines and the result line on stdout, the
// record appended to the log file; the exit code. portKey names the unit's port or address in
// the result line; stop calls the run off (null: never).
int runReading(const TNamedOptions& options, const THardware& map, const TWorkerFactory& makeWorker,
               const std::string& programName, const std::string& portKey, bool network,
               TStopFlag stop = nullptr, const TReadingReach& reach = {});

} // namespace SerUpdate
