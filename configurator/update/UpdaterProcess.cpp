#include "update/UpdaterProcess.h"

namespace Quillon {

UpdaterProcess::UpdaterProcess(QObject* parent) : QObject(parent) {
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.setStandardInputFile(QProcess::nullDevice());
    connect(&process_, &QProcess::readyReadStandardOutput, this,
            [this] { output_ += process_.readAllStandardOutput(); });
    connect(&process_, &QProcess::readyReadStandardError, this, &UpdaterProcess::Read_Errors);
    connect(&process_, &QProcess::finished, this, &UpdaterProcess::Ended);
    connect(&process_, &QProcess::errorOccurred, this, &UpdaterProcess::Failed);
}

bool UpdaterProcess::Start(const ReadRun& run) {
    if (running_)
        return false;
    output_.clear();
    errors_.clear();
    errorsSeen_ = 0;
    cancelled_ = false;
    running_ = true;
    process_.start(run.program, run.arguments, QIODevice::ReadOnly);
    return true;
}

void UpdaterProcess::Cancel() {
    if (!running_ || process_.state() == QProcess::NotRunning)
        return;
    cancelled_ = true;
    process_.terminate(); // SIGTERM
}

bool UpdaterProcess::Running() const {
    return running_;
}

// Progress lines end with a newline when stderr is no terminal; only whole lines are read.
void UpdaterProcess::Read_Errors() {
    errors_ += process_.readAllStandardError();
    qsizetype end;
    while ((end = errors_.indexOf('\n', errorsSeen_)) >= 0) {
        const QString line = QString::fromUtf8(errors_.mid(errorsSeen_, end - errorsSeen_));
        errorsSeen_ = end + 1;
        if (const std::optional<int> percent = Progress_Percent(line))
            emit progress(*percent);
    }
}

void UpdaterProcess::Ended(int exitCode, QProcess::ExitStatus status) {
    output_ += process_.readAllStandardOutput();
    Read_Errors();
    running_ = false;
    emit finished(RunEnd{true, QString(), status == QProcess::CrashExit, exitCode, cancelled_});
}

void UpdaterProcess::Failed(QProcess::ProcessError error) {
    // Only a program that never started ends here; the others end through finished.
    if (error != QProcess::FailedToStart)
        return;
    running_ = false;
    emit finished(RunEnd{false, process_.errorString(), false, 0, false});
}

} // namespace Quillon
