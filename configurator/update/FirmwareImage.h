#pragma once

#include "update/UBoot.h"

#include <QString>

namespace Quillon {

// What a look at the firmware file an update job will send found.
enum class FirmwareState { Found, Missing, Unusable };

struct FirmwareFacts {
    FirmwareState state = FirmwareState::Missing;
    QString path;      // the file the job sends (where it belongs when missing)
    qint64 size = 0;   // bytes, when found
    QString hashStart; // the first 12 hex digits of its SHA-256, when found
    QString problem;   // why it cannot be used, in the current language, when unusable
};

// The largest firmware file the dialog reads to hash; every image fits many times over.
inline constexpr qint64 kFirmwareLookLimit = 16 * 1024 * 1024;

// The firmware image a job of `formType` sends for the open configuration: sim52816.sim for
// the serial job and for old hardware over Ethernet, sim52816K.sim for new hardware, found as
// Firmware_File finds it.
QString Firmware_Path_For_Job(int formType);

// Looks at `path`: a regular file up to kFirmwareLookLimit is read once for its size and hash;
// anything else is missing (nothing there) or unusable (with the reason).
FirmwareFacts Look_At_Firmware(const QString& path);

// True when `choice` writes the firmware, so that the job needs the file.
bool Sends_Firmware(UpdateChoice choice);

// The dialog's two lines about the file: what it is (or why not), and the path or the folder to
// copy it into.
struct FirmwareLines {
    QString state;
    QString place;
};
FirmwareLines Firmware_Lines(const FirmwareFacts& facts);

// Why a job that sends the firmware cannot start, for a message box; empty when it can.
QString Firmware_Refusal_Text(const FirmwareFacts& facts);

} // namespace Quillon
