// Speed of the boot-protocol worker against the simulator paced like a 115200 bit/s line: writes
// and reads back the whole firmware area, reads the 26-byte bank list (one block exchange, alone
// and as the whole --read-config run with its protection read), then measures the CPU used while
// idle.
// Usage: bench_serial [kibibytes (default 128)] [idle seconds (default 3)]

#include "BankFormat.h"
#include "BootSimulator.h"
#include "UnitReading.h"
#include "arm_usb.h"
#include "support/ProcessUsage.h"

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

using namespace SerUpdate;
using Clock = std::chrono::steady_clock;

namespace {

// The same constant paces the simulator and feeds lineSeconds, so the measured times and the ideal
// ones refer to one line speed.
constexpr int kLineRate = 115200;
// A character costs ten bits on the line, the eight data bits plus start and stop bit, so 115200
// bit/s carries 11520 characters a second.
constexpr double kBitsPerChar = 10.0;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Ideal time for this many characters sent back to back, with no pauses between frames: 1152
// characters take 0.1 s.
double lineSeconds(double chars) {
    return chars * kBitsPerChar / kLineRate;
}

// Times are in seconds. One value stands for a single request, a mean over repeats or the sum of
// several requests, so report can print them all alike.
struct Phase {
    double wall;
    double cpu;
    bool failed;
};

// Runs one request to its end; wall time and the worker thread's CPU time.
template <typename Start> Phase measure(Tarm_SER& worker, Start start) {
    // The CPU time is read before the wall clock starts, which keeps this query out of the
    // measured wall time.
    const auto cpu0 = worker.WorkerCpuTime();
    const auto t0 = Clock::now();
    if (start() != kStarted) {
        std::fprintf(stderr, "request did not start\n");
        std::exit(1);
    }
    worker.WaitUntilIdle(std::chrono::hours(1));
    // Braced initialisers are evaluated from left to right, so the wall clock stops before the
    // worker is asked for its CPU time.
    return {seconds(Clock::now() - t0), seconds(worker.WorkerCpuTime() - cpu0), worker.Failed};
}

// The ratio is measured time over ideal line time: 1.000 means the worker adds nothing to what the
// line itself needs. Both line and p.wall are divisors and must not be zero.
void report(const char* name, const Phase& p, double line) {
    std::printf("%-10s line %7.3f s  measured %7.3f s  ratio %5.3f  worker CPU %6.3f s (%4.2f%% "
                "of one core)%s\n",
                name, line, p.wall, p.wall / line, p.cpu, 100.0 * p.cpu / p.wall,
                p.failed ? "  FAILED" : "");
}

// A view that shows nothing: the bench prints its own figures.
class SilentView : public TUpdateView {
public:
    void Show_Status(TInitStatus, TStageStatus, TStageStatus) override {}
    void Show_Progress(int) override {}
    void Set_Progress_Timer(bool) override {}
    void Process_Messages() override {}
};

// The bank list read alone, one block exchange; the mean of `repeats`.
void benchBankList(BootSim::BootSimulator& sim, Tarm_SER& worker, int repeats) {
    const std::vector<std::uint8_t> list = {0x04, 0,    0,    0, 0xC0, 0xA8, 0,    0x15, 0xFF,
                                            0xFF, 0xFF, 0,    1, 0xC0, 0xA8, 0,    1,    0x11,
                                            0x27, 0,    0x0C, 2, 0xC7, 1,    0xC7, 1};
    sim.SetMemory(kConfigurationArea.First, list);
    // Starts at zero because each repeat adds its share, 1/repeats of its times; after 20 repeats
    // the sums are the means. A failure in one repeat sticks for the whole phase.
    Phase block{0, 0, false};
    for (int i = 0; i < repeats; ++i) {
        const Phase p = measure(worker, [&] {
            return worker.StartReadToMemory(kConfigurationArea, Quillon::kBankListSize);
        });
        // Fewer bytes than a block are asked for, yet the device answers in whole blocks, so
        // ReadBack must hold 128 bytes. Any other size counts as a failure.
        block = {block.wall + p.wall / repeats, block.cpu + p.cpu / repeats,
                 block.failed || p.failed || worker.ReadBack().size() != 128};
    }
    report("bank list", block, lineSeconds(kReadFrameLength + kDataReplyLength));
}

// The whole reading run of --read-config, on a port no other worker holds.
void benchReadConfig(BootSim::BootSimulator& sim, const QTemporaryDir& dir, int repeats) {
    // The run makes two such exchanges, protection and bank list, hence the factor 2 in the
    // printed line time.
    const double exchange = lineSeconds(kReadFrameLength + kDataReplyLength);
    SilentView view;
    TReadOptions read;
    read.Action = TReadAction::ReadConfig;
    read.File = dir.filePath(QStringLiteral("unit.bin")).toStdString();
    const std::string port = sim.SlavePath();
    // The reader gets a factory rather than a worker and opens the port through it. The lambda
    // holds port by reference, so port has to outlive the reader.
    TUnitReader reader(
        oldHardware(), [&port] { return std::make_unique<Tarm_SER>(port); }, port, view);
    double wall = 0;
    bool failed = false;
    for (int i = 0; i < repeats; ++i) {
        const auto t0 = Clock::now();
        // After a first failure the short circuit skips the remaining runs, and the printed line
        // ends in FAILED.
        failed = failed || reader.Run(read, {}).Outcome.ExitCode != 0;
        wall += seconds(Clock::now() - t0) / repeats;
    }
    std::printf("%-10s line %7.3f s  measured %7.3f s  ratio %5.3f  (port opened, protection "
                "read, block read, file written)%s\n",
                "read-config", 2 * exchange, wall, wall / (2 * exchange), failed ? "  FAILED" : "");
}

} // namespace

