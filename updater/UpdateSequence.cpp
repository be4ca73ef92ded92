#include "UpdateSequence.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>
#include <thread>
#include <unistd.h>

namespace SerUpdate {

namespace {

constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kLime = 0x00FF00;
constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kGrey = 0x808080;
constexpr std::uint32_t kDarkGreen = 0x008000;
constexpr std::uint32_t kBlue = 0x0000FF;
constexpr qint64 kCompareChunk = 200;

} // namespace

TStatusLook initLook(TInitStatus status) {
    switch (status) {
    case TInitStatus::Waiting:
        return {QStringLiteral("Waiting..."), kBlack};
    case TInitStatus::PortReady:
        return {QStringLiteral("OK"), kLime};
    case TInitStatus::NoPort:
        return {QStringLiteral("Device Not Found"), kRed};
    case TInitStatus::Protected:
        return {QStringLiteral("PROTECTION"), kRed};
    }
    return {};
}

TStatusLook stageLook(TStage stage, TStageStatus status) {
    switch (status) {
    case TStageStatus::NotRequested:
        return {QStringLiteral("Not Used"), kGrey};
    case TStageStatus::Waiting:
        return {QStringLiteral("Waiting..."), kBlack};
    case TStageStatus::Done:
        return {QStringLiteral("OK"), kLime};
    case TStageStatus::Writing:
        return {QStringLiteral("Write in Progress..."), kDarkGreen};
    case TStageStatus::ReadingBack:
        return {QStringLiteral("Read in Progress..."), kBlue};
    case TStageStatus::Error:
        return {QStringLiteral("Error"), kRed};
    case TStageStatus::ReadBackDiffers:
        return {QStringLiteral("Error After Read"), kRed};
    case TStageStatus::FileMissing:
        return {stage == TStage::Firmware ? QStringLiteral("File Firmware not found")
                                          : QStringLiteral("File Project not found"),
                kRed};
    case TStageStatus::Protected:
        return {QStringLiteral("PROTECTION"), kRed};
    }
    return {};
}

QString readBackFileName(const QString& folder, const QString& prefix, const QDateTime& when) {
    const QDate d = when.date();
    const QTime t = when.time();
    QString name = folder + prefix;
    for (int part : {d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec()})
        name += QString::number(part);
    return name + QStringLiteral(".b79");
}

QString folderOf(const QString& path) {
    const auto cut =
        std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return cut < 0 ? QString() : path.left(cut + 1);
}

QString readBackFolderFor(const QString& sourceFolder) {
    const QString folder = sourceFolder.isEmpty() ? QStringLiteral(".") : sourceFolder;
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0)
        return sourceFolder;
    // An installed firmware folder is read-only for its users.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                          QStringLiteral("/quillon/");
    QDir().mkpath(cache);
    return cache;
}

bool Compare_Files(const QString& written, const QString& readBack) {
    bool equal;
    {
        QFile source(written);
        QFile back(readBack);
        equal = source.open(QIODevice::ReadOnly) && back.open(QIODevice::ReadOnly) &&
                back.size() >= source.size();
        while (equal && !source.atEnd()) {
            const QByteArray a = source.read(kCompareChunk);
            equal = !a.isEmpty() && back.read(a.size()) == a;
        }
    }
    QFile::remove(readBack);
    return equal;
}

// ---- TUpdateSequence ----

TUpdateSequence::TUpdateSequence(TUpdateArgs args, TUpdateView& view, TSequenceTiming timing,
                                 TReplyLimits limits, QString deviceFolder)
    : args_(std::move(args)), view_(view), timing_(timing), limits_(limits),
      deviceFolder_(std::move(deviceFolder)) {}

TUpdateSequence::~TUpdateSequence() = default;

int TUpdateSequence::Progress_Percent() const {
    if (!worker_)
        return 0;
    const qint64 start = worker_->AreaStart;
    const qint64 done = qint64(worker_->Address) - start;
    const qint64 span = qint64(worker_->AreaEnd) - start;
    if (done <= 0 || span <= 0)
        return 0;
    return int(std::min<qint64>(100, done * 100 / span));
}

void TUpdateSequence::show() {
    view_.Show_Status(init_, firmware_, project_);
}

