#include "shell/Files.h"

#include "shell/DataLocations.h"
#include "shell/QuillonError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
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

// Drops the temporary file, so the old file stays as it was, and throws the write's error.
[[noreturn]] void abandon(QSaveFile& file, const QString& path) {
    const QString why = file.errorString();
    file.cancelWriting();
    throw cannotWrite(path, why);
}

bool isInside(const QString& file, const QString& folder) {
    return !folder.isEmpty() && file.startsWith(folder + u'/');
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

void Write_File_Atomically(const QString& path, const QByteArray& bytes, const QString& owner) {
    const WriteTarget target = resolveWriteTarget(path);
    if (target.error != 0)
        throw cannotWrite(path, reason(target.error));
    const QString ownerFolder = QFileInfo(owner).canonicalFilePath();
    if (!isInside(target.file, ownerFolder))
        throw cannotWrite(path, QStringLiteral("%1 is a symbolic link that leads outside %2")
                                    .arg(firstLinkBelow(owner, path), owner));

    // Unbuffered, and every step checked: a failed write (a full disk) must never reach
    // commit(), which would put the short temporary file in place of the old one.
    QSaveFile file(target.file);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw cannotWrite(path, file.errorString());
    // A short write sets no error; the next one fails and tells why (ENOSPC, EFBIG).
    for (qsizetype done = 0; done < bytes.size();) {
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0)
            return abandon(file, path);
        done += written;
    }
    if (!file.flush())
        return abandon(file, path);
    if (!file.commit())
        throw cannotWrite(path, file.errorString());
}

void Write_File_Atomically(const QString& path, const QByteArray& bytes) {
    Write_File_Atomically(path, bytes, QFileInfo(path).absolutePath());
}

} // namespace Quillon
