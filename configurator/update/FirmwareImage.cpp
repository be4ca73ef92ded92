/*
 * Chooses the firmware image an update job sends, examines it on disk and words the result for the
 * dialog. Look_At_Firmware condenses one look into a FirmwareFacts whose state decides which of
 * its other fields count. Firmware_Lines and Firmware_Refusal_Text only format such facts and do
 * not open the file again, so they are as old as the look that made them.
 */
#include "update/FirmwareImage.h"

#include "ParameterLayout.h"
#include "language/LangTable.h"
#include "shell/ProgramState.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Quillon {

namespace {

constexpr int kHashDigitsShown = 12;

FirmwareFacts unusable(const QString& path, const QString& problem) {
    return {FirmwareState::Unusable, path, 0, QString(), problem};
}

QString folderOf(const QString& path) {
    return QDir::toNativeSeparators(QFileInfo(path).absolutePath());
}

} // namespace

QString Firmware_Path_For_Job(int formType) {
    const bool newHardware = formType == Form_Ethernet && Type_Hardware() != Hardware_Old;
    return Firmware_File(newHardware ? kNewFirmwareImage : kFirmwareImage);
}

FirmwareFacts Look_At_Firmware(const QString& path) {
    const QFileInfo info(path);
    // A link whose target is gone does not "exist" but is still a link; it falls through to the
    // next test and counts as unusable, not missing.
    if (!info.exists() && !info.isSymLink())
        return {FirmwareState::Missing, path, 0, QString(), QString()};
    if (!info.isFile())
        return unusable(path, Lang(613));
    // Turns an oversized file away before any of it is read into memory.
    if (info.size() > kFirmwareLookLimit)
        return unusable(path, Lang(614).arg(kFirmwareLookLimit));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return unusable(path, file.errorString());
    // One read of at most the limit: the size shown is that of the bytes hashed.
    const QByteArray bytes = file.read(kFirmwareLookLimit + 1);
    // The one byte asked for beyond the limit tells a file of exactly 16777216 bytes, which
    // passes, from one that grew after the size check.
    if (bytes.size() > kFirmwareLookLimit)
        return unusable(path, Lang(614).arg(kFirmwareLookLimit));
    const QByteArray hash = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    return {FirmwareState::Found, path, bytes.size(),
            QString::fromLatin1(hash.left(kHashDigitsShown)), QString()};
}

bool Sends_Firmware(UpdateChoice choice) {
    return choice.operation == Operation_Firmware_And_Configuration ||
           choice.operation == Operation_Firmware;
}

FirmwareLines Firmware_Lines(const FirmwareFacts& facts) {
    const QString path = QDir::toNativeSeparators(facts.path);
    switch (facts.state) {
    case FirmwareState::Found:
        // The size goes in first: it is digits only, so it cannot bring in a marker that the
        // second arg() would replace.
        return {Lang(610).arg(facts.size).arg(facts.hashStart), path};
    case FirmwareState::Missing:
        return {Lang(611).arg(QFileInfo(facts.path).fileName()), folderOf(facts.path)};
    case FirmwareState::Unusable:
        return {Lang(612).arg(facts.problem), path};
    }
    return {};
}

QString Firmware_Refusal_Text(const FirmwareFacts& facts) {
    switch (facts.state) {
    case FirmwareState::Missing:
        return Lang(615).arg(QFileInfo(facts.path).fileName(), folderOf(facts.path));
    case FirmwareState::Unusable:
        // Both values go in with one arg() call, so a "%1" or "%2" inside the path stays as it is.
        return Lang(616).arg(QDir::toNativeSeparators(facts.path), facts.problem);
    case FirmwareState::Found:
        break;
    }
    return {};
}

} // namespace Quillon
