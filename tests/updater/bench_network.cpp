// Speed of the network links against the simulated converter, which takes a fixed service time
// for each request: writes 128 KiB of firmware and reads it back over TCP, over UDP, and over UDP
// with a share of datagrams lost. Prints the worker's time against the device's own service time
// for each request served once (a request sent again keeps the device busy too, so the time the
// device actually spent would hide the cost of needless repeats), the cost of each lost datagram
// and the worker's CPU time.
// Usage: bench_network [kibibytes (default 128)] [service ms per block (default 5)]
//                      [loss percent (default 2)]

#include "NetBootSimulator.h"
#include "TcpTransport.h"
#include "UdpTransport.h"
#include "arm_usb.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

using namespace SerUpdate;
using Clock = std::chrono::steady_clock;
using BootSim::Link;

namespace {

// The benchmark's own loopback address.
constexpr const char* kLoopback = "127.0.0.9";

double seconds(auto d) {
    return std::chrono::duration<double>(d).count();
}

struct Run {
    double Wall = 0;
    double Cpu = 0;
    double Service = 0; // each request served once
    double Busy = 0;    // what the device spent, repeats included
    int Lost = 0;
    int Retries = 0;
    bool Ok = false;
};

Run runOnce(Link link, const std::string& file, std::uint32_t size,
            std::chrono::microseconds service, double loss) {
    BootSim::NetBootSimulator sim;
    sim.Start(link, kLoopback);
    sim.SetServiceTime(service);
    sim.SetLoss(loss, 11);
    const TNetEndpoint device{*parseIPv4Address(kLoopback), sim.Port()};
    std::unique_ptr<TTransport> transport;
    if (link == Link::Tcp)
        transport = std::make_unique<TTcpTransport>(device);
    else
        transport = std::make_unique<TUdpTransport>(device);
    TReplyLimits limits;
    limits.AckSilence = limits.DataReply = std::chrono::milliseconds(2000);
    Tarm_SER worker(std::move(transport), limits);
    worker.Start();
    worker.StartProtectionRead();
    worker.WaitUntilIdle(std::chrono::seconds(30));
    const std::string back = file + ".back";
    Run run;
    const auto service0 = sim.ServiceTimeSpent();
    const auto lost0 = sim.LostDatagrams();
    const auto cpu0 = worker.WorkerCpuTime();
    const auto t0 = Clock::now();
    worker.FileName = file;
    std::uint32_t written = 0;
    worker.StartWriteFromFile(kFirmwareArea, written);
    worker.WaitUntilIdle(std::chrono::hours(1));
    run.Ok = !worker.Failed;
    run.Retries = worker.Retries;
    worker.FileName = back;
    worker.StartReadToFile(kFirmwareArea, size);
    worker.WaitUntilIdle(std::chrono::hours(1));
    run.Wall = seconds(Clock::now() - t0);
    run.Cpu = seconds(worker.WorkerCpuTime() - cpu0);
    run.Service = seconds(service) * double(2 * (size / kBlockSize));
    run.Busy = seconds(sim.ServiceTimeSpent() - service0);
    run.Lost = sim.LostDatagrams() - lost0;
    run.Ok = run.Ok && !worker.Failed;
    run.Retries += worker.Retries;
    std::remove(back.c_str());
    return run;
}

void print(const char* name, const Run& r) {
    std::printf("%-12s %s time %7.3f s  device service %7.3f s  ratio %5.3f  device busy %7.3f s"
                "  lost %4d  retries %4d  worker CPU %6.3f s (%4.2f%% of the time)\n",
                name, r.Ok ? "ok    " : "FAILED", r.Wall, r.Service, r.Wall / r.Service, r.Busy,
                r.Lost, r.Retries, r.Cpu, 100.0 * r.Cpu / r.Wall);
}

} // namespace

int main(int argc, char* argv[]) {
    const int kib = argc > 1 ? std::atoi(argv[1]) : 128;
    const int serviceMs = argc > 2 ? std::atoi(argv[2]) : 5;
    const double lossPercent = argc > 3 ? std::atof(argv[3]) : 2.0;
    const std::uint32_t size = std::uint32_t(kib) * 1024;
    if (size == 0 || size > kFirmwareArea.Size()) {
        std::fprintf(stderr, "usage: bench_network [KiB 1-128] [service ms] [loss percent]\n");
        return 2;
    }
    const std::string file = "bench_network_firmware.sim";
    {
        std::mt19937 random(1);
        std::FILE* out = std::fopen(file.c_str(), "wb");
        for (std::uint32_t i = 0; i < size; ++i)
            std::fputc(int(random() & 0xFF), out);
        std::fclose(out);
    }
    const auto service = std::chrono::microseconds(serviceMs * 1000);
    std::printf("%d KiB written and read back (%u requests), device service %d ms a request\n", kib,
                2 * (size / 128), serviceMs);
    const Run tcp = runOnce(Link::Tcp, file, size, service, 0);
    print("TCP", tcp);
    const Run udp = runOnce(Link::Udp, file, size, service, 0);
    print("UDP", udp);
    const Run lossy = runOnce(Link::Udp, file, size, service, lossPercent / 100);
    char name[32];
    std::snprintf(name, sizeof name, "UDP %.0f%% loss", lossPercent);
    print(name, lossy);
    std::printf("UDP with %.0f%% loss against none: %.3f x; each lost datagram adds %.2f ms\n",
                lossPercent, lossy.Wall / udp.Wall,
                lossy.Lost > 0 ? 1000.0 * (lossy.Wall - udp.Wall) / lossy.Lost : 0.0);
    std::remove(file.c_str());
    return tcp.Ok && udp.Ok && lossy.Ok ? 0 : 1;
}