int main(int argc, char* argv[]) {
    const int kib = argc > 1 ? std::atoi(argv[1]) : 128;
    const int idleSeconds = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::uint32_t size = std::uint32_t(kib) * 1024;
    // The protocol moves 128-byte blocks: the default 128 KiB are 131072 bytes, or 1024 blocks.
    const double blocks = size / 128.0;

    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("sim52816.sim"));
    QByteArray bytes(qsizetype(size), '\0');
    // A fixed seed gives the same image on every run, so figures from different runs describe the
    // same data.
    std::mt19937 random(52816);
    for (auto& b : bytes)
        b = char(random());
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return 1;
    // Closing flushes the image to disk before the worker opens it by name.
    file.close();

    BootSim::BootSimulator sim;
    sim.Start();
    sim.SetPacing(kLineRate);
    auto worker = std::make_unique<Tarm_SER>(sim.SlavePath());
    worker->Start();

    worker->FileName = image.toStdString();
    std::uint32_t written = 0;
    const Phase write =
        measure(*worker, [&] { return worker->StartWriteFromFile(kFirmwareArea, written); });
    const double writeLine =
        lineSeconds(blocks * (kWriteFrameLength + double(BootSim::kAck.size())));

    // FileName names the source of a write and the target of a read. It has to change here, or the
    // read-back would go over the image.
    worker->FileName = dir.filePath(QStringLiteral("USB.b79")).toStdString();
    const Phase read =
        measure(*worker, [&] { return worker->StartReadToFile(kFirmwareArea, size); });
    const double readLine = lineSeconds(blocks * (kReadFrameLength + kDataReplyLength));
    QFile back(QString::fromStdString(worker->FileName));
    back.open(QIODevice::ReadOnly);
    const bool same = back.readAll() == bytes;

    std::printf("%d KiB, %d blocks, %d bit/s, %g bits per character, ack %zu characters\n", kib,
                int(blocks), kLineRate, kBitsPerChar, BootSim::kAck.size());
    report("write", write, writeLine);
    report("read-back", read, readLine);
    const Phase total{write.wall + read.wall, write.cpu + read.cpu, write.failed || read.failed};
    report("total", total, writeLine + readLine);
    std::printf("read-back equals the file: %s\n", same ? "yes" : "NO");
    benchBankList(sim, *worker, 20);

    // The process figure also covers the simulator, which runs in this process; the worker's own
    // thread is therefore sampled separately.
    const double cpuIdle0 = QuillonTest::cpuSeconds();
    const auto workerIdle0 = worker->WorkerCpuTime();
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    const double idleProcess = QuillonTest::cpuSeconds() - cpuIdle0;
    const double idleWorker = seconds(worker->WorkerCpuTime() - workerIdle0);

    std::printf("idle %d s: process CPU %.4f s (%.3f%% of one core), worker thread %.6f s\n",
                idleSeconds, idleProcess, 100.0 * idleProcess / idleSeconds, idleWorker);
    worker.reset(); // the reading run opens the port itself
    benchReadConfig(sim, dir, 20);
    // The exit code covers the write, the read-back and their comparison. The bank list and the
    // configuration run report a failure in their printed lines.
    return same && !total.failed ? 0 : 1;
}
