#include "SerialTransport.h"

#include <algorithm>
#include <thread>

namespace SerUpdate {

namespace {

TLinkFault linkFaultFor(int systemCode) {
    switch (classifyOpenError(systemCode)) {
    case TOpenFault::NotFound:
        return TLinkFault::NotFound;
    case TOpenFault::Permission:
        return TLinkFault::Permission;
    case TOpenFault::Busy:
        return TLinkFault::Busy;
    case TOpenFault::Other:
        break;
    }
    return TLinkFault::Other;
}

} // namespace

TSerialTransport::TSerialTransport(std::string portName, std::string deviceFolder)
    : portName_(std::move(portName)), deviceFolder_(std::move(deviceFolder)) {}

TLinkStatus TSerialTransport::Open() {
    port_ = std::make_unique<TComm>();
    port_->SetDeviceFolder(deviceFolder_);
    try {
        port_->SetBaudRate(TBaudrate::br115200);
        port_->SetDatabits(TDatabits::da8);
        port_->SetDeviceName(portName_);
        port_->SetFlowControl(TFlowControl::fcNone);
        port_->SetParity(TParity::paNone);
        port_->SetStopbits(TStopbits::sb10);
        port_->Open();
    } catch (const ECommError& error) {
        return {linkFaultFor(error.ErrorCode), error.ErrorCode, openErrorWords(error.ErrorCode)};
    }
    try {
        port_->SetDtrLine(true);
    } catch (const ECommError& error) {
        // The port is open but unusable: no exchange may run on it.
        return {linkFaultFor(error.ErrorCode), error.ErrorCode,
                "cannot raise DTR: " + openErrorWords(error.ErrorCode)};
    }
    return {};
}

void TSerialTransport::SendFrame(std::string_view frame) {
    port_->ClearOutput();
    port_->ClearInput();
    port_->WriteBytes(frame.data(), int(frame.size()));
}

int TSerialTransport::TakeReply(std::string& reply, int limit) {
    const int queued = port_->QueuedInputCount();
    const int wanted = std::min(queued, limit - int(reply.size()));
    if (wanted <= 0)
        return 0;
    const std::size_t before = reply.size();
    reply.resize(before + std::size_t(wanted));
    const int got = port_->ReadBytes(reply.data() + before, wanted);
    reply.resize(before + std::size_t(got));
    return got;
}

bool TSerialTransport::WaitForReply(int timeoutMs) {
    if (!port_->WaitForInput(timeoutMs))
        return false;
    if (port_->QueuedInputCount() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // no busy loop
    return true;
}

} // namespace SerUpdate
