#pragma once
// The updater's automatic sequence: protection check, firmware stage, configuration stage. It
// drives the worker and reports through a small view interface, so it runs without a window.

#include "CommandLine.h"
#include "arm_usb.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>

namespace SerUpdate {

// Protection word the device carries when it may be updated (besides 0).
inline constexpr std::uint32_t kDeviceProtectionMarker = 0x52816A5A;

// Status of the INIT label.
enum class TInitStatus { Waiting, PortReady, NoPort, Protected };
// Status of the FIRMWARE and PROJECT labels.
enum class TStageStatus {
    NotRequested,
    Waiting,
    Done,
    Writing,
    ReadingBack,
    Error, // did not start, or its blocks kept failing
    ReadBackDiffers,
    FileMissing,
    Protected,
};
// Which stage label a text is for.
enum class TStage { Firmware, Project };

// A label's text and colour (0xRRGGBB).
struct TStatusLook {
    QString Text;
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
    // Processes pending window messages.
    virtual void Process_Messages() = 0;
};

// Fixed pauses of the sequence and the step of its waits.
struct TSequenceTiming {
    std::chrono::milliseconds StartPause{1200};
    std::chrono::milliseconds StagePause{500};
    std::chrono::milliseconds WaitStep{10};
};

// Name of a read-back file: folder + prefix + year month day hour minute second millisecond
// (decimal, no leading zeros) + ".b79".
QString readBackFileName(const QString& folder, const QString& prefix, const QDateTime& when);
// Folder part of a path: up to and including its last '/' or '\'; empty without one.
QString folderOf(const QString& path);
// The folder a read-back file goes to: `sourceFolder` when this user may write it, else the
// user's cache folder $XDG_CACHE_HOME/quillon/ (default ~/.cache/quillon/), created when
// missing. Either ends with '/'; an empty `sourceFolder` means the current folder.
QString readBackFolderFor(const QString& sourceFolder);
// True when the read-back file holds the written file's bytes at its start; the read-back file is
// deleted in every case.
bool Compare_Files(const QString& written, const QString& readBack);

// The automatic sequence; runs once with Auto_Update.
class TUpdateSequence {
public:
    // A sequence for args that reports to view; "\\.\COMn" names map below deviceFolder.
    TUpdateSequence(TUpdateArgs args, TUpdateView& view, TSequenceTiming timing = {},
                    TReplyLimits limits = {}, QString deviceFolder = QStringLiteral("/dev"));
    ~TUpdateSequence();

    // Runs the whole sequence; returns when it has ended (the worker stays until destruction).
    void Auto_Update();
    // Progress of the running request, 0 to 100 (0 without a worker or an empty range).
    int Progress_Percent() const;
    // True while Auto_Update runs.
    bool Running() const { return running_; }
    // Last statuses shown.
    TInitStatus Init() const { return init_; }
    TStageStatus Firmware() const { return firmware_; }
    TStageStatus Project() const { return project_; }
    // True when the last protection check passed.
    bool Protection_OK() const { return protectionOk_; }

private:
    bool checkDevice();
    void firmwareStage();
    void projectStage();
    TStageStatus runStage(const QString& file, TMemoryArea area, bool readBack,
                          const QString& readBackFolder, const QString& prefix,
                          TStageStatus& shown);
    TStageStatus readBackAndCompare(const QString& file, TMemoryArea area, std::uint32_t size,
                                    const QString& backName, TStageStatus& shown);
    void waitForStep();
    void pause(std::chrono::milliseconds duration);
    void show();

    TUpdateArgs args_;
    TUpdateView& view_;
    TSequenceTiming timing_;
    TReplyLimits limits_;
    QString deviceFolder_;
    std::unique_ptr<Tarm_SER> worker_;
    bool running_ = false;
    bool protectionOk_ = false;
    TInitStatus init_ = TInitStatus::Waiting;
    TStageStatus firmware_ = TStageStatus::Waiting;
    TStageStatus project_ = TStageStatus::Waiting;
};

} // namespace SerUpdate
