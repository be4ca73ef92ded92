#pragma once
// The files the flasher opens. An input file is checked by its path before it is opened, so that
// a device (a serial port, whose open may toggle modem lines) or a FIFO is never opened, and again
// on the open file; files the flasher writes are never reached through a symbolic link.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace SerUpdate {

// What an input file turned out to be.
enum class TInputFileStatus {
    Ok,
    Missing,    // not there, or not readable by this user
    NotRegular, // a folder, FIFO, device or socket
    Empty,
    TooLarge, // larger than the area it is meant for
};

// Closes a FILE.
struct TFileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using TFilePtr = std::unique_ptr<std::FILE, TFileCloser>;

// Opens path for reading when it is a regular file, without opening anything else; null with
// status Missing or NotRegular otherwise. size receives the file's size.
TFilePtr openRegularFile(const std::string& path, std::uint64_t& size, TInputFileStatus& status);
// Checks that path is a regular, non-empty file of at most maxSize bytes; its size in size.
TInputFileStatus checkInputFile(const std::string& path, std::uint64_t maxSize,
                                std::uint64_t& size);
// Reads the regular, non-empty file path of at most maxSize bytes whole into bytes, opening it
// once; the status (Missing also when it cannot be read to its end).
TInputFileStatus readInputFile(const std::string& path, std::uint64_t maxSize,
                               std::vector<std::uint8_t>& bytes);

// True when the read-back file holds the written file's bytes at its start; the read-back file is
// deleted in every case.
bool Compare_Files(const std::string& written, const std::string& readBack);

// Creates path for writing only when nothing (not even a link) has that name; null otherwise,
// with errno EEXIST when the name is taken.
TFilePtr createNewFile(const std::string& path);
// A name beside path for a file of this process: path, ".", the process id and suffix.
std::string siblingName(const std::string& path, const char* suffix);
// True when something that is not a regular file has the name path: a folder, device, FIFO,
// socket, or a symbolic link (not followed).
bool existsAsNonRegular(const std::string& path);
// Writes bytes to path so that path holds either its old content or all of bytes, never a part:
// a new file beside it, flushed to disk and renamed over it. A path that exists and is not a
// regular file (existsAsNonRegular) is refused and left as it is, whoever runs this. False when
// refused or when writing fails (nothing is left behind).
bool writeFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes);
// Checks that path can be written by writeFileAtomically before any work is done for it: not a
// folder nor any other thing that is not a regular file, in a folder this user may create a file
// in; a message when not.
std::string checkOutputFile(const std::string& path);
// Opens path for appending, creating it when missing, but never through a final symbolic link and
// only when it is a regular file; null otherwise (a FIFO or device is never waited on).
TFilePtr openForAppend(const std::string& path);

} // namespace SerUpdate
