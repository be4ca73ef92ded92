#include "update/UComon.h"

#include "shell/TextHelpers.h"

#include "Ipv4Text.h"
#include "SimulatorAnnouncement.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace Quillon {

namespace {

constexpr int kNotANumber = 1000;

// An optional sign and decimal digits; anything else (empty, letters, a dot) counts as 1000.
int partValue(const QString& part) {
    return Parse_Integer(part).value_or(kNotANumber);
}

// Drops the input meant for any window: mouse, keys, wheel, touch, shortcuts and the close box.
class InputDropper : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::InputMethod:
        case QEvent::Close:
            return true;
        default:
            return QObject::eventFilter(watched, event);
        }
    }
};

// While it exists, the application's windows repaint and their timers run, but the input that
// reaches them is dropped as it arrives, so none is left over to act after the wait. (Holding
// input back with ExcludeUserInputEvents would keep it queued for later, which is the fault.)
class PaintingWait {
public:
    PaintingWait() : app_(QCoreApplication::instance()) {
        if (app_ && QThread::currentThread() != app_->thread())
            app_ = nullptr; // only the window thread handles window events
        if (app_)
            app_->installEventFilter(&dropper_);
    }
    ~PaintingWait() {
        if (!app_)
            return;
        QCoreApplication::processEvents(); // input that came in since the last pause
        app_->removeEventFilter(&dropper_);
    }
    PaintingWait(const PaintingWait&) = delete;
    PaintingWait& operator=(const PaintingWait&) = delete;

    void pause(std::chrono::milliseconds step) {
        if (app_)
            QCoreApplication::processEvents();
        std::this_thread::sleep_for(step);
    }

private:
    QCoreApplication* app_;
    InputDropper dropper_;
};

