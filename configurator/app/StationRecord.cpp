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
#include <unistd.h>

namespace Quillon {

EarlierRecord Read_Earlier_Record(const QByteArray& text) {
    EarlierRecord earlier;
    earlier.endsWithLineEnd = text.isEmpty() || text.endsWith('\n');
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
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
        if (object.value(QStringLiteral("result")).toString() == QStringLiteral("ok") &&
            object.value(QStringLiteral("unit")).isString()) {
            const QString unit = object.value(QStringLiteral("unit")).toString();
            earlier.okUnits.insert(unit);
            earlier.okLines.insert(unit, object);
        }
    }
    return earlier;
}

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

namespace {

CommandFailure notAppendable(const QString& path, int error) {
    return {kExitFile, QStringLiteral("cannot append to the record %1: %2")
                           .arg(path, QString::fromLocal8Bit(std::strerror(error)))};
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

StationRecord::StationRecord(const QString& path, EarlierRecord& earlier) {
    const QByteArray name = QFile::encodeName(path);
    fd_ = ::open(name.constData(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd_ < 0)
        throw notAppendable(path, errno);
    // Two runs on one record would each think the other's units pending.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        if (error == EWOULDBLOCK)
            throw CommandFailure{kExitFile,
                                 QStringLiteral("the record %1 is in use by another run").arg(path)};
        throw notAppendable(path, error);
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

bool StationRecord::Append(const QJsonObject& line) {
    const QByteArray bytes = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    std::lock_guard lock(mutex_);
    return writeAll(bytes) && ::fsync(fd_) == 0;
}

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
