// The fleet against simulated converters of the new hardware on loopback, all of them in
// quillon-simulator processes of their own (--count), so that this process's CPU time and memory
// are the fleet's alone. Each unit: 64 KiB of firmware written and read back (--verify), its
// configuration kept, 5 ms of device time a request. Prints the wall time of one unit (T1), of
// 32 units eight at a time and all at once, the fleet's CPU share of one core and its peak
// memory, and the run of 32 with 2 % of datagrams lost on every unit against the loss-free one.
// Usage: bench_fleet [firmware KiB (default 64)] [service ms (default 5)] [units (default 32)]

#include "app/FleetCommand.h"
#include "support/ProcessUsage.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>

using namespace Quillon;
using Clock = std::chrono::steady_clock;

namespace {

// count simulated units from `first` in one process, in application mode, each request served
// in `serviceMs`, losing `lossPercent` of datagrams.
std::unique_ptr<QProcess> startUnits(const char* first, int count, const QString& serviceMs,
                                     int lossPercent) {
    auto process = std::make_unique<QProcess>();
    QStringList args{QStringLiteral("--udp"),         QStringLiteral("--count"),
                     QString::number(count),          QStringLiteral("--address"),
                     QLatin1String(first),            QStringLiteral("--application-mode"),
                     QStringLiteral("--boot-delay"),  QStringLiteral("20"),
                     QStringLiteral("--service-time"), serviceMs};
    if (lossPercent > 0)
        args << QStringLiteral("--loss") << QString::number(lossPercent);
    process->start(QStringLiteral(BOOT_SIMULATOR), args);
    int lines = 0;
    while (lines < count && process->waitForReadyRead(10000))
        while (process->canReadLine() && process->readLine().size() > 0)
            ++lines;
    if (lines < count) {
        std::fprintf(stderr, "the simulator did not start: %s\n",
                     process->readAllStandardError().constData());
        std::exit(1);
    }
    return process;
}

void stopUnits(QProcess& process) {
    process.terminate();
    process.waitForFinished(10000);
}

std::string address(const char* first, int n) {
    std::string base(first);
    const std::size_t dot = base.rfind('.');
    return base.substr(0, dot + 1) + std::to_string(std::stoi(base.substr(dot + 1)) + n);
}

struct Measured {
    double wall = 0;
    double cpu = 0;
    bool ok = false;
};

Measured runFleet(const QTemporaryDir& dir, const char* first, int units, int parallel) {
    static int round = 0;
    const QString folder = dir.filePath(QStringLiteral("run%1").arg(++round));
    QDir().mkpath(folder);
    QByteArray fleet = "unit,address,hardware\n";
    for (int n = 0; n < units; ++n)
        fleet += "U-" + QByteArray::number(n) + ',' + QByteArray::fromStdString(address(first, n)) +
                 ",new\n";
    QFile file(folder + QStringLiteral("/fleet.csv"));
    if (!file.open(QIODevice::WriteOnly) || file.write(fleet) != fleet.size())
        std::exit(1);
    file.close();
    FleetSetup setup;
    setup.Terminal = false;
    std::ostringstream out, err;
    const double cpuBefore = QuillonTest::cpuSeconds();
    const auto begin = Clock::now();
    const int code = Run_Fleet({QStringLiteral("--fleet"), folder + QStringLiteral("/fleet.csv"),
                                QStringLiteral("--record"), folder + QStringLiteral("/record.jsonl"),
                                QStringLiteral("--firmware-new"), dir.filePath(QStringLiteral("fw.sim")),
                                QStringLiteral("--parallel"), QString::number(parallel),
                                QStringLiteral("--boot"), QStringLiteral("--verify"),
                                QStringLiteral("--keep-config")},
                               setup, out, err);
    Measured m;
    m.wall = std::chrono::duration<double>(Clock::now() - begin).count();
    m.cpu = QuillonTest::cpuSeconds() - cpuBefore;
    m.ok = code == 0;
    if (!m.ok)
        std::fprintf(stderr, "the fleet ended with %d:\n%s%s", code, err.str().c_str(),
                     out.str().c_str());
    return m;
}

} // namespace

int main(int argc, char* argv[]) {
    const int kib = argc > 1 ? std::atoi(argv[1]) : 64;
    const QString serviceMs = argc > 2 ? QString::fromLatin1(argv[2]) : QStringLiteral("5");
    const int count = argc > 3 ? std::atoi(argv[3]) : 32;
    QTemporaryDir dir;
    QByteArray firmware(kib * 1024, '\0');
    std::mt19937 random(7);
    for (char& b : firmware)
        b = char(random());
    QFile fw(dir.filePath(QStringLiteral("fw.sim")));
    if (!fw.open(QIODevice::WriteOnly) || fw.write(firmware) != firmware.size())
        return 1;
    fw.close();

    constexpr const char* kClean = "127.35.0.10";
    constexpr const char* kLossy = "127.35.1.10";
    auto clean = startUnits(kClean, count, serviceMs, 0);
    auto lossy = startUnits(kLossy, count, serviceMs, 2);

    std::printf("bench_fleet: %d KiB firmware, %s ms a request, read back, %d units\n", kib,
                qPrintable(serviceMs), count);
    const Measured one = runFleet(dir, kClean, 1, 1);
    std::printf("one unit (T1):                 %7.2f s\n", one.wall);
    const Measured eight = runFleet(dir, kClean, count, 8);
    const double groups = double((count + 7) / 8);
    std::printf("%d units, --parallel 8:        %7.2f s = %.2f x %g x T1 (target 1.25)\n", count,
                eight.wall, eight.wall / (groups * one.wall), groups);
    const Measured all = runFleet(dir, kClean, count, count);
    std::printf("%d units, --parallel %d:       %7.2f s = %.2f x T1 (target 1.5)\n", count, count,
                all.wall, all.wall / one.wall);
    std::printf("fleet CPU, %d at once:         %7.1f %% of one core (target under 25)\n", count,
                100.0 * all.cpu / all.wall);
    std::printf("fleet peak memory:             %7.1f MB (target under 150)\n",
                QuillonTest::peakMegabytes());
    const Measured lossyRun = runFleet(dir, kLossy, count, count);
    std::printf("%d units, 2 %% lost:            %7.2f s = %.2f x the loss-free run (target "
                "1.3)\n",
                count, lossyRun.wall, lossyRun.wall / all.wall);
    stopUnits(*clean);
    stopUnits(*lossy);
    const bool ok = one.ok && eight.ok && all.ok && lossyRun.ok;
    if (!ok)
        std::printf("some runs did not end ok: the figures above are not comparable\n");
    return ok ? 0 : 1;
}
