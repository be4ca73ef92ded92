/*
 * Drives a serial port through a TSerialBackend and turns device events into handler calls. Open
 * starts a watcher thread, which blocks in the backend, passes each event mask to handOverEvents
 * and waits for the done callback before it looks for the next event. DispatchEvents runs either
 * in that thread or as a job of the main-thread runner. Setters of line properties re-apply the
 * settings to an open port, while those of device name, folder, event mask and buffer sizes demand
 * a closed one.
 */
#include "CommInt.h"

#include <array>
#include <string>

namespace SerUpdate {

namespace {

// Indexed by the ordinal of TBaudrate, so both lists must keep the same order and length: br9600
// is ordinal 6 and picks 9600.
constexpr std::array<int, 17> kBaudrates = {110,    300,    600,    1200,    2400,   4800,
                                            9600,   14400,  19200,  38400,   56000,  57600,
                                            115200, 128000, 256000, 1500000, 3000000};

} // namespace

int baudrateValue(TBaudrate rate) {
    return kBaudrates.at(static_cast<std::size_t>(rate));
}

// The code goes into the message as well as the field: "Read error" with 5 reads "Read error
// (Error: 5) ", trailing space included.
ECommError::ECommError(const char* text, int errorCode)
    : std::runtime_error(std::string(text) + " (Error: " + std::to_string(errorCode) + ") "),
      ErrorCode(errorCode) {}

// ---- TCommEventChars ----

TCommEventChars& TCommEventChars::operator=(const TCommEventChars& other) {
    // The fields are assigned directly instead of through set, so an open port gets its settings
    // applied once for the five characters, not five times.
    xon_ = other.xon_;
    xoff_ = other.xoff_;
    error_ = other.error_;
    eof_ = other.eof_;
    evt_ = other.evt_;
    if (port_)
        port_->ApplyLineSettings();
    return *this;
}

void TCommEventChars::set(char& field, char value) {
    field = value;
    if (port_)
        port_->ApplyLineSettings();
}

// ---- TCommEventThread ----

TCommEventThread::TCommEventThread(
    TSerialBackend& backend, TCommEventTypes mask,
    std::function<void(TCommEventTypes, std::function<void()>)> dispatch)
    : backend_(backend), mask_(mask), dispatch_(std::move(dispatch)),
      sync_(std::make_shared<Sync>()) {
    thread_ = std::thread([this] { run(); });
}

TCommEventThread::~TCommEventThread() {
    StopWatching();
}

void TCommEventThread::StopWatching() {
    if (!thread_.joinable())
        return;
    {
        // Stop changes under the mutex so that run cannot check its wait condition, miss the
        // change and then sleep through the notification.
        std::lock_guard lock(sync_->Mutex);
        sync_->Stop = true;
    }
    // The thread may be blocked in either of two places, the condition variable or the backend's
    // event wait, so both are woken before the join.
    sync_->Changed.notify_all();
    backend_.WakeEventWait();
    thread_.join();
    backend_.Purge(true, true);
}

void TCommEventThread::run() {
    // Hand-overs are numbered from 1 because Done starts at 0; otherwise the first wait would end
    // before its dispatch had run.
    for (std::uint64_t handOver = 1;; ++handOver) {
        const TCommEventTypes mask = backend_.WaitForEvent(mask_);
        if (mask.mask() == 0)
            return;
        lastEvent_ = mask;
        // Waits until the dispatch has run (maybe in another thread, maybe after this thread
        // has ended: the closure keeps the shared state alive) or the end is asked.
        dispatch_(mask, [sync = sync_, handOver] {
            {
                std::lock_guard lock(sync->Mutex);
                sync->Done = handOver;
            }
            sync->Changed.notify_all();
        });
        std::unique_lock lock(sync_->Mutex);
        // Stop also ends the wait, so StopWatching can join even when the main thread has not run
        // the queued job.
        sync_->Changed.wait(lock, [&] { return sync_->Done == handOver || sync_->Stop; });
        if (sync_->Stop)
            return;
    }
}

// ---- TCustomComm ----

TCustomComm::TCustomComm()
    : backend_(makeSerialBackend()), self_(std::make_shared<TCustomComm*>(this)) {}

TCustomComm::~TCustomComm() {
    Close();
}

void TCustomComm::EnsureClosed() const {
    if (IsOpen())
        throw ECommError(CommText::PortOpen, -1);
}

void TCustomComm::Open() {
    EnsureClosed();
    OpenDevice();
    // The watcher keeps its own copy of the event mask, which is why SetMonitorEvents demands a
    // closed port: a later change would not reach a running thread.
    watcher_ = std::make_unique<TCommEventThread>(
        *backend_, monitorEvents_, [this](TCommEventTypes mask, std::function<void()> done) {
            handOverEvents(mask, std::move(done));
        });
    backend_->ApplyTimeouts();
    ApplyLineSettings();
    backend_->ApplyBufferSizes(readBufSize_, writeBufSize_);
}

void TCustomComm::OpenDevice() {
    backend_->Open(devicePathForPort(deviceName_, deviceFolder_));
}

TLineSettings TCustomComm::lineSettings() {
    // Both thresholds are a quarter of the read buffer: 4096 bytes give 1024. They are computed
    // here, so XonLimit and XoffLimit return 0 until settings are first applied.
    xonLimit_ = xoffLimit_ = readBufSize_ / 4;
    TLineSettings s;
    s.BitRate = baudrateValue(baudRate_);
    s.Parity = parity_;
    s.Stopbits = stopbits_;
    s.Databits = databits_;
    s.FlowControl = flowControl_;
    s.Options = options_;
    s.XonChar = eventChars_.XonChar();
    s.XoffChar = eventChars_.XoffChar();
    s.ErrorChar = eventChars_.ErrorChar();
    s.EofChar = eventChars_.EofChar();
    s.EvtChar = eventChars_.EvtChar();
    s.XonLimit = xonLimit_;
    s.XoffLimit = xoffLimit_;
    return s;
}

void TCustomComm::ApplyLineSettings() {
    if (!IsOpen())
        return;
    backend_->ApplyLineSettings(lineSettings());
    // Without flow control neither DTR nor RTS is driven until SetDtrLine.
    if (flowControl_ == TFlowControl::fcNone)
        backend_->DropModemLines();
}

void TCustomComm::Close() {
    if (!IsOpen())
        return;
    // The watcher waits on the backend, and StopWatching purges the device queues, so this must
    // come before the device is closed.
    watcher_->StopWatching();
    watcher_.reset();
    backend_->Close();
}

int TCustomComm::WriteBytes(const void* buffer, int count) {
    // Reads and writes share one lock, so ReadBytes waits while another thread's WriteBytes is in
    // progress.
    std::lock_guard lock(ioLock_);
    return backend_->Write(buffer, count, writeTimeout_);
}

int TCustomComm::ReadBytes(void* buffer, int count) {
    std::lock_guard lock(ioLock_);
    return backend_->Read(buffer, count);
}

int TCustomComm::QueuedInputCount() {
    return IsOpen() ? backend_->QueuedInputCount() : -1;
}

bool TCustomComm::WaitForInput(int timeoutMs) {
    return IsOpen() && backend_->WaitForInput(timeoutMs);
}

void TCustomComm::ClearInput() {
    if (IsOpen())
        backend_->Purge(true, false);
}

void TCustomComm::ClearOutput() {
    if (IsOpen())
        backend_->Purge(false, true);
}

void TCustomComm::SetDtrLine(bool on) {
    if (!IsOpen())
        throw ECommError(CommText::NotOpen, -1);
    backend_->SetDtr(on);
}

bool TCustomComm::hasHandlerFor(TCommEventTypes mask) const {
    using E = TCommEventType;
    return (mask.contains(E::evRxChar) && OnRxChar) || (mask.contains(E::evError) && OnError);
}

// Runs DispatchEvents through the main-thread runner when one is set; with no handler for these
// events there is nothing to run.
void TCustomComm::handOverEvents(TCommEventTypes mask, std::function<void()> done) {
    // done must run on this path too, or the watcher would stay blocked until it is stopped.
    if (!hasHandlerFor(mask)) {
        done();
        return;
    }
    if (!mainThread_) {
        DispatchEvents(mask);
        done();
        return;
    }
    // The job may run after the port is gone: it then only releases the watcher.
    mainThread_([port = std::weak_ptr<TCustomComm*>(self_), mask, done = std::move(done)] {
        if (auto alive = port.lock())
            (*alive)->DispatchEvents(mask);
        done();
    });
}

void TCustomComm::DispatchEvents(TCommEventTypes mask) {
    using E = TCommEventType;
    // Counted once before the handlers run, so OnRxChar gets the number from before an earlier
    // handler could read bytes.
    int queued = 0;
    try {
        queued = IsOpen() ? backend_->QueuedInputCount() : 0;
    } catch (const ECommError&) {
        queued = 0; // a gone device has nothing queued
    }
    const int errors = 0; // a tty keeps no sticky line-error flags to read and clear
    const std::pair<E, const std::function<void(TCustomComm*)>*> plain[] = {
        {E::evBreak, &OnBreak}, {E::evCts, &OnCts}, {E::evDsr, &OnDsr}};
    for (const auto& [event, handler] : plain)
        if (mask.contains(event) && *handler)
            (*handler)(this);
    if (mask.contains(E::evError) && OnError)
        OnError(this, errors);
    if (mask.contains(E::evRing) && OnRing)
        OnRing(this);
    if (mask.contains(E::evRlsd) && OnRlsd)
        OnRlsd(this);
    // An evRxChar whose bytes have been read in the meantime finds queued at 0 and makes no call.
    if (mask.contains(E::evRxChar) && OnRxChar && queued > 0)
        OnRxChar(this, queued);
    if (mask.contains(E::evRxFlag) && OnRxFlag)
        OnRxFlag(this);
    if (mask.contains(E::evTxEmpty) && OnTxEmpty)
        OnTxEmpty(this);
}

// ---- property setters ----

void TCustomComm::SetDeviceName(const std::string& name) {
    // Equality is tested before EnsureClosed, so assigning the current name to an open port is
    // accepted, while a different one throws. The folder, event mask and buffer size setters work
    // likewise.
    if (name == deviceName_)
        return;
    EnsureClosed();
    deviceName_ = name;
}

void TCustomComm::SetDeviceFolder(const std::string& folder) {
    if (folder == deviceFolder_)
        return;
    EnsureClosed();
    deviceFolder_ = folder;
}

void TCustomComm::SetMonitorEvents(TCommEventTypes events) {
    if (events == monitorEvents_)
        return;
    EnsureClosed();
    monitorEvents_ = events;
}

void TCustomComm::SetReadBufSize(int size) {
    if (size == readBufSize_)
        return;
    EnsureClosed();
    readBufSize_ = size;
}

void TCustomComm::SetWriteBufSize(int size) {
    if (size == writeBufSize_)
        return;
    EnsureClosed();
    writeBufSize_ = size;
}

namespace {
// Stores value and re-applies the line settings when it changed.
template <typename T> void storeAndApply(T& field, T value, TCustomComm& port) {
    // An unchanged value returns before the device is touched: setting br9600 on a new port does
    // nothing.
    if (field == value)
        return;
    field = value;
    port.ApplyLineSettings();
}
} // namespace

void TCustomComm::SetBaudRate(TBaudrate rate) {
    storeAndApply(baudRate_, rate, *this);
}
void TCustomComm::SetParity(TParity parity) {
    storeAndApply(parity_, parity, *this);
}
void TCustomComm::SetStopbits(TStopbits stopbits) {
    storeAndApply(stopbits_, stopbits, *this);
}
void TCustomComm::SetDatabits(TDatabits databits) {
    storeAndApply(databits_, databits, *this);
}
void TCustomComm::SetOptions(TCommOptions options) {
    storeAndApply(options_, options, *this);
}
void TCustomComm::SetFlowControl(TFlowControl flow) {
    storeAndApply(flowControl_, flow, *this);
}

} // namespace SerUpdate
