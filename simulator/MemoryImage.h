#pragma once
// The simulated converter's memory kept in a file between runs, and the report of what a flash
// left in it. Standard C++.

#include "SimulatorOptions.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace BootSim {

// The memory size of a generation.
std::uint32_t memorySize(Hardware hardware);
// The generation whose memory has `size` bytes; nothing for another size.
std::optional<Hardware> hardwareOfSize(std::uint64_t size);

// The memory image in `path`: nothing when there is no such file; throws std::runtime_error when
// it cannot be read or its size is that of neither generation.
std::optional<std::vector<std::uint8_t>> loadMemoryImage(const std::string& path);
// Replaces `path` with `memory` atomically (a file beside it, then a rename); throws
// std::runtime_error on failure.
void saveMemoryImage(const std::string& path, std::span<const std::uint8_t> memory);

// What the memory holds, as lines for a person: the generation, the protection word, the
// regions of 128-byte blocks holding anything but FF, the firmware's size (up to its last byte
// other than FF) and SHA-256, and the configuration, decoded.
std::string memoryReport(std::span<const std::uint8_t> memory);

} // namespace BootSim