void TUpdateSequence::pause(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

// Processes window messages until the worker is idle, showing progress meanwhile.
void TUpdateSequence::waitForStep() {
    view_.Set_Progress_Timer(true);
    while (worker_->Request.load() != TRequest::Idle) {
        view_.Process_Messages();
        worker_->WaitUntilIdle(timing_.WaitStep);
    }
    view_.Set_Progress_Timer(false);
    view_.Show_Progress(Progress_Percent());
}

void TUpdateSequence::Auto_Update() {
    running_ = true;
    init_ = TInitStatus::Waiting;
    firmware_ = args_.Write_Firmware ? TStageStatus::Waiting : TStageStatus::NotRequested;
    project_ = args_.Write_Project ? TStageStatus::Waiting : TStageStatus::NotRequested;
    show();
    worker_ = std::make_unique<Tarm_SER>(args_.Port_Device, limits_, deviceFolder_);
    worker_->Start();
    pause(timing_.StartPause);
    if (checkDevice()) {
        init_ = TInitStatus::PortReady;
        show();
        pause(timing_.StagePause);
        if (args_.Write_Firmware)
            firmwareStage();
        pause(timing_.StagePause);
        if (firmware_ != TStageStatus::Done && firmware_ != TStageStatus::NotRequested) {
            pause(timing_.StagePause);
        } else if (args_.Write_Project) {
            projectStage();
            if (project_ == TStageStatus::Done || project_ == TStageStatus::FileMissing)
                pause(timing_.StagePause);
        }
    }
    running_ = false;
}

// Reads the protection word and waits for the answer within the worker's own limits. No answer
// at all means no device; a word other than 0 and the marker means a protected device.
bool TUpdateSequence::checkDevice() {
    worker_->StartProtectionRead();
    while (!worker_->WaitUntilIdle(timing_.WaitStep))
        view_.Process_Messages();
    if (worker_->PortOpen.load() != 1 || worker_->Failed) {
        init_ = TInitStatus::NoPort;
        show();
        return false;
    }
    const std::uint32_t word = worker_->ProtectionWord;
    protectionOk_ = word == 0 || word == kDeviceProtectionMarker;
    if (!protectionOk_) {
        init_ = TInitStatus::Protected;
        firmware_ = project_ = TStageStatus::Protected;
        show();
    }
    return protectionOk_;
}

void TUpdateSequence::firmwareStage() {
    if (!QFile::exists(args_.Firmware_File)) {
        firmware_ = TStageStatus::FileMissing;
        show();
        return;
    }
    firmware_ = runStage(args_.Firmware_File, kFirmwareArea, args_.Read_Firmware,
                         readBackFolderFor(folderOf(args_.Firmware_File)), QStringLiteral("USB"),
                         firmware_);
    show();
}

void TUpdateSequence::projectStage() {
    view_.Show_Progress(0);
    const QString bank = args_.Project_Folder + QStringLiteral("bank.bin");
    if (!QFile::exists(bank)) {
        project_ = TStageStatus::FileMissing;
        show();
        return;
    }
    project_ =
        runStage(bank, kConfigurationArea, args_.Read_Project,
                 readBackFolderFor(args_.Project_Folder), QStringLiteral("ParGen_"), project_);
    show();
}

// Writes file into area and, when asked, reads it back and compares. A write whose blocks kept
// failing, or a file larger than its area, ends the stage with an error and no read-back.
TStageStatus TUpdateSequence::runStage(const QString& file, TMemoryArea area, bool readBack,
                                       const QString& readBackFolder, const QString& prefix,
                                       TStageStatus& shown) {
    worker_->FileName = file;
    std::uint32_t size = 0;
    const int started = worker_->StartWriteFromFile(area, size);
    shown = started == kStarted ? TStageStatus::Writing : TStageStatus::Error;
    show();
    if (started == kStarted)
        waitForStep();
    pause(timing_.StagePause);
    const bool writeFailed = started == kStarted && worker_->Failed;
    if (writeFailed || started == kTooLarge)
        return TStageStatus::Error;
    if (!readBack)
        return started == kStarted ? TStageStatus::Done : TStageStatus::Error;
    const QString backName = readBackFileName(readBackFolder, prefix, QDateTime::currentDateTime());
    return readBackAndCompare(file, area, started == kStarted ? size : 0, backName, shown);
}

TStageStatus TUpdateSequence::readBackAndCompare(const QString& file, TMemoryArea area,
                                                 std::uint32_t size, const QString& backName,
                                                 TStageStatus& shown) {
    view_.Show_Progress(0);
    worker_->FileName = backName;
    if (worker_->StartReadToFile(area, size) != kStarted) {
        QFile::remove(backName);
        return TStageStatus::Error;
    }
    shown = TStageStatus::ReadingBack;
    show();
    waitForStep();
    if (worker_->Failed) {
        QFile::remove(backName);
        return TStageStatus::Error;
    }
    return Compare_Files(file, backName) ? TStageStatus::Done : TStageStatus::ReadBackDiffers;
}

} // namespace SerUpdate
