// The production station against 1, 3 and 6 simulated converters at once, each paced like a
// 115200 bit/s line and each in a process of its own (the quillon-simulator program), so that this
// process's CPU time is the station's alone. Prints each run's wall time against one unit alone
// and the station's CPU share of one core.
// Usage: bench_station [firmware KiB (default 32)] [--verify] [--short-pauses]
// (--short-pauses leaves out the sequence's fixed pauses of 1.2 s and 0.5 s, which otherwise
// hide part of what the ports cost each other.)

#include "app/StationCommand.h"
#include "support/ProcessUsage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>

using namespace Quillon;
using Clock = std::chrono::steady_clock;

namespace {

// A simulated converter in its own process; its pty path.
struct Device {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    QString path;
};

Device startDevice() {
    Device device;
    device.process->start(QStringLiteral(BOOT_SIMULATOR),
                          {QStringLiteral("--pace"), QStringLiteral("115200")});
    if (!device.process->waitForStarted() || !device.process->waitForReadyRead(10000)) {
        std::fprintf(stderr, "the simulator did not start\n");
        std::exit(1);
    }
    // The first line says where it listens: "link=serial port=/dev/pts/N".
    const QString line = QString::fromLocal8Bit(device.process->readLine()).trimmed();
    device.path = line.section(QStringLiteral("port="), 1).section(QLatin1Char(' '), 0, 0);
    return device;
}

void stopDevice(Device& device) {
    device.process->terminate(); // the simulator ends on SIGTERM
    device.process->waitForFinished(10000);
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

struct Measured {
    double wall = 0;
    double cpu = 0;
    bool ok = false;
};

Measured runStation(const QTemporaryDir& dir, int ports, bool verify, bool shortPauses) {
    QStringList units{QStringLiteral("unit,Eth_IP4")};
    for (int i = 0; i < ports; ++i)
        units.append(QStringLiteral("U%1,%2").arg(i).arg(20 + i));
    writeFile(dir.filePath(QStringLiteral("units.csv")), units.join(QLatin1Char('\n')).toUtf8());
    QFile::remove(dir.filePath(QStringLiteral("record.jsonl")));
    std::vector<Device> devices;
    QStringList paths;
    for (int i = 0; i < ports; ++i) {
        devices.push_back(startDevice());
        paths.append(devices.back().path);
    }
    QStringList args{QStringLiteral("--station"),  dir.filePath(QStringLiteral("Plant")),
                     QStringLiteral("--units"),    dir.filePath(QStringLiteral("units.csv")),
                     QStringLiteral("--ports"),    paths.join(QLatin1Char(',')),
                     QStringLiteral("--firmware"), dir.filePath(QStringLiteral("firmware.bin")),
                     QStringLiteral("--record"),   dir.filePath(QStringLiteral("record.jsonl"))};
    if (verify)
        args.append(QStringLiteral("--verify"));
    StationSetup setup;
    setup.Terminal = false;
    if (shortPauses)
        setup.Timing.Sequence = {std::chrono::milliseconds(10), std::chrono::milliseconds(10)};
    std::ostringstream out, err;
    const double cpu0 = QuillonTest::cpuSeconds();
    const auto t0 = Clock::now();
    const int code = Run_Station(args, setup, out, err);
    Measured measured{std::chrono::duration<double>(Clock::now() - t0).count(),
                      QuillonTest::cpuSeconds() - cpu0, code == 0};
    for (Device& device : devices)
        stopDevice(device);
    if (!measured.ok)
        std::fprintf(stderr, "%s%s", err.str().c_str(), out.str().c_str());
    return measured;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    int kib = 32;
    bool verify = false;
    bool shortPauses = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--verify") == 0)
            verify = true;
        else if (std::strcmp(argv[i], "--short-pauses") == 0)
            shortPauses = true;
        else
            kib = std::atoi(argv[i]);
    }
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("Plant"));
    writeFile(dir.filePath(QStringLiteral("Plant/ParGen.xml")),
              "<Par_Gen><Select_Device>0</Select_Device></Par_Gen>");
    QByteArray firmware(kib * 1024, '\0');
    std::mt19937 random(52816);
    for (auto& b : firmware)
        b = char(random());
    writeFile(dir.filePath(QStringLiteral("firmware.bin")), firmware);

    std::printf("%d KiB firmware and a bank list a unit, 115200 bit/s, %s, %s\n", kib,
                verify ? "verified" : "not verified",
                shortPauses ? "short pauses" : "the shipped pauses");
    bool allOk = true;
    double alone = 0;
    for (const int ports : {1, 3, 6}) {
        const Measured m = runStation(dir, ports, verify, shortPauses);
        if (ports == 1)
            alone = m.wall;
        allOk = allOk && m.ok;
        std::printf("%d port(s): wall %7.3f s  %5.3f x one unit alone  station CPU %6.3f s "
                    "(%5.2f%% of one core)%s\n",
                    ports, m.wall, m.wall / alone, m.cpu, 100.0 * m.cpu / m.wall,
                    m.ok ? "" : "  FAILED");
    }
    return allOk ? 0 : 1;
}
