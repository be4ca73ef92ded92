#pragma once
// The device of an Ethernet job over UDP: the flasher's boot-protocol worker on a UDP link, with
// the calls the job's run makes. Standard C++ only.

#include "EthernetRun.h"
#include "UdpTransport.h"
#include "UnitReading.h"
#include "arm_usb.h"

namespace SerUpdate {

class TUdpJobDevice : public TJobDevice {
public:
    // A worker on a UDP link to device, started at once.
    TUdpJobDevice(TNetEndpoint device, TReplyLimits limits, TUdpLimits udp = {});

    TStepResult GoToBoot(std::uint16_t applicationPort) override;
    TStepResult GoToApp() override;
    TStepResult ReadProtection(std::uint8_t memorySelect, std::uint32_t address,
                               std::uint32_t& word) override;
    TStepResult Erase(std::uint8_t memorySelect, std::uint32_t start,
                      std::uint32_t blocks) override;
    TStepResult Write(const TImage& image, const TProgressReport& progress) override;
    TStepResult Read(const TImage& image, std::uint32_t size, std::vector<std::uint8_t>& bytes,
                     const TProgressReport& progress) override;
    TStepResult WriteCheckWord(std::uint8_t memorySelect, std::uint32_t address,
                               std::uint8_t command, std::uint32_t crc,
                               std::uint32_t length) override;
    bool Answered() const override { return answered_; }
    int Retries() const override { return worker_.Retries; }
    void SetStop(const std::atomic<bool>* stop) override { stop_ = stop; }

private:
    TStepResult finish(int started, const TProgressReport* progress = nullptr);

    Tarm_SER worker_;
    bool answered_ = false;
    const std::atomic<bool>* stop_ = nullptr;
};

// Makes a worker on a UDP link to device, for a reading run.
TWorkerFactory udpWorkerFactory(TNetEndpoint device, TReplyLimits limits = {}, TUdpLimits udp = {});

// Makes a UDP device for each address and port of a job.
TJobDeviceFactory udpJobDeviceFactory(TReplyLimits limits = {}, TUdpLimits udp = {});

} // namespace SerUpdate
