#include "UdpJobDevice.h"

#include <cstdio>

namespace SerUpdate {

namespace {

// How often a waiting call reports progress.
constexpr std::chrono::milliseconds kProgressStep{20};

// Rounds size up to whole blocks and returns the last address inside the area. If blocks were 256
// bytes, 300 bytes from 0x1000 would take two and end at 0x11FF. The size must be at least 1, as 0
// gives start - 1.
std::uint32_t lastByteOf(std::uint32_t start, std::size_t size) {
    const std::size_t blocks = (size + kBlockSize - 1) / kBlockSize;
    return start + std::uint32_t(blocks * kBlockSize) - 1;
}

} // namespace

TUdpJobDevice::TUdpJobDevice(TNetEndpoint device, TReplyLimits limits, TUdpLimits udp)
    : worker_(std::make_unique<TUdpTransport>(device, udp), limits) {
    worker_.Start();
}

// Waits for the request started (1) to end, reporting the bytes done of a transfer.
TStepResult TUdpJobDevice::finish(int started, const TProgressReport* progress) {
    if (started != kStarted)
        return TStepResult::Refused;
    while (!worker_.WaitUntilIdle(kProgressStep)) {
        if (stop_ && stop_->load())
            worker_.Abort();
        if (progress)
            (*progress)(worker_.Address - worker_.AreaStart);
    }
    if (worker_.PortOpen != 1)
        return worker_.PortFault() == TLinkFault::AddressUnusable ? TStepResult::AddressUnusable
                                                                  : TStepResult::NoAnswer;
    if (worker_.Failed)
        return TStepResult::NoAnswer;
    if (progress)
        (*progress)(worker_.AreaEnd - worker_.AreaStart + 1);
    answered_ = true;
    return TStepResult::Ok;
}

TStepResult TUdpJobDevice::GoToBoot(std::uint16_t applicationPort) {
    const bool answeredBefore = answered_;
    const TStepResult sent = finish(worker_.StartGoToBoot(applicationPort));
    answered_ = answeredBefore; // a command without a reply proves nothing
    return sent;
}

TStepResult TUdpJobDevice::GoToApp() {
    return finish(worker_.StartGoToApplication());
}

TStepResult TUdpJobDevice::ReadProtection(std::uint8_t memorySelect, std::uint32_t address,
                                          std::uint32_t& word) {
    worker_.MemoryType = memorySelect;
    const TStepResult read = finish(worker_.StartProtectionRead(address));
    // The word is copied even after a failed read, so the result has to be checked first.
    word = worker_.ProtectionWord;
    return read;
}

TStepResult TUdpJobDevice::Erase(std::uint8_t memorySelect, std::uint32_t start,
                                 std::uint32_t blocks) {
    worker_.MemoryType = memorySelect;
    return finish(worker_.StartErase(start, blocks));
}

TStepResult TUdpJobDevice::Write(const TImage& image, const TProgressReport& progress) {
    worker_.MemoryType = image.MemorySelect;
    worker_.FileName = image.File;
    std::uint32_t size = 0;
    // The worker gets the file's name, not image.Bytes, whose size only sets the end of the area.
    return finish(worker_.StartWriteFromFile(
                      {image.Start, lastByteOf(image.Start, image.Bytes.size())}, size),
                  &progress);
}

// The worker reads into a file, which is taken back and deleted.
TStepResult TUdpJobDevice::Read(const TImage& image, std::uint32_t size,
                                std::vector<std::uint8_t>& bytes, const TProgressReport& progress) {
    worker_.MemoryType = image.MemorySelect;
    worker_.FileName =
        readBackFileName(readBackFolderFor(folderOf(image.File)), "ETH", localTimeNow());
    const TStepResult read = finish(
        worker_.StartReadToFile({image.Start, lastByteOf(image.Start, size)}, size), &progress);
    bytes.clear();
    if (std::FILE* file = std::fopen(worker_.FileName.c_str(), "rb")) {
        bytes.resize(size);
        // Cuts the buffer to what was really read: 200 bytes in the file leave 200, even if 300
        // were asked for.
        bytes.resize(std::fread(bytes.data(), 1, size, file));
        std::fclose(file);
    }
    // Deleted after a failed read as well, so no partial file stays behind.
    std::remove(worker_.FileName.c_str());
    return read;
}

TStepResult TUdpJobDevice::WriteCheckWord(std::uint8_t memorySelect, std::uint32_t address,
                                          std::uint8_t command, std::uint32_t crc,
                                          std::uint32_t length) {
    worker_.MemoryType = memorySelect;
    return finish(worker_.StartCheckWord(command, address, crc, length));
}

TWorkerFactory udpWorkerFactory(TNetEndpoint device, TReplyLimits limits, TUdpLimits udp) {
    return [device, limits, udp] {
        return std::make_unique<Tarm_SER>(std::make_unique<TUdpTransport>(device, udp), limits);
    };
}

TJobDeviceFactory udpJobDeviceFactory(TReplyLimits limits, TUdpLimits udp) {
    return [limits, udp](const TIpv4Address& address, std::uint16_t port,
                         std::string&) -> std::unique_ptr<TJobDevice> {
        // The first byte is the most significant: 1, 2, 3, 4 becomes 0x01020304. The casts keep
        // the shift by 24 out of signed int, which a byte of 128 or more would overflow.
        const std::uint32_t host = std::uint32_t(address[0]) << 24 |
                                   std::uint32_t(address[1]) << 16 |
                                   std::uint32_t(address[2]) << 8 | address[3];
        return std::make_unique<TUdpJobDevice>(TNetEndpoint{host, port}, limits, udp);
    };
}

} // namespace SerUpdate
