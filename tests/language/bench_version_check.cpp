// Gives up on hostile version servers and prints what each check leaves behind: how long the
// check took, the process's threads and sockets before and after, and the CPU time and memory
// the process spends in the seconds after it (the event loop running, as in the program).
//
// Each server in a fresh process, so that what one check leaves cannot blur the next:
//
//     for s in header body silent drip; do bench_version_check 2000 5000 $s; done
#include "language/VersionCheck.h"

#include "support/HostileServer.h"
#include "support/ProcessUsage.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <chrono>
#include <cstdio>
using QuillonTest::HostileServer;

namespace {

double rssMegabytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

void runEventLoop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int deadline = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int watch = argc > 2 ? std::atoi(argv[2]) : 5000;
    const QByteArray only = argc > 3 ? QByteArray(argv[3]) : QByteArray();
    const struct {
        const char* name;
        HostileServer::Mode mode;
    } servers[] = {
        {"header", HostileServer::Mode::EndlessHeader},
        {"body", HostileServer::Mode::EndlessBody},
        {"silent", HostileServer::Mode::Silent},
        {"drip", HostileServer::Mode::SlowDrip},
    };
    std::printf("deadline %d ms, watched for %d ms after the check\n", deadline, watch);
    std::printf("%-15s %9s %15s %15s %12s %14s\n", "server", "check ms", "threads b/a",
                "sockets b/a", "CPU after %", "RSS growth MB");
    for (const auto& s : servers) {
        if (!only.isEmpty() && only != s.name)
            continue;
        const HostileServer server(s.mode);
        const int threads = QuillonTest::Thread_Count();
        const int sockets = QuillonTest::Socket_Count();
        QElapsedTimer clock;
        clock.start();
        const bool newer =
            Quillon::Check_Version(server.Site(), std::chrono::milliseconds(deadline));
        const qint64 took = clock.elapsed();
        const int threadsAfter = QuillonTest::Thread_Count();
        const int socketsAfter = QuillonTest::Socket_Count();
        const double cpu = QuillonTest::cpuSeconds();
        const double rss = rssMegabytes();
        runEventLoop(watch);
        const double cpuShare = (QuillonTest::cpuSeconds() - cpu) * 100000.0 / watch;
        std::printf("%-15s %9lld %7d/%-7d %7d/%-7d %12.1f %14.1f%s\n", s.name,
                    static_cast<long long>(took), threads, threadsAfter, sockets, socketsAfter,
                    cpuShare, rssMegabytes() - rss, newer ? "  (newer?!)" : "");
    }
    return 0;
}
