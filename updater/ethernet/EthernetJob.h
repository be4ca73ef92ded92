#pragma once
// The job file of Ethernet_Update, Ethernet_Update.xml, read into a plain structure. The
// configurator writes it; every value is checked against what the configurator writes, and a file
// with any other value is unusable as a whole, so that nothing is sent for it. Standard C++ only.

#include "DeviceFamily.h"
#include "ElementXml.h"
#include "arm_usb.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace SerUpdate {

// The job file's name, read from the working folder.
inline constexpr const char* kJobFileName = Quillon::kEthernetJobFileName;
// The only job file version there is.
inline constexpr const char* kJobFileVersion = "1000";

// An IPv4 address, most significant number first.
using TIpv4Address = std::array<std::uint8_t, 4>;
// "192.168.0.88".
std::string ipv4Text(const TIpv4Address& address);

// What an operation writes: Ope_Bank_Type 1 or 2.
enum class TBankType { Firmware = 1, Configuration = 2 };

// One Operation of the job, with the device's address and port resolved.
struct TJobOperation {
    // Read the protection word first (Ope_Protection_Enabled empty or 1).
    bool CheckProtection = true;
    bool GoToBootBefore = false;
    bool GoToAppBefore = false;
    // Ope_IP_Address, or IP_Address_Dev when that is empty.
    TIpv4Address Address{};
    // Ope_Port, or Boot_Port when that is empty.
    std::uint16_t Port = 0;
    bool Erase = false;
    std::string FileName;
    // The file's bytes when the caller has read them already (a fleet sends one copy to every
    // unit); empty: the run reads FileName.
    std::vector<std::uint8_t> Bytes;
    std::uint32_t StartAddress = 0;
    std::uint8_t MemoryType = 0;
    TBankType Bank = TBankType::Firmware;
    bool ReadBack = false;
    bool WriteCheckWord = false;
    std::uint32_t CheckWordAddress = 0;
    std::uint8_t CheckWordCommand = 0x0B;
    bool GoToAppAfter = false;
    // Line of the Operation element, for messages.
    int Line = 0;

    // The area of the bank type: where the file must fit, from StartAddress on.
    TMemoryArea Area() const;
};

// The whole job.
struct TEthernetJob {
    std::string Title;
    TIpv4Address DeviceAddress{};
    std::uint16_t ApplicationPort = 0;
    std::uint16_t BootPort = 0;
    std::uint32_t ProtectionAddress = 0;
    // Protection words that pass besides 0.
    std::vector<std::uint32_t> Protections;
    std::vector<TJobOperation> Operations;
};

// The outcome of reading a job file: the job, or why it is unusable.
struct TJobResult {
    bool Ok = false;
    TEthernetJob Job;
    // What is wrong, with the line where that helps (empty when Ok).
    std::string Error;
};

// Reads a job from a parsed document.
TJobResult jobFromXml(const TXmlResult& document);
// Reads the job file at path (a regular file of at most 16 MiB, well-formed element-only XML).
TJobResult readJobFile(const std::string& path);

// The texts of the job file that hold numbers: a dotted IPv4 address of four decimal numbers 0 to
// 255 (leading zeros read as decimal), a decimal port 1 to 65535, "0x" with one to eight
// hexadecimal digits. Nothing but the number may stand in the text.
bool parseIpv4(std::string_view text, TIpv4Address& address);
bool parsePort(std::string_view text, std::uint16_t& port);
bool parseHex(std::string_view text, std::uint32_t& value);

} // namespace SerUpdate
