#pragma once
// The device as a job's runner sees it: one call per exchange, each returning once its exchange
// has ended, and one implementation over the boot-protocol worker for every link (serial port,
// TCP, UDP). Tests give the runner a device that holds its memory instead. Standard C++ only.

#include "Job.h"
#include "Report.h"
#include "arm_usb.h"
#include "StopRequest.h"
#include "Transport.h"
#include "UdpTransport.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace SerUpdate {

// The cause of a link that did not open, and its exit code.
TCause linkCause(TLinkFault fault);
int linkFaultExitCode(TLinkFault fault);

// How one exchange with the device ended.
enum class TStepResult {
    Ok,
    NoAnswer,        // nothing came back after all tries
    Refused,         // answers came, but not the acknowledgement, after all tries
    AddressUnusable, // this machine cannot send to the address
    LinkFault,       // the link did not open (Fault() says why)
    NotStarted,      // the worker did not take the request
};

// An image to write: the bytes where they go.
struct TImage {
    std::string File;
    std::vector<std::uint8_t> Bytes;
    std::uint8_t MemorySelect = 0;
    std::uint32_t Start = 0;
};

// Bytes done of the running step; called from the run's thread.
using TProgressReport = std::function<void(std::uint64_t done)>;

// The device at one address and port, or on one serial port.
class TJobDevice {
public:
    virtual ~TJobDevice() = default;
    // Command 09 to the application at applicationPort: leave it for the boot loader.
    virtual TStepResult GoToBoot(std::uint16_t applicationPort) = 0;
    // Command 0A: leave the boot loader for the application. A missing acknowledgement is no
    // failure (the device may have left already).
    virtual TStepResult GoToApp() = 0;
    // The protection word: the first four bytes of the block at address, most significant first.
    virtual TStepResult ReadProtection(std::uint8_t memorySelect, std::uint32_t address,
                                       std::uint32_t& word) = 0;
    // Command 04: erases `blocks` blocks from start (allow 5 s).
    virtual TStepResult Erase(std::uint8_t memorySelect, std::uint32_t start,
                              std::uint32_t blocks) = 0;
    // Writes the image block by block, the last one padded with zeros.
    virtual TStepResult Write(const TImage& image, const TProgressReport& progress) = 0;
    // Reads `size` bytes from the image's start into bytes.
    virtual TStepResult Read(const TImage& image, std::uint32_t size,
                             std::vector<std::uint8_t>& bytes, const TProgressReport& progress) = 0;
    // Writes the check word (CRC-32 and length) with `command` at address.
    virtual TStepResult WriteCheckWord(std::uint8_t memorySelect, std::uint32_t address,
                                       std::uint8_t command, std::uint32_t crc,
                                       std::uint32_t length) = 0;
    // Ends the exchange running, and any later one, as failed once *stop turns true and the
    // block in flight has had its answer.
    virtual void SetStop(TStopFlag) {}
    // Called about every 10 ms while an exchange runs (see TRunner::SetTick).
    virtual void SetTick(std::function<void()>) {}
    // Takes the link now rather than at the first exchange, so that a pause after it gives a
    // device that restarts as its port opens the time to start its boot loader.
    virtual void Open() {}
    // Opens the link anew: a port that was not there may have appeared.
    virtual void Reopen() {}
    // True once any reply came from the device.
    virtual bool Answered() const = 0;
    // Blocks repeated in the last step.
    virtual int Retries() const = 0;
    // The device as messages name it; empty: its address and port.
    virtual std::string Where() const { return {}; }
    // Why the link did not open, after a LinkFault.
    virtual TLinkFault Fault() const { return TLinkFault::Other; }
    virtual std::string FaultText() const { return {}; }
};

// Makes the device for an address and port (a serial job's device ignores them); null, with a
// reason, when this machine cannot use the address at all.
using TJobDeviceFactory = std::function<std::unique_ptr<TJobDevice>(
    const TIpv4Address& address, std::uint16_t port, std::string& error)>;

// Makes the worker of a device, not yet started.
using TWorkerFactory = std::function<std::unique_ptr<Tarm_SER>()>;

// A device over the boot-protocol worker, on whatever link its workers use.
class TWorkerDevice : public TJobDevice {
public:
    // where names the device in messages.
    TWorkerDevice(TWorkerFactory makeWorker, std::string where);
    ~TWorkerDevice() override;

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
    void SetStop(TStopFlag stop) override { stop_ = stop; }
    void SetTick(std::function<void()> tick) override { tick_ = std::move(tick); }
    void Open() override { worker(); }
    void Reopen() override;
    bool Answered() const override { return answered_; }
    int Retries() const override;
    std::string Where() const override { return where_; }
    TLinkFault Fault() const override;
    std::string FaultText() const override;

private:
    Tarm_SER& worker();
    TStepResult finish(int started, const TProgressReport* progress = nullptr);

    TWorkerFactory makeWorker_;
    std::string where_;
    std::function<void()> tick_;
    TStopFlag stop_ = nullptr;
    std::unique_ptr<Tarm_SER> worker_;
    bool answered_ = false;
};

// The worker of a serial port ("\\.\COMn" names map below deviceFolder) or of another link.
TWorkerFactory serialWorkerFactory(std::string port, TReplyLimits limits,
                                   std::string deviceFolder = "/dev");
TWorkerFactory linkWorkerFactory(TTransportFactory makeLink, TReplyLimits limits);

// The same device for every operation of a job, over makeWorker's links.
TJobDeviceFactory workerDeviceFactory(TWorkerFactory makeWorker, std::string where);

// Makes the link to the device at an endpoint.
using TLinkMaker = std::function<std::unique_ptr<TTransport>(TNetEndpoint)>;
// A device over makeLink's link at each address and port of a job.
TJobDeviceFactory networkDeviceFactory(TLinkMaker makeLink, TReplyLimits limits);
// A device over UDP at each address and port of a job (the new hardware).
TJobDeviceFactory udpDeviceFactory(TReplyLimits limits = {}, TUdpLimits udp = {});

} // namespace SerUpdate
