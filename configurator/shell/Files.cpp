#include "shell/Files.h"

#include "shell/DataLocations.h"
#include "shell/QuillonError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Quillon {

namespace {

// Links followed before a path counts as a loop, as the kernel counts them.
constexpr int kMaxLinkHops = 40;

QString reason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QuillonError cannotRead(const QString& path, const QString& why) {
    return QuillonError(QStringLiteral("Cannot read %1: %2").arg(path, why));
}

// Names the folder that refused when the cause is a lack of permission.
QuillonError cannotWrite(const QString& path, const QString& why) {
    return QuillonError(Write_Failure_Text(path, why));
}

// A file descriptor closed when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

QString notRegular() {
    return QStringLiteral("not a regular file");
}

QString tooLarge(qint64 limit) {
    return QStringLiteral("larger than %1 bytes").arg(limit);
}

QByteArray readAtMost(int fd, const QString& path, qint64 limit) {
    QByteArray bytes;
    constexpr qsizetype kChunk = 64 * 1024;
    for (;;) {
        const qsizetype done = bytes.size();
        bytes.resize(done + kChunk);
        const ssize_t got = ::read(fd, bytes.data() + done, kChunk);
        if (got < 0 && errno == EINTR) {
            bytes.resize(done);
            continue;
        }
        if (got < 0)
            throw cannotRead(path, reason(errno));
        bytes.resize(done + got);
        if (got == 0)
            return bytes;
        if (bytes.size() > limit) // the file grew past the limit while it was read
            throw cannotRead(path, tooLarge(limit));
    }
}

// The target of the link `link`, absolute; empty when it cannot be read.
QString linkTarget(const QString& link) {
    QByteArray target(4096, '\0');
    const ssize_t length =
        ::readlink(QFile::encodeName(link).constData(), target.data(), target.size());
    if (length <= 0 || length >= target.size())
        return {};
    target.resize(length);
    const QString text = QFile::decodeName(target);
    return QFileInfo(text).isAbsolute() ? text : QFileInfo(link).absolutePath() + u'/' + text;
}

// Where a write to `path` lands, with every symbolic link on the way resolved, or an errno
// value when its folder is missing or the links loop. The file itself need not exist.
struct WriteTarget {
    QString file;
    int error = 0;
};

WriteTarget resolveWriteTarget(const QString& path) {
    QFileInfo next(path);
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        const QString folder = QFileInfo(next.absolutePath()).canonicalFilePath();
        if (folder.isEmpty())
            return {{}, ENOENT};
        const QString file = folder + u'/' + next.fileName();
        if (!QFileInfo(file).isSymLink())
            return {file, 0};
        const QString target = linkTarget(file);
        if (target.isEmpty())
            return {{}, ENOENT};
        next = QFileInfo(target);
    }
    return {{}, ELOOP};
}

// The first symbolic link on the way from `owner` down to `path`; `path` itself when it does
// not lie below `owner` as written.
QString firstLinkBelow(const QString& owner, const QString& path) {
    const QString relative = QDir(owner).relativeFilePath(path);
    if (relative.startsWith(QStringLiteral("..")) || QFileInfo(relative).isAbsolute())
        return path;
    QString prefix = QDir::cleanPath(owner);
    for (const QString& part : relative.split(u'/', Qt::SkipEmptyParts)) {
        prefix += u'/' + part;
        if (QFileInfo(prefix).isSymLink())
            return prefix;
    }
    return path;
}

bool isInside(const QString& file, const QString& folder) {
    return !folder.isEmpty() && file.startsWith(folder + u'/');
}

// A file of a set being written: its checked place, its bytes, and its temporary file.
struct PendingFile {
    QString path;   // as the caller named it, for messages
    QString folder; // the checked folder, links resolved
    QString name;   // the file's name in that folder
    QByteArray bytes;
    int folderFd = -1;    // the checked folder, open
    QByteArray temporary{}; // name of the temporary file in the folder; empty: none
};

// The real path of an open descriptor.
QString openPath(int fd) {
    return linkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd));
}

