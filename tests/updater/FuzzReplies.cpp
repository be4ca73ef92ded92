// Feeds arbitrary bytes to the updater's reply parsing (data replies and acknowledgements, as the
// worker sees them arrive) and to the request parsing the simulated device answers with, and
// checks the invariants both rely on.
#include "BootFrames.h"

#include <algorithm>
#include <cstdlib>
#include <span>
#include <string_view>

using namespace SerUpdate;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    TBlock block;
    const bool ok = decodeDataReply(bytes, block);
    if (block.Length < 0 || block.Length > kBlockSize || (ok && size < 2))
        std::abort();

    const std::size_t lead = dataReplyLead(bytes);
    if (lead > size || (lead < size && dataReplyLead(bytes.substr(lead)) != 0))
        std::abort();

    // Characters arrive in pieces: a decision, once taken, holds for everything after it.
    const TAckState whole = scanAcknowledgement(bytes);
    for (std::size_t cut = 0; cut <= size; cut += 1 + cut / 4) {
        const TAckState early = scanAcknowledgement(bytes.substr(0, cut));
        if (early != TAckState::Incomplete && early != whole)
            std::abort();
    }
    // Accepted means a strict acknowledgement after at most kMaxAckLead line ends.
    bool strict = false;
    for (std::size_t lead = 0; lead <= std::size_t(kMaxAckLead) && lead <= size; ++lead) {
        if (lead > 0 && bytes[lead - 1] != '\r' && bytes[lead - 1] != '\n')
            break;
        strict = strict || isAcknowledgement(bytes.substr(lead));
    }
    // Decided at the seventh character after the lead at the latest.
    if (size >= std::size_t(kMaxAckLead) + 7 && whole == TAckState::Incomplete)
        std::abort();
    if ((whole == TAckState::Accepted) != strict)
        std::abort();

    // A request header that parses is its own fields in capital hex digits.
    if (const auto header = parseFrameHeader(bytes)) {
        const std::string built = buildCommandFrame(header->MemorySelect, header->Address,
                                                    header->Command, header->Length);
        if (built.compare(0, std::size_t(kFrameHeaderLength), bytes, 0,
                          std::size_t(kFrameHeaderLength)) != 0)
            std::abort();
    }
    // Data that parses is exactly the frame's data digits and their XOR.
    const std::size_t count = size > std::size_t(kFrameHeaderLength) + 2
                                  ? (size - std::size_t(kFrameHeaderLength) - 2) / 2
                                  : 0;
    const TFrameData frame = parseFrameData(bytes, count);
    if (frame.Status == TFrameDataStatus::Ok &&
        (frame.Bytes.size() != count ||
         bytes.substr(std::size_t(kFrameHeaderLength)) != buildDataReply(frame.Bytes)))
        std::abort();
    if (frame.Status != TFrameDataStatus::Ok && !frame.Bytes.empty())
        std::abort();
    // The device's reply to a block of these bytes decodes to them.
    if (size >= std::size_t(kBlockSize)) {
        const auto sent = std::span(data, std::size_t(kBlockSize));
        const bool decoded = decodeDataReply(buildDataReply(sent), block);
        if (!decoded || !std::equal(sent.begin(), sent.end(), block.Data.begin()))
            std::abort();
    }
    return 0;
}
