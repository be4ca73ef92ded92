#include "InputFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX // std::min and std::max stay functions
#endif
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace SerUpdate {

namespace {

#ifdef _WIN32
using TStat = struct _stat64;
int statPath(const std::string& path, TStat& info) {
    return ::_stat64(path.c_str(), &info);
}
int statOpen(int fd, TStat& info) {
    return ::_fstat64(fd, &info);
}
// Windows: no symbolic links to tell apart here.
int statName(const std::string& path, TStat& info) {
    return ::_stat64(path.c_str(), &info);
}
bool isRegular(const TStat& info) {
    return (info.st_mode & _S_IFMT) == _S_IFREG;
}
void closeFd(int fd) {
    ::_close(fd);
}
#else
using TStat = struct stat;
int statPath(const std::string& path, TStat& info) {
    return ::stat(path.c_str(), &info);
}
int statOpen(int fd, TStat& info) {
    return ::fstat(fd, &info);
}
// The name itself: a symbolic link is not followed.
int statName(const std::string& path, TStat& info) {
    return ::lstat(path.c_str(), &info);
}
bool isRegular(const TStat& info) {
    return S_ISREG(info.st_mode);
}
void closeFd(int fd) {
    ::close(fd);
}
#endif

// A descriptor as a FILE in mode; null (and the descriptor closed) when that fails.
TFilePtr asFile(int fd, const char* mode) {
    if (fd < 0)
        return nullptr;
#ifdef _WIN32
    TFilePtr file(::_fdopen(fd, mode));
#else
    TFilePtr file(::fdopen(fd, mode));
#endif
    if (!file)
        closeFd(fd);
    return file;
}

bool replaceFile(const std::string& from, const std::string& to) {
#ifdef _WIN32
    return ::MoveFileExA(from.c_str(), to.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
    return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

bool flushToDisk(std::FILE* file) {
    if (std::fflush(file) != 0)
        return false;
#ifdef _WIN32
    return true;
#else
    return ::fsync(::fileno(file)) == 0;
#endif
}

bool isFolder(const std::string& path) {
    TStat info{};
    return statPath(path, info) == 0 && (info.st_mode & S_IFMT) == S_IFDIR;
}

} // namespace

std::string siblingName(const std::string& path, const char* suffix) {
#ifdef _WIN32
    const int pid = ::_getpid();
#else
    const int pid = int(::getpid());
#endif
    return path + "." + std::to_string(pid) + suffix;
}

bool existsAsNonRegular(const std::string& path) {
    TStat info{};
    return statName(path, info) == 0 && !isRegular(info);
}

bool writeFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes) {
    // A rename would put a regular file in place of a device or a link even for root.
    if (existsAsNonRegular(path))
        return false;
    const std::string part = siblingName(path, ".part");
    bool written = false;
    if (TFilePtr file = createNewFile(part)) {
        written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size() &&
                  flushToDisk(file.get());
        written = std::fclose(file.release()) == 0 && written;
    }
    if (written && !existsAsNonRegular(path) && replaceFile(part, path))
        return true;
    std::remove(part.c_str());
    return false;
}

TFilePtr openRegularFile(const std::string& path, std::uint64_t& size, TInputFileStatus& status) {
    size = 0;
    // By its path first: a device or FIFO is refused without being opened.
    TStat info{};
    if (statPath(path, info) != 0) {
        status = TInputFileStatus::Missing;
        return nullptr;
    }
    if (!isRegular(info)) {
        status = TInputFileStatus::NotRegular;
        return nullptr;
    }
#ifdef _WIN32
    const int fd = ::_open(path.c_str(), _O_RDONLY | _O_BINARY);
#else
    // O_NONBLOCK and O_NOCTTY: should the path have been replaced by a FIFO or a terminal since
    // the check, the open neither waits for a writer nor takes a controlling terminal.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
#endif
    if (fd < 0) {
        // A folder cannot be opened for reading on some systems: it is still "not a file".
        status = errno == EISDIR ? TInputFileStatus::NotRegular : TInputFileStatus::Missing;
        return nullptr;
    }
    const bool stated = statOpen(fd, info) == 0;
    if (!stated || !isRegular(info)) {
        closeFd(fd);
        status = stated ? TInputFileStatus::NotRegular : TInputFileStatus::Missing;
        return nullptr;
    }
#ifndef _WIN32
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
#endif
    TFilePtr file = asFile(fd, "rb");
    if (!file) {
        status = TInputFileStatus::Missing;
        return nullptr;
    }
    size = std::uint64_t(info.st_size);
    status = TInputFileStatus::Ok;
    return file;
}

TInputFileStatus checkInputFile(const std::string& path, std::uint64_t maxSize,
                                std::uint64_t& size) {
    TInputFileStatus status;
    const TFilePtr file = openRegularFile(path, size, status);
    if (!file)
        return status;
    if (size == 0)
        return TInputFileStatus::Empty;
    return size > maxSize ? TInputFileStatus::TooLarge : TInputFileStatus::Ok;
}

TInputFileStatus readInputFile(const std::string& path, std::uint64_t maxSize,
                               std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    std::uint64_t size = 0;
    TInputFileStatus status;
    const TFilePtr file = openRegularFile(path, size, status);
    if (!file)
        return status;
    if (size == 0)
        return TInputFileStatus::Empty;
    if (size > maxSize)
        return TInputFileStatus::TooLarge;
    // One byte more than the size: a file that grew since fstat shows as too large.
    bytes.resize(std::size_t(size) + 1);
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file.get());
    if (std::ferror(file.get()))
        return TInputFileStatus::Missing;
    bytes.resize(got);
    if (got > maxSize)
        return TInputFileStatus::TooLarge;
    return got == 0 ? TInputFileStatus::Empty : TInputFileStatus::Ok;
}

TFilePtr createNewFile(const std::string& path) {
#ifdef _WIN32
    // _O_EXCL fails on any existing name, a link included.
    const int fd =
        ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
#endif
    return asFile(fd, "wb");
}

TFilePtr openForAppend(const std::string& path) {
    TStat info{};
    if (statPath(path, info) == 0 && !isRegular(info))
        return nullptr; // a FIFO or device: not opened at all
#ifdef _WIN32
    const int fd =
        ::_open(path.c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    const int fd = ::open(
        path.c_str(),
        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
#endif
    if (fd < 0)
        return nullptr;
    if (statOpen(fd, info) != 0 || !isRegular(info)) {
        closeFd(fd);
        return nullptr;
    }
    return asFile(fd, "ab");
}

std::string checkOutputFile(const std::string& path) {
    if (isFolder(path))
        return path + " is a folder, not a file that can be written";
    if (existsAsNonRegular(path))
        return path + " exists and is not a regular file; it is not replaced";
    const std::string probe = siblingName(path, ".probe");
    if (!createNewFile(probe))
        return "cannot create a file in the folder of " + path;
    std::remove(probe.c_str());
    return {};
}

bool Compare_Files(const std::string& written, const std::string& readBack) {
    bool equal = false;
    {
        std::uint64_t size = 0, backSize = 0;
        TInputFileStatus status;
        const TFilePtr source = openRegularFile(written, size, status);
        const TFilePtr back = source ? openRegularFile(readBack, backSize, status) : nullptr;
        equal = source && back && backSize >= size;
        char a[200], b[200];
        while (equal) {
            const std::size_t got = std::fread(a, 1, sizeof a, source.get());
            if (got == 0)
                break;
            equal = std::fread(b, 1, got, back.get()) == got && std::equal(a, a + got, b);
        }
    }
    std::remove(readBack.c_str());
    return equal;
}


} // namespace SerUpdate
