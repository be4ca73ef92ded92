/*
 * Checks dotted addresses, finds serial devices and starts other programs. A COM number becomes a
 * device name, and a probe opens that device and tries its lock, so listing the ports attempts to
 * open all 96 devices in turn. A program start splits the parameter text, spawns the child and
 * polls it in the calling thread; a child that outlives the limit passes to a detached thread that
 * reaps it.
 */
#include "shell/UComon.h"

#include "shell/TextHelpers.h"

#include <QFile>
#include <cerrno>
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

// Must lie outside 0 to 255, so that the one range test in Split_IP_Address also rejects parts
// that are no number.
constexpr int kNotANumber = 1000;

// An optional sign and decimal digits; anything else (empty, letters, a dot) counts as 1000.
int partValue(const QString& part) {
    return Parse_Integer(part).value_or(kNotANumber);
}

// Takes the trimmed text before the first dot of `rest` into `part` and leaves the trimmed text
// after it in `rest`; false when `rest` holds no dot.
bool takePart(QString& rest, QString& part) {
    const qsizetype dot = rest.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    part = Trim_Blanks(rest.left(dot));
    rest = Trim_Blanks(rest.mid(dot + 1));
    return true;
}

PortProbe probeDevice(const QByteArray& path) {
    // O_NONBLOCK keeps the open from waiting for a carrier, O_NOCTTY keeps the port from becoming
    // the controlling terminal, and O_CLOEXEC keeps the descriptor out of programs started
    // meanwhile.
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        return (error == EBUSY || error == EACCES || error == EPERM) ? PortProbe::Busy
                                                                     : PortProbe::Absent;
    }
    // Another program that uses the port holds its lock; the probe takes it only for a moment.
    PortProbe probe = PortProbe::Free;
    // Only a lock held elsewhere means busy; a device that opens but fails flock for another
    // reason still counts as free.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        probe = (errno == EWOULDBLOCK) ? PortProbe::Busy : PortProbe::Free;
    else
        ::flock(fd, LOCK_UN);
    ::close(fd);
    return probe;
}

// Waits for the process without blocking the caller any longer; the zombie is gone as soon as
// the program ends.
void reapLater(pid_t pid) {
    // The thread is detached and outlives the call, so it holds its own copy of the pid. Only a
    // process not yet reaped may be passed in, since a reaped pid can be given to another process.
    std::thread([pid] {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

// True once the process has ended (and is reaped).
bool hasEnded(pid_t pid) {
    for (;;) {
        // WNOHANG makes waitpid return 0 at once while the child still runs; a call interrupted by
        // a signal is repeated.
        const pid_t result = ::waitpid(pid, nullptr, WNOHANG);
        if (result == pid)
            return true;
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
        // Without these flags posix_spawn ignores the signal mask and the default set stored
        // above.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    }
    ~SpawnSettings() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    // A copy would make two destructors destroy the same spawn objects.
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

} // namespace

bool Split_IP_Address(const QString& text, std::array<QString, 4>& parts) {
    QString rest = Trim_Blanks(text);
    for (int i = 0; i < 3; ++i) {
        if (!takePart(rest, parts[static_cast<std::size_t>(i)]))
            return false;
    }
    // The last part is all that follows the third dot: "1.2.3.4.5" leaves "4.5" here, which is no
    // integer, so the result is false although all four parts are set.
    parts[3] = rest;
    bool ok = true;
    for (const QString& part : parts) {
        const int value = partValue(part);
        if (value < 0 || value > 255)
            ok = false;
    }
    return ok;
}

std::optional<QString> Com_Device_Name(int number) {
    struct Range {
        int first;
        const char* prefix;
    };
    static constexpr Range kRanges[] = {{1, "ttyS"}, {33, "ttyUSB"}, {65, "ttyACM"}};
    if (number < 1 || number > kHighestComPort)
        return std::nullopt;
    // The last range that starts at or below the number wins, so the table must stay in ascending
    // order. Number 40 passes 1 and 33 but not 65, which gives ttyUSB and 40 - 33 = 7, "ttyUSB7".
    const Range* range = &kRanges[0];
    for (const Range& r : kRanges) {
        if (number >= r.first)
            range = &r;
    }
    return QString::fromLatin1(range->prefix) + QString::number(number - range->first);
}

PortProbe Probe_COM_Port(int number, const QString& deviceFolder) {
    const std::optional<QString> name = Com_Device_Name(number);
    if (!name)
        return PortProbe::Absent;
    return probeDevice(QFile::encodeName(deviceFolder + QLatin1Char('/') + *name));
}

QStringList List_COM_Ports(const QString& deviceFolder) {
    QStringList ports;
    for (int number = 1; number <= kHighestComPort; ++number) {
        if (Probe_COM_Port(number, deviceFolder) != PortProbe::Absent)
            ports.append(QString::number(number));
    }
    return ports;
}

QStringList Split_Command_Line(const QString& text) {
    QStringList arguments;
    qsizetype i = 0;
    while (i < text.size()) {
        while (i < text.size() && Is_Blank(text[i]))
            ++i;
        // Blanks at the end of the text must not add an empty argument.
        if (i == text.size())
            break;
        QString argument;
        bool quoted = false;
        // A quote only switches the state, so quoted and bare stretches join: -a "b c"d "" gives
        // -a, then b cd, then an empty argument. A quote left open runs to the end of the text.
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
    // The pointers lead into the byte arrays of storage, so they are taken once it is complete,
    // and it must stay unchanged until the spawn returns.
    std::vector<char*> argv;
    for (QByteArray& argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    ProgramStart start;
    SpawnSettings settings;
    const QByteArray folder = QFile::encodeName(workingFolder);
    if (!workingFolder.isEmpty())
        posix_spawn_file_actions_addchdir_np(&settings.actions, folder.constData());
    // The path is used as given, with no search through PATH. The call returns its error code
    // instead of setting errno.
    const int error = ::posix_spawn(&start.pid, argv[0], &settings.actions, &settings.attributes,
                                    argv.data(), environ);
    if (error != 0) {
        // A failed spawn leaves the pid unspecified, so it is set back to the value that means
        // none.
        start.pid = 0;
        start.error = QString::fromLocal8Bit(std::strerror(error));
        return start;
    }

    const auto begin = std::chrono::steady_clock::now();
    for (;;) {
        // Checked before the limit, so a child that has ended counts as Ended even when time is
        // up, and a limit of zero still gets one check. With 25 ms the checks fall near 0, 10, 20
        // and 30 ms, so the wait can overrun by about one pause.
        if (hasEnded(start.pid)) {
            start.outcome = StartOutcome::Ended;
            return start;
        }
        if (std::chrono::steady_clock::now() - begin >= limit) {
            start.outcome = StartOutcome::StillRunning;
            reapLater(start.pid);
            return start;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace Quillon
