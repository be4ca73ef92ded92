#include "InputFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace SerUpdate {

TFilePtr openRegularFile(const std::string& path, std::uint64_t& size, TInputFileStatus& status) {
    size = 0;
#ifdef _WIN32
    const int fd = ::_open(path.c_str(), _O_RDONLY | _O_BINARY);
    struct _stat64 info {};
    const bool stated = fd >= 0 && ::_fstat64(fd, &info) == 0;
    const bool regular = stated && (info.st_mode & _S_IFMT) == _S_IFREG;
    const auto closeFd = [](int f) {
        ::_close(f);
    };
#else
    // O_NONBLOCK: opening a FIFO without a writer would otherwise wait for one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    const bool stated = fd >= 0 && ::fstat(fd, &info) == 0;
    const bool regular = stated && S_ISREG(info.st_mode);
    const auto closeFd = [](int f) {
        ::close(f);
    };
#endif
    if (fd < 0) {
        // A folder cannot be opened for reading on some systems: it is still "not a file".
        status = errno == EISDIR ? TInputFileStatus::NotRegular : TInputFileStatus::Missing;
        return nullptr;
    }
    if (!regular) {
        closeFd(fd);
        status = stated ? TInputFileStatus::NotRegular : TInputFileStatus::Missing;
        return nullptr;
    }
#ifndef _WIN32
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
#endif
    TFilePtr file(::fdopen(fd, "rb"));
    if (!file) {
        closeFd(fd);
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

} // namespace SerUpdate
