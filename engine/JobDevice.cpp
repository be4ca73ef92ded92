#include "JobDevice.h"

#include "ExitCodes.h"

namespace SerUpdate {

namespace {

// How often a waiting call lets its caller tick (a window on the same thread), and how often it
// reports progress otherwise: the worker wakes the wait as soon as it is idle, so the step costs
// no time, and a fleet of waits stays cheap.
constexpr std::chrono::milliseconds kTickStep{10};
constexpr std::chrono::milliseconds kProgressStep{50};

std::uint32_t lastByteOf(std::uint32_t start, std::size_t size) {
    const std::size_t blocks = (size + kBlockSize - 1) / kBlockSize;
    return start + std::uint32_t(std::max<std::size_t>(blocks, 1) * kBlockSize) - 1;
}

} // namespace

TCause linkCause(TLinkFault fault) {
    switch (fault) {
    case TLinkFault::Permission:
        return TCause::PortPermission;
    case TLinkFault::Busy:
        return TCause::PortBusy;
    case TLinkFault::NoAnswer:
        return TCause::NoAnswer;
    case TLinkFault::AddressUnusable:
        return TCause::AddressUnusable;
    case TLinkFault::None:
    case TLinkFault::NotFound:
    case TLinkFault::Other:
        break;
    }
    return TCause::PortNotFound;
}

int linkFaultExitCode(TLinkFault fault) {
    return exitCodeOf(linkCause(fault));
}

TWorkerDevice::TWorkerDevice(TWorkerFactory makeWorker, std::string where)
    : makeWorker_(std::move(makeWorker)), where_(std::move(where)) {}

TWorkerDevice::~TWorkerDevice() = default;

void TWorkerDevice::Reopen() {
    worker_.reset(); // one link at a time: a TCP boot loader serves one connection
}

// The worker, made and started at the first exchange after a (re)open.
Tarm_SER& TWorkerDevice::worker() {
    if (!worker_) {
        worker_ = makeWorker_();
        worker_->SetStop(stop_);
        worker_->Start();
    }
    return *worker_;
}

int TWorkerDevice::Retries() const {
    return worker_ ? worker_->Retries.load() : 0;
}

TLinkFault TWorkerDevice::Fault() const {
    return worker_ ? worker_->PortFault() : TLinkFault::None;
}

std::string TWorkerDevice::FaultText() const {
    return worker_ ? worker_->PortError() : std::string();
}

// Waits for the request started to end, reporting the bytes done of a transfer.
TStepResult TWorkerDevice::finish(int started, const TProgressReport* progress) {
    if (started != kStarted)
        return TStepResult::NotStarted;
    Tarm_SER& w = *worker_;
    while (!w.WaitUntilIdle(tick_ ? kTickStep : kProgressStep)) {
        if (progress)
            (*progress)(w.Address - w.AreaStart);
        if (tick_)
            tick_();
    }
    if (w.PortOpen != 1)
        return w.PortFault() == TLinkFault::AddressUnusable ? TStepResult::AddressUnusable
                                                            : TStepResult::LinkFault;
    if (w.Failed)
        return TStepResult::NoAnswer;
    if (progress)
        (*progress)(w.AreaEnd - w.AreaStart + 1);
    answered_ = true;
    return TStepResult::Ok;
}

TStepResult TWorkerDevice::GoToBoot(std::uint16_t applicationPort) {
    const bool answeredBefore = answered_;
    const TStepResult sent = finish(worker().StartGoToBoot(applicationPort));
    answered_ = answeredBefore; // a command without a reply proves nothing
    return sent;
}

TStepResult TWorkerDevice::GoToApp() {
    return finish(worker().StartGoToApplication());
}

TStepResult TWorkerDevice::ReadProtection(std::uint8_t memorySelect, std::uint32_t address,
                                          std::uint32_t& word) {
    worker().MemoryType = memorySelect;
    const TStepResult read = finish(worker().StartProtectionRead(address));
    word = worker_->ProtectionWord;
    return read;
}

TStepResult TWorkerDevice::Erase(std::uint8_t memorySelect, std::uint32_t start,
                                 std::uint32_t blocks) {
    worker().MemoryType = memorySelect;
    return finish(worker().StartErase(start, blocks));
}

TStepResult TWorkerDevice::Write(const TImage& image, const TProgressReport& progress) {
    worker().MemoryType = image.MemorySelect;
    return finish(worker().StartWriteBytes(
                      {image.Start, lastByteOf(image.Start, image.Bytes.size())}, image.Bytes),
                  &progress);
}

// Read into memory, as every updater reads: no file on disk.
TStepResult TWorkerDevice::Read(const TImage& image, std::uint32_t size,
                                std::vector<std::uint8_t>& bytes, const TProgressReport& progress) {
    worker().MemoryType = image.MemorySelect;
    const TStepResult read = finish(
        worker().StartReadToMemory({image.Start, lastByteOf(image.Start, size)}, size), &progress);
    const std::vector<std::uint8_t>& back = worker_->ReadBack();
    bytes.assign(back.begin(),
                 back.begin() + std::ptrdiff_t(std::min<std::size_t>(size, back.size())));
    return read;
}

TStepResult TWorkerDevice::WriteCheckWord(std::uint8_t memorySelect, std::uint32_t address,
                                          std::uint8_t command, std::uint32_t crc,
                                          std::uint32_t length) {
    worker().MemoryType = memorySelect;
    return finish(worker().StartCheckWord(command, address, crc, length));
}

TWorkerFactory serialWorkerFactory(std::string port, TReplyLimits limits,
                                   std::string deviceFolder) {
    return [port = std::move(port), limits, folder = std::move(deviceFolder)] {
        return std::make_unique<Tarm_SER>(port, limits, folder);
    };
}

TWorkerFactory linkWorkerFactory(TTransportFactory makeLink, TReplyLimits limits) {
    return [makeLink = std::move(makeLink), limits] {
        return std::make_unique<Tarm_SER>(makeLink(), limits);
    };
}

TJobDeviceFactory workerDeviceFactory(TWorkerFactory makeWorker, std::string where) {
    return [makeWorker = std::move(makeWorker), where = std::move(where)](
               const TIpv4Address&, std::uint16_t, std::string&) -> std::unique_ptr<TJobDevice> {
        return std::make_unique<TWorkerDevice>(makeWorker, where);
    };
}

TJobDeviceFactory networkDeviceFactory(TLinkMaker makeLink, TReplyLimits limits) {
    return [makeLink = std::move(makeLink), limits](const TIpv4Address& address, std::uint16_t port,
                                                    std::string&) -> std::unique_ptr<TJobDevice> {
        const TNetEndpoint device{hostOrder(address), port};
        return std::make_unique<TWorkerDevice>(
            linkWorkerFactory([makeLink, device] { return makeLink(device); }, limits),
            std::string());
    };
}

TJobDeviceFactory udpDeviceFactory(TReplyLimits limits, TUdpLimits udp) {
    return networkDeviceFactory(
        [udp](TNetEndpoint device) { return std::make_unique<TUdpTransport>(device, udp); },
        limits);
}

} // namespace SerUpdate
