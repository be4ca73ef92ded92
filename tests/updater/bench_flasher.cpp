// Speed of the whole flasher program in batch mode against the simulator paced like a 115200
// bit/s line: the Linux program directly, and the Windows program under Wine through a COM port
// linked to the simulator's pseudo-terminal. Each phase is timed from the frames arriving at the
// simulator (first write frame to the last acknowledgement, first read request to the last data
// reply), so the start of the process and the fixed pauses of the sequence do not count.
// Usage: bench_flasher [kibibytes (default 128)] [linux|windows|both (default both)]

#include "BootSimulator.h"
#include "WinePrefix.h"
#include "support/ProcessUsage.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kLineRate = 115200;
constexpr double kBitsPerChar = 10.0;
constexpr int kWriteFrame = 273, kReadFrame = 15, kDataReply = 258;
constexpr int kComPort = 7;

double lineSeconds(double chars) {
    return chars * kBitsPerChar / kLineRate;
}

// Records when each frame arrived at the simulator (1 ms resolution).
class FrameClock {
public:
    explicit FrameClock(const BootSim::BootSimulator& sim)
        : thread_([this, &sim] {
              while (!stop_) {
                  const std::size_t n = sim.FrameCount();
                  while (times_.size() < n)
                      times_.push_back(Clock::now());
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    // Arrival times, one per frame; valid after Stop.
    const std::vector<Clock::time_point>& Stop() {
        stop_ = true;
        thread_.join();
        return times_;
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<Clock::time_point> times_;
    std::thread thread_;
};

struct Phase {
    double Seconds = 0;
    double Line = 0;
};

// Time from the first frame of the last unbroken run of command's frames to the end of the reply
// to its last frame (the protection read before the writes is a read too, and not counted).
Phase phase(const std::vector<std::string>& frames, const std::vector<Clock::time_point>& times,
            const char* command, int frameChars, int replyChars) {
    const auto is = [&](int i) {
        const std::string& f = frames[std::size_t(i)];
        return f.size() >= 10 && f.compare(8, 2, command) == 0;
    };
    int last = int(std::min(frames.size(), times.size())) - 1;
    while (last >= 0 && !is(last))
        --last;
    if (last < 0)
        return {};
    int first = last;
    while (first > 0 && is(first - 1))
        --first;
    const double span =
        std::chrono::duration<double>(times[std::size_t(last)] - times[std::size_t(first)]).count();
    const int count = last - first + 1;
    return {span + lineSeconds(frameChars) + lineSeconds(replyChars),
            count * lineSeconds(frameChars + replyChars)};
}

void report(const char* who, const char* name, const Phase& p) {
    std::printf("%-8s %-10s line %7.3f s  measured %7.3f s  ratio %5.3f\n", who, name, p.Line,
                p.Seconds, p.Line > 0 ? p.Seconds / p.Line : 0.0);
}

struct Outcome {
    int ExitCode = -1;
    std::string Out, Err;
};

// One paced run of a flasher; run gets the port name to pass and returns the program's outcome.
template <typename RunFlasher>
bool bench(const char* who, const QString& firmware, RunFlasher run) {
    BootSim::BootSimulator sim;
    sim.Start();
    sim.SetPacing(kLineRate);
    FrameClock clock(sim);
    const double cpu0 = QuillonTest::cpuSeconds(RUSAGE_CHILDREN);
    const auto t0 = Clock::now();
    const Outcome outcome = run(sim, firmware);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = QuillonTest::cpuSeconds(RUSAGE_CHILDREN) - cpu0;
    const auto& times = clock.Stop();
    const auto frames = sim.Frames();
    if (outcome.ExitCode != 0) {
        std::fprintf(stderr, "%s: exit %d\n%s%s", who, outcome.ExitCode, outcome.Out.c_str(),
                     outcome.Err.c_str());
        return false;
    }
    const Phase write = phase(frames, times, "02", kWriteFrame, int(BootSim::kAck.size()));
    const Phase read = phase(frames, times, "03", kReadFrame, kDataReply);
    report(who, "write", write);
    report(who, "read-back", read);
    std::printf("%-8s whole run %.3f s (process start and pauses included), program CPU %.3f s, "
                "result: %s",
                who, wall, cpu, outcome.Out.c_str());
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    const int kib = argc > 1 ? std::atoi(argv[1]) : 128;
    const std::string which = argc > 2 ? argv[2] : "both";
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("sim52816.sim"));
    {
        QByteArray bytes(qsizetype(kib) * 1024, '\0');
        std::mt19937 random(52816);
        for (auto& b : bytes)
            b = char(random());
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return 1;
    }
    std::printf("%d KiB firmware, written and read back at %d bit/s, %g bits per character\n", kib,
                kLineRate, kBitsPerChar);
    bool ok = true;

    if (which != "windows") {
        ok &= bench("linux", image, [](BootSim::BootSimulator& sim, const QString& file) {
            QProcess process;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("SER52816_TEST_MODE"), QStringLiteral("1"));
            process.setProcessEnvironment(env);
            process.start(QStringLiteral(LINUX_TEST_FLASHER),
                          {QStringLiteral("--port"), QString::fromStdString(sim.SlavePath()),
                           QStringLiteral("--firmware"), file, QStringLiteral("--verify"),
                           QStringLiteral("--batch")});
            process.waitForFinished(-1);
            return Outcome{process.exitCode(), process.readAllStandardOutput().toStdString(),
                           process.readAllStandardError().toStdString()};
        });
    }

    if (which != "linux") {
        if (!QFile::exists(QStringLiteral(WINDOWS_TEST_FLASHER))) {
            std::fprintf(stderr, "windows: the Windows flasher was not built\n");
            return 1;
        }
        QuillonTest::WinePrefix prefix(QStringLiteral(WINE_COMMAND),
                                       QStringLiteral(WINESERVER_COMMAND));
        if (!prefix.Ready()) {
            std::fprintf(stderr, "windows: Wine did not start: %s\n", prefix.Error().c_str());
            return 1;
        }
        ok &= bench("windows", image, [&prefix](BootSim::BootSimulator& sim, const QString& file) {
            prefix.LinkComPort(kComPort, QString::fromStdString(sim.SlavePath()));
            const auto run = prefix.Run(
                QStringLiteral(WINDOWS_TEST_FLASHER),
                {QStringLiteral("--port"), QStringLiteral("COM%1").arg(kComPort),
                 QStringLiteral("--firmware"), QuillonTest::WinePrefix::WindowsPath(file),
                 QStringLiteral("--verify"), QStringLiteral("--batch")},
                {QStringLiteral("SER52816_TEST_MODE=1")}, 3600000);
            return Outcome{run.ExitCode, run.Out, run.Err};
        });
    }
    return ok ? 0 : 1;
}