// Waits for the process without blocking the caller any longer; the zombie is gone as soon as
// the program ends.
void reapLater(pid_t pid) {
    std::thread([pid] {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

// True once the process has ended (and is reaped); its exit status is then in `start`.
bool hasEnded(ProgramStart& start) {
    for (;;) {
        int status = 0;
        const pid_t result = ::waitpid(start.pid, &status, WNOHANG);
        if (result == start.pid) {
            start.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
            start.exitSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            return true;
        }
        if (result == 0)
            return false;
        if (errno != EINTR)
            return true; // no such child any more
    }
}

class SpawnSettings {
public:
    SpawnSettings() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
        // The program starts with no blocked signals and the usual dispositions, and sees none of
        // the configurator's open files beyond the standard three.
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int sig : {SIGPIPE, SIGCHLD, SIGINT, SIGQUIT, SIGTERM, SIGHUP})
            sigaddset(&defaults, sig);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    }
    ~SpawnSettings() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

} // namespace

// The dialog's front on the common IPv4 core: each part trimmed and kept as a text, set as far
// as dots were found.
bool Split_IP_Address(const QString& text, std::array<QString, 4>& parts) {
    const QByteArray utf8 = text.toUtf8();
    const Quillon::Ipv4Pieces pieces =
        Quillon::splitIpv4(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    for (std::size_t i = 0; i < pieces.Found; ++i)
        parts[i] = Trim_Blanks(QString::fromUtf8(pieces.Part[i].data(),
                                                 qsizetype(pieces.Part[i].size())));
    if (pieces.Found < 3)
        return false;
    parts[3] = Trim_Blanks(
        QString::fromUtf8(pieces.Part[3].data(), qsizetype(pieces.Part[3].size())));
    bool ok = true;
    for (const QString& part : parts) {
        const int value = partValue(part);
        if (value < 0 || value > 255)
            ok = false;
    }
    return ok;
}

std::optional<QString> Com_Device_Name(int number) {
    const std::optional<std::string> name = comDeviceName(number);
    return name ? std::optional<QString>(QString::fromStdString(*name)) : std::nullopt;
}

int Open_Port_Probe(const QString& devicePath) {
    return probePortError(QFile::encodeName(devicePath).toStdString());
}

PortProbe Port_Probe_From_Error(int error) {
    return portAccessFromError(error);
}

namespace {

QString devicePath(const PortSource& source, const QString& name) {
    return source.deviceFolder + QLatin1Char('/') + name;
}

} // namespace

PortProbe Probe_COM_Port(int number, const PortSource& source) {
    const std::optional<QString> name = Com_Device_Name(number);
    if (!name)
        return PortProbe::Absent;
    return Port_Probe_From_Error(source.probe(devicePath(source, *name)));
}

std::pair<QString, QString> Usb_Adapter_Details(const QString& sysfsRoot, const QString& name) {
    const std::optional<UsbFacts> facts =
        usbFacts(QFile::encodeName(sysfsRoot).toStdString(), name.toStdString());
    if (!facts)
        return {};
    return {QString::fromStdString(facts->Product).trimmed(),
            QString::fromStdString(facts->Serial).trimmed()};
}

QString Runtime_Folder() {
    return qEnvironmentVariable("XDG_RUNTIME_DIR");
}

namespace {

// The terminals of the running simulators that are still there.
void addSimulators(std::vector<ComPortInfo>& ports, const PortSource& source) {
    if (source.runtimeFolder.isEmpty())
        return;
    const std::string folder =
        announcementFolder(QFile::encodeName(source.runtimeFolder).toStdString());
    const AnnouncementScan scan = scanAnnouncements(folder, ::getuid());
    // A planted or broken entry is left out; the user may want to know why a simulator is not
    // listed.
    for (const std::string& why : scan.ignored)
        std::fprintf(stderr, "Quillon_Ethernet_DeviceNetSlave: simulator announcement left out: %s\n",
                     why.c_str());
    for (const SimulatorAnnouncement& simulator : scan.live) {
        const QString terminal = QFile::decodeName(simulator.terminal.c_str());
        const PortProbe access = Port_Probe_From_Error(source.probe(terminal));
        if (access != PortProbe::Absent)
            ports.push_back({0, terminal, {}, {}, access, simulator.number});
    }
}

} // namespace

PortProbe Probe_Port(const ComPortInfo& port, const PortSource& source) {
    if (port.simulator == 0)
        return Probe_COM_Port(port.number, source);
    return Port_Probe_From_Error(source.probe(port.devicePath));
}

std::vector<ComPortInfo> List_COM_Port_Details(const PortSource& source) {
    // A running simulator comes first: someone started it to be updated, and the first entry is
    // the one the dialog selects.
    std::vector<ComPortInfo> ports;
    addSimulators(ports, source);
    for (int number = 1; number <= kHighestComPort; ++number) {
        const QString name = Com_Device_Name(number).value_or(QString());
        const PortProbe access = Probe_COM_Port(number, source);
        if (access == PortProbe::Absent)
            continue;
        const auto [product, serial] = Usb_Adapter_Details(source.sysfsRoot, name);
        ports.push_back({number, devicePath(source, name), product, serial, access});
    }
    return ports;
}

QStringList List_COM_Ports(const QString& deviceFolder) {
    QStringList numbers;
    PortSource source{deviceFolder};
    source.runtimeFolder.clear();
    for (const ComPortInfo& port : List_COM_Port_Details(source))
        numbers.append(QString::number(port.number));
    return numbers;
}

QStringList Split_Command_Line(const QString& text) {
    QStringList arguments;
    qsizetype i = 0;
    while (i < text.size()) {
        while (i < text.size() && Is_Blank(text[i]))
            ++i;
        if (i == text.size())
            break;
        QString argument;
        bool quoted = false;
        for (; i < text.size() && (quoted || !Is_Blank(text[i])); ++i) {
            if (text[i] == QLatin1Char('"'))
                quoted = !quoted;
            else
                argument.append(text[i]);
        }
        arguments.append(argument);
    }
    return arguments;
}

ProgramStart Start_Program(const QString& NomeSW, const QString& Parameter, bool /*tipo*/,
                           std::chrono::milliseconds limit, const QString& workingFolder) {
    std::vector<QByteArray> storage{QFile::encodeName(NomeSW)};
    for (const QString& argument : Split_Command_Line(Parameter))
        storage.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    ProgramStart start;
    SpawnSettings settings;
    const QByteArray folder = QFile::encodeName(workingFolder);
    if (!workingFolder.isEmpty())
        posix_spawn_file_actions_addchdir_np(&settings.actions, folder.constData());
    const int error = ::posix_spawn(&start.pid, argv[0], &settings.actions, &settings.attributes,
                                    argv.data(), environ);
    if (error != 0) {
        start.pid = 0;
        start.error = QString::fromLocal8Bit(std::strerror(error));
        return start;
    }

    const auto begin = std::chrono::steady_clock::now();
    PaintingWait wait;
    for (;;) {
        if (hasEnded(start)) {
            start.outcome = StartOutcome::Ended;
            return start;
        }
        if (std::chrono::steady_clock::now() - begin >= limit) {
            start.outcome = StartOutcome::StillRunning;
            reapLater(start.pid);
            return start;
        }
        wait.pause(std::chrono::milliseconds(10));
    }
}

} // namespace Quillon
