#pragma once
// A temporary Wine prefix for running the Windows flasher on Linux: created once (wineboot takes
// some seconds), with a wine server kept running for it until the prefix is dropped, and COM
// ports that are links to pseudo-terminals.

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <string>

namespace QuillonTest {

// What a program run under Wine gave; line ends as on Linux.
struct WineRun {
    bool Finished = false;
    int ExitCode = -1;
    std::string Out, Err;
};

class WinePrefix {
public:
    // Creates the prefix with wine (the launcher) and wineserver; Ready() tells whether Wine
    // started, Error() why not.
    WinePrefix(QString wine, QString wineserver)
        : wine_(std::move(wine)), wineserver_(std::move(wineserver)) {
        if (!dir_.isValid()) {
            error_ = "no temporary folder";
            return;
        }
        // A server that stays between the programs (each then starts in a fraction of a second),
        // and ends by itself 30 s after the last one should this process die without ending it.
        if (!runTool(wineserver_, {QStringLiteral("-p30")}, 20000)) {
            error_ = "wineserver did not start: " + lastOutput_;
            return;
        }
        if (!runTool(wine_, {QStringLiteral("wineboot"), QStringLiteral("-i")}, 180000) ||
            !QFileInfo(dosDevices()).isDir()) {
            error_ = "wineboot failed: " + lastOutput_;
            return;
        }
        ready_ = true;
    }
    ~WinePrefix() { runTool(wineserver_, {QStringLiteral("-k")}, 20000); }
    WinePrefix(const WinePrefix&) = delete;
    WinePrefix& operator=(const WinePrefix&) = delete;

    bool Ready() const { return ready_; }
    const std::string& Error() const { return error_; }
    QString Path() const { return dir_.path(); }

    // Makes COMn of the prefix the device at devicePath (a pseudo-terminal).
    bool LinkComPort(int n, const QString& devicePath) const {
        const QString link = dosDevices() + QStringLiteral("/com%1").arg(n);
        QFile::remove(link);
        return QFile::link(devicePath, link);
    }

    // Registers COMn as Wine's own port for devicePath (through a link in the prefix), the way
    // Windows lists present ports, and restarts the server so that Wine takes it up.
    bool RegisterComPort(int n, const QString& devicePath) {
        const QString link = dir_.path() + QStringLiteral("/com%1-device").arg(n);
        QFile::remove(link);
        return QFile::link(devicePath, link) &&
               runTool(wine_,
                       {QStringLiteral("reg"), QStringLiteral("add"),
                        QStringLiteral("HKLM\\Software\\Wine\\Ports"), QStringLiteral("/v"),
                        QStringLiteral("COM%1").arg(n), QStringLiteral("/d"), link,
                        QStringLiteral("/f")},
                       60000) &&
               runTool(wineserver_, {QStringLiteral("-k")}, 20000) &&
               runTool(wineserver_, {QStringLiteral("-p30")}, 20000);
    }

    // Runs program (a Windows .exe) with args; extra "NAME=value" entries join the environment.
    // The program starts in workingFolder when one is given.
    WineRun Run(const QString& program, const QStringList& args,
                const QStringList& extraEnvironment = {}, int timeoutMs = 120000,
                const QString& workingFolder = {}) const {
        QProcess process;
        if (!workingFolder.isEmpty())
            process.setWorkingDirectory(workingFolder);
        QProcessEnvironment env = environment();
        for (const QString& entry : extraEnvironment)
            env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        process.setProcessEnvironment(env);
        process.start(wine_, QStringList{program} + args);
        WineRun run;
        run.Finished = process.waitForFinished(timeoutMs);
        if (!run.Finished) {
            process.kill();
            process.waitForFinished();
        }
        run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        // Windows console text ends its lines with CR LF.
        run.Out = process.readAllStandardOutput().replace("\r\n", "\n").toStdString();
        run.Err = process.readAllStandardError().replace("\r\n", "\n").toStdString();
        return run;
    }

    // The path a Windows program sees for a Linux path (Wine's drive Z: is the root).
    static QString WindowsPath(const QString& linuxPath) {
        return QStringLiteral("Z:") +
               QString(linuxPath).replace(QLatin1Char('/'), QLatin1Char('\\'));
    }

private:
    QString dosDevices() const { return dir_.path() + QStringLiteral("/dosdevices"); }

    // Quiet Wine without the offers to install .NET and the HTML engine.
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("WINEPREFIX"), dir_.path());
        env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
        env.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml="));
        env.remove(QStringLiteral("DISPLAY"));
        return env;
    }

    bool runTool(const QString& tool, const QStringList& args, int timeoutMs) {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(tool, args);
        const bool finished = process.waitForFinished(timeoutMs);
        if (!finished) {
            process.kill();
            process.waitForFinished();
        }
        lastOutput_ = process.readAll().right(2000).toStdString();
        if (process.error() == QProcess::FailedToStart)
            lastOutput_ = tool.toStdString() + " could not be started";
        return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    QString wine_, wineserver_;
    QTemporaryDir dir_;
    bool ready_ = false;
    std::string error_;
    std::string lastOutput_;
};

} // namespace QuillonTest
