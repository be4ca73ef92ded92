#pragma once
// Runs one updater for the configurator's reading windows without blocking them: an argument
// list, stdout and stderr captured, the batch progress passed on, and a stop by signal.

#include "update/UnitRead.h"

#include <QObject>
#include <QProcess>

namespace Quillon {

class UpdaterProcess : public QObject {
    Q_OBJECT
public:
    explicit UpdaterProcess(QObject* parent = nullptr);

    // Starts `run`; finished() follows, also when the program cannot be started. False when a
    // run is under way already.
    bool Start(const ReadRun& run);
    // Asks the running updater to stop with SIGTERM; it then ends as interrupted.
    void Cancel();
    bool Running() const;

    // What the last run printed.
    QByteArray Output() const { return output_; }
    QString Errors() const { return QString::fromUtf8(errors_); }

signals:
    // A batch progress line's percent.
    void progress(int percent);
    void finished(const Quillon::RunEnd& end);

private:
    void Read_Errors();
    void Ended(int exitCode, QProcess::ExitStatus status);
    void Failed(QProcess::ProcessError error);

    QProcess process_;
    QByteArray output_;
    QByteArray errors_;
    qsizetype errorsSeen_ = 0; // stderr bytes already looked at for progress lines
    bool cancelled_ = false;
    bool running_ = false;
};

} // namespace Quillon
