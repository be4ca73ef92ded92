#pragma once
// The job file of Ethernet_Update, Ethernet_Update.xml, read into a plain structure. The
// configurator writes it; every value is checked against what the configurator writes, and a file
// with any other value is unusable as a whole, so that nothing is sent for it. Standard C++ only.

#include "DeviceFamily.h"
#include "ElementXml.h"
#include "Job.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace SerUpdate {

// The job file's name, read from the working folder.
inline constexpr const char* kJobFileName = Quillon::kEthernetJobFileName;
// The only job file version there is.
inline constexpr const char* kJobFileVersion = "1000";

// The outcome of reading a job file: the job, or why it is unusable.
struct TJobResult {
    bool Ok = false;
    TJob Job;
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
