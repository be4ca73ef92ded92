#pragma once
// What a unit's configuration area holds, from the bytes read out of it: the bank file to keep
// and the parameters as KEY=VALUE lines, or that the area holds no configuration. Standard C++:
// the console build shares it.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace SerUpdate {

// Which bank file the area holds: the bank list on the old hardware, the configuration image on
// the new.
enum class ConfigurationKind { BankList, BankImage };

enum class ConfigurationStatus {
    Present, // `bank` and `lines` hold the configuration
    None,    // the area holds no configuration: nothing to keep or show
    Invalid, // the area is too short or its image does not check out (`error` says why)
};

struct ConfigurationReading {
    ConfigurationStatus status = ConfigurationStatus::None;
    std::vector<std::uint8_t> bank; // the bank file: its first 26 or 2048 bytes
    std::vector<std::string> lines; // KEY=VALUE in the parameter table's order, as --set takes them
    std::string error;
};

// Reads the bytes of the configuration area from its start (whole blocks, at least the bank
// file's size). A bank list counts as absent when the first block does not start 04 00 00 00, or
// when the 22 bytes after those are all FF (a 4-byte list on an erased area). An image counts as
// absent when all its bytes are FF (an erased area). An image is otherwise Invalid when its
// checksum or any byte the configurator would not write is wrong. The lines are every key the
// bytes decide (Quillon::Decided_Parameters): an image holds no Eth_PROTO and no gateway while
// that is off, so those lines are left out, and Eth_En_Gat says whether it holds a gateway.
ConfigurationReading Read_Configuration(std::span<const std::uint8_t> area, ConfigurationKind kind);

} // namespace SerUpdate