// Opens the checked folder itself: not through a link, and only if it still is that folder.
void openFolder(PendingFile& file) {
    file.folderFd = ::open(QFile::encodeName(file.folder).constData(),
                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (file.folderFd < 0)
        throw cannotWrite(file.path, reason(errno));
    if (openPath(file.folderFd) != file.folder)
        throw cannotWrite(file.path,
                          QStringLiteral("%1 was replaced while it was written").arg(file.folder));
}

// Creates a temporary file of a fresh name in the open folder, never through a link.
int createTemporary(PendingFile& file) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        file.temporary = QFile::encodeName(
            QStringLiteral(".%1.%2.tmp")
                .arg(file.name)
                .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0')));
        const int fd = ::openat(file.folderFd, file.temporary.constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST) {
            file.temporary.clear();
            throw cannotWrite(file.path, reason(errno));
        }
    }
    file.temporary.clear();
    throw cannotWrite(file.path, reason(EEXIST));
}

// Writes the bytes to a temporary file beside the file, with the old file's permissions. A short
// write sets no error; the next one fails and tells why (ENOSPC, EFBIG).
void writeTemporary(PendingFile& file) {
    const Descriptor out(createTemporary(file));
    struct stat old {};
    if (::fstatat(file.folderFd, QFile::encodeName(file.name).constData(), &old,
                  AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(old.st_mode))
        ::fchmod(out.get(), old.st_mode & 07777);
    for (qsizetype done = 0; done < file.bytes.size();) {
        const ssize_t written =
            ::write(out.get(), file.bytes.constData() + done, size_t(file.bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throw cannotWrite(file.path, reason(written < 0 ? errno : EIO));
        done += written;
    }
    if (::fsync(out.get()) != 0)
        throw cannotWrite(file.path, reason(errno));
}

// Removes what is left of a set that was not put in place, and closes its folders.
void dropPending(QList<PendingFile>& files) {
    for (PendingFile& file : files) {
        if (!file.temporary.isEmpty())
            ::unlinkat(file.folderFd, file.temporary.constData(), 0);
        if (file.folderFd >= 0)
            ::close(file.folderFd);
        file.folderFd = -1;
    }
}

} // namespace

QByteArray Read_Input_File(const QString& path, qint64 limit) {
    const QByteArray name = QFile::encodeName(path);
    // Checked before opening, so that no device is ever opened; checked again on the open file,
    // which may have been replaced in between.
    struct stat info {};
    if (::stat(name.constData(), &info) != 0)
        throw cannotRead(path, reason(errno));
    if (!S_ISREG(info.st_mode))
        throw cannotRead(path, notRegular());
    const Descriptor file(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0)
        throw cannotRead(path, reason(errno));
    if (::fstat(file.get(), &info) != 0)
        throw cannotRead(path, reason(errno));
    if (!S_ISREG(info.st_mode))
        throw cannotRead(path, notRegular());
    if (info.st_size > limit)
        throw cannotRead(path, tooLarge(limit));
    return readAtMost(file.get(), path, limit);
}

// Each file is checked once: its folder, with every link resolved, must lie inside its owner. That
// folder is then opened, and the temporary file is made and renamed relative to the open folder,
// so that what was checked is what is written, whatever links appear meanwhile.
void Write_Files_Atomically(const QList<std::pair<QString, QByteArray>>& files,
                            const QString& owner) {
    const QString ownerFolder = QFileInfo(owner).canonicalFilePath();
    QList<PendingFile> pending;
    for (const auto& [path, bytes] : files) {
        const WriteTarget target = resolveWriteTarget(path);
        if (target.error != 0)
            throw cannotWrite(path, reason(target.error));
        if (!isInside(target.file, ownerFolder))
            throw cannotWrite(path, QStringLiteral("%1 is a symbolic link that leads outside %2")
                                        .arg(firstLinkBelow(owner, path), owner));
        const QFileInfo info(target.file);
        pending.append({path, info.absolutePath(), info.fileName(), bytes});
    }
    try {
        for (PendingFile& file : pending) {
            openFolder(file);
            writeTemporary(file);
        }
        // All written: put them in place one right after the other.
        for (PendingFile& file : pending) {
            if (::renameat(file.folderFd, file.temporary.constData(), file.folderFd,
                           QFile::encodeName(file.name).constData()) != 0)
                throw cannotWrite(file.path, reason(errno));
            file.temporary.clear();
        }
    } catch (...) {
        dropPending(pending);
        throw;
    }
    dropPending(pending);
}

void Write_File_Atomically(const QString& path, const QByteArray& bytes, const QString& owner) {
    Write_Files_Atomically({{path, bytes}}, owner);
}

void Write_File_Atomically(const QString& path, const QByteArray& bytes) {
    Write_File_Atomically(path, bytes, QFileInfo(path).absolutePath());
}

} // namespace Quillon
