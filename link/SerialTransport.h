#pragma once
// The serial port as a transport: the port of TComm, opened at 115200 bit/s, 8N1, no flow
// control, DTR raised. Standard C++ only.

#include "CommInt.h"
#include "Transport.h"

#include <memory>
#include <string>

namespace SerUpdate {

class TSerialTransport : public TTransport {
public:
    // A transport for portName; "\\.\COMn" names map below deviceFolder.
    TSerialTransport(std::string portName, std::string deviceFolder = "/dev");

    TLinkStatus Open() override;
    void SendFrame(std::string_view frame) override;
    int TakeReply(std::string& reply, int limit) override;
    bool WaitForReply(int timeoutMs) override;

private:
    std::string portName_;
    std::string deviceFolder_;
    std::unique_ptr<TComm> port_;
};

} // namespace SerUpdate
