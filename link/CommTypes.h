#pragma once
// Types of the serial port shared by the port and its platform backends: line settings, event
// sets and the port's error. Standard C++ only.

#include <cstdint>
#include <initializer_list>
#include <stdexcept>

namespace SerUpdate {

// Line speeds, in ordinal order; each names its bit rate.
enum class TBaudrate {
    br110,
    br300,
    br600,
    br1200,
    br2400,
    br4800,
    br9600,
    br14400,
    br19200,
    br38400,
    br56000,
    br57600,
    br115200,
    br128000,
    br256000,
    br1500000,
    br3000000
};
// Parity kinds, in ordinal order.
enum class TParity { paNone, paOdd, paEven, paMark, paSpace };
// Stop bits: one, one and a half, two.
enum class TStopbits { sb10, sb15, sb20 };
// Data bits per character.
enum class TDatabits { da4, da5, da6, da7, da8 };
// Flow control; fcDefault keeps what the driver reports.
enum class TFlowControl { fcNone, fcCTS, fcDTR, fcSoftware, fcDefault };
// Extra line options (bit positions of TCommOptions).
enum class TCommOption { coParityCheck, coDsrSensitivity, coIgnoreXOff, coErrorChar, coNullStrip };
// Line events the watcher can report (bit positions of TCommEventTypes).
enum class TCommEventType {
    evBreak,
    evCts,
    evDsr,
    evError,
    evRing,
    evRlsd,
    evRxChar,
    evRxFlag,
    evTxEmpty
};

// A set of enumeration values stored as bits.
template <typename E> class TSet {
public:
    constexpr TSet() = default;
    constexpr TSet(std::initializer_list<E> values) {
        for (E v : values)
            bits_ |= bit(v);
    }
    // True when the value is in the set.
    constexpr bool contains(E v) const { return (bits_ & bit(v)) != 0; }
    constexpr bool operator==(const TSet&) const = default;
    // The set with v added.
    constexpr TSet with(E v) const {
        TSet s = *this;
        s.bits_ |= bit(v);
        return s;
    }
    // The raw bit mask.
    constexpr std::uint32_t mask() const { return bits_; }

private:
    static constexpr std::uint32_t bit(E v) { return 1u << static_cast<unsigned>(v); }
    std::uint32_t bits_ = 0;
};
using TCommOptions = TSet<TCommOption>;
using TCommEventTypes = TSet<TCommEventType>;

// Every line event: the default of MonitorEvents.
inline constexpr TCommEventTypes kAllCommEvents{
    TCommEventType::evBreak,  TCommEventType::evCts,    TCommEventType::evDsr,
    TCommEventType::evError,  TCommEventType::evRing,   TCommEventType::evRlsd,
    TCommEventType::evRxChar, TCommEventType::evRxFlag, TCommEventType::evTxEmpty};

// Bit rate named by a TBaudrate value (110 ... 3000000).
int baudrateValue(TBaudrate rate);

// Failure of the serial port: a fixed text and the system's error code (-1 for own checks).
class ECommError : public std::runtime_error {
public:
    // Message = text + " (Error: <code>) ".
    ECommError(const char* text, int errorCode);
    // The system error code of the failed call, or -1.
    int ErrorCode;
};

// Fixed texts of ECommError.
namespace CommText {
inline constexpr const char* PortOpen = "Port already assigned (open)";
inline constexpr const char* AccessDevice = "Error accessing specified device";
inline constexpr const char* InvalidHandle = "Invalid device handle, access denied";
inline constexpr const char* Timeouts = "Error updating CommTimeouts";
inline constexpr const char* LineSettings = "Error updating DataControlBlock";
inline constexpr const char* Buffers = "Error initializing Read/Write Buffers";
inline constexpr const char* WriteError = "Write error";
inline constexpr const char* ReadError = "Read error";
inline constexpr const char* NotOpen = "Port not open, unable to complete operation";
inline constexpr const char* Escape = "EscapeCommFunction failure";
} // namespace CommText

} // namespace SerUpdate
