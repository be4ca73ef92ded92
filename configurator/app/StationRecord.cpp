/*
 * Turns the text of a JSON-lines log into per-unit lookups, answers from them whether a unit was
 * already done with given hashes, and keeps the log file open for durable appends. The constructor
 * opens, checks and locks the file, reads it back through Read_Earlier_Record and ends a torn last
 * line. Proven_Ok and Prove_Done work on that snapshot and do not see lines added later by Append.
 * Threads that append share one descriptor and take turns under a mutex.
 */
#include "app/StationRecord.h"

#include "ExitCodes.h"
#include "app/ImportBankCommand.h"

#include <QFile>
#include <QJsonDocument>
#include <QList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace Quillon {

// Walks the lines in file order, so a unit's later line replaces its earlier one in lastLines,
// while okLines changes on ok lines alone. A unit recorded ok and then as an error ends with ok
// false in lastLines but keeps its entry in okLines.
EarlierRecord Read_Earlier_Record(const QByteArray& text) {
    EarlierRecord earlier;
    earlier.endsWithLineEnd = text.isEmpty() || text.endsWith('\n');
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Text ending in a line end splits into one extra empty piece, which the check below
        // skips; trimming also drops the CR of a CRLF.
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            earlier.unreadableLines.append(int(i) + 1);
            continue;
        }
        const QJsonObject object = document.object();
        if (!object.value(QStringLiteral("unit")).isString())
            continue; // a port's line, or no unit at all
        const QString id = object.value(QStringLiteral("unit")).toString();
        RecordedUnit& unit = earlier.lastLines[id];
        unit.ok = object.value(QStringLiteral("result")).toString() == QStringLiteral("ok");
        unit.firmwareSha256 = object.value(QStringLiteral("firmware_sha256")).toString();
        unit.configSha256 = object.value(QStringLiteral("config_sha256")).toString();
        if (unit.ok)
            earlier.okLines.insert(id, object);
    }
    return earlier;
}

// Consults okLines, so an error recorded after the ok line does not change the answer, unlike in
// Prove_Done.
bool Proven_Ok(const EarlierRecord& earlier, const QString& unit, const QString& firmwareSha256,
               const QString& configSha256) {
    const auto line = earlier.okLines.constFind(unit);
    if (line == earlier.okLines.constEnd() ||
        line->value(QStringLiteral("firmware_sha256")).toString() != firmwareSha256)
        return false;
    if (configSha256.isEmpty())
        return line->value(QStringLiteral("config")).toString() == QStringLiteral("kept");
    return line->value(QStringLiteral("config_sha256")).toString() == configSha256;
}

// The order of the checks picks the reason: a unit whose firmware and bank list both differ gives
// OtherFirmware, as the firmware is compared first. Missing hashes are ruled out before that, so
// an empty recorded hash never matches an empty argument.
RecordProof Prove_Done(const EarlierRecord& earlier, const QString& unit,
                       const QString& firmwareSha256, const QString& configSha256) {
    const auto found = earlier.lastLines.constFind(unit);
    if (found == earlier.lastLines.constEnd() || !found->ok)
        return RecordProof::NotRecorded;
    if (found->firmwareSha256.isEmpty() || found->configSha256.isEmpty())
        return RecordProof::NoHashes;
    if (found->firmwareSha256 != firmwareSha256)
        return RecordProof::OtherFirmware;
    if (found->configSha256 != configSha256)
        return RecordProof::OtherConfiguration;
    return RecordProof::Done;
}

QString Proof_Reason(RecordProof proof) {
    switch (proof) {
    case RecordProof::NoHashes:
        return QStringLiteral("recorded ok without the hashes of what was sent");
    case RecordProof::OtherFirmware:
        return QStringLiteral("recorded with another firmware");
    case RecordProof::OtherConfiguration:
        return QStringLiteral("recorded with another bank list");
    case RecordProof::Done:
    case RecordProof::NotRecorded:
        break;
    }
    return {};
}

namespace {

CommandFailure notAppendable(const QString& path, int error) {
    return {kExitFile, QStringLiteral("cannot append to the record %1: %2")
                           .arg(path, QString::fromLocal8Bit(std::strerror(error)))};
}

// The process that holds the flock on the file open as fd, from /proc/locks; 0 when unknown.
long lockHolder(int fd) {
    struct stat info {};
    QFile locks(QStringLiteral("/proc/locks"));
    if (::fstat(fd, &info) != 0 || !locks.open(QIODevice::ReadOnly))
        return 0;
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:56789 0 EOF": kind, pid, device and inode.
    const QByteArray file = QByteArray::number(qulonglong(major(info.st_dev)), 16)
                                .rightJustified(2, '0') +
                            ':' +
                            QByteArray::number(qulonglong(minor(info.st_dev)), 16)
                                .rightJustified(2, '0') +
                            ':' + QByteArray::number(qulonglong(info.st_ino));
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 6 && fields[1] == "FLOCK" && fields[5] == file)
            return fields[4].toLong();
    }
    return 0;
}

QByteArray readAll(int fd) {
    QByteArray text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, off_t(text.size()));
        if (got <= 0)
            return text;
        text.append(buffer, got);
    }
}

} // namespace

// The destructor does not run when a constructor throws, so each failure path after the open
// closes the descriptor itself. The lock is taken before reading, so `earlier` cannot miss a line
// that another lock holder was still appending.
StationRecord::StationRecord(const QString& path, EarlierRecord& earlier) {
    const QByteArray name = QFile::encodeName(path);
    // O_APPEND puts each write at the file's end, and O_NONBLOCK keeps the open from waiting on a
    // special file, which the fstat check then refuses.
    fd_ = ::open(name.constData(),
                 O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd_ < 0)
        throw notAppendable(path, errno);
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd_);
        throw CommandFailure{kExitFile,
                             QStringLiteral("the record %1 is not a regular file").arg(path)};
    }
    // One station a record: a second one would flash the units the first is flashing.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, because reading /proc/locks and closing the descriptor may change errno.
        const int error = errno;
        const long holder = error == EWOULDBLOCK ? lockHolder(fd_) : 0;
        ::close(fd_);
        if (error != EWOULDBLOCK)
            throw notAppendable(path, error);
        throw CommandFailure{kExitPortBusy,
                             holder > 0 ? QStringLiteral("the record %1 is in use by another "
                                                         "station (process %2)")
                                              .arg(path)
                                              .arg(holder)
                                        : QStringLiteral("the record %1 is in use by another "
                                                         "station")
                                              .arg(path)};
    }
    earlier = Read_Earlier_Record(readAll(fd_));
    // A torn last line stays as it is, on a line of its own.
    if (!earlier.endsWithLineEnd && (!writeAll("\n") || ::fsync(fd_) != 0)) {
        const int error = errno;
        ::close(fd_);
        throw notAppendable(path, error);
    }
}

StationRecord::~StationRecord() {
    if (fd_ >= 0)
        ::close(fd_);
}

// The mutex spans write and fsync, so the lines of two ports cannot interleave when a write takes
// several rounds. JSON escapes line breaks inside strings, which keeps a compact object on one
// line.
bool StationRecord::Append(const QJsonObject& line) {
    const QByteArray bytes = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    std::lock_guard lock(mutex_);
    return writeAll(bytes) && ::fsync(fd_) == 0;
}

// A write may take fewer bytes than asked; the loop goes on from where it stopped. Append calls
// this with mutex_ held, the constructor before the object is shared.
bool StationRecord::writeAll(const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote =
            ::write(fd_, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += wrote;
    }
    return true;
}

} // namespace Quillon
