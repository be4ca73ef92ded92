#pragma once
// Opening the files the flasher sends: only a regular file is opened, and the check comes before
// anything is read, so a FIFO, a device or a folder fails at once instead of hanging the flasher.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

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

// Opens path for reading when it is a regular file, without blocking on anything else; null with
// status Missing or NotRegular otherwise. size receives the file's size.
TFilePtr openRegularFile(const std::string& path, std::uint64_t& size, TInputFileStatus& status);
// Checks that path is a regular, non-empty file of at most maxSize bytes; its size in size.
TInputFileStatus checkInputFile(const std::string& path, std::uint64_t maxSize,
                                std::uint64_t& size);

} // namespace SerUpdate
