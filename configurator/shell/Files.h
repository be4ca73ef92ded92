#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <utility>

namespace Quillon {

// XML files larger than this are not read: a real settings, parameter or job file holds a few
// kilobytes.
inline constexpr qint64 kMaxXmlFileBytes = 16 * 1024 * 1024;

// The bytes of the input file `path`, which must be a regular file of at most `limit` bytes.
// The file is opened without blocking and checked before anything is read, so a FIFO, a device
// or a folder is refused at once. Throws QuillonError naming the file and the reason when it is
// missing, not a regular file, larger than `limit` or cannot be read.
QByteArray Read_Input_File(const QString& path, qint64 limit);

// Replaces the file `path` with `bytes` atomically: on any failure (a full disk among them) the
// old file stays whole and a QuillonError names the file and the cause. `owner` is the folder
// the file belongs to: a write that a symbolic link would lead outside `owner` is refused with
// a QuillonError naming the link; a link that stays inside is followed.
void Write_File_Atomically(const QString& path, const QByteArray& bytes, const QString& owner);

// Writes a set of files that belong together, each as Write_File_Atomically does, but all
// temporary files first and then the renames one right after the other: a failure before the
// renames leaves every old file as it was.
void Write_Files_Atomically(const QList<std::pair<QString, QByteArray>>& files,
                            const QString& owner);

// The same with the file's own folder as `owner`.
void Write_File_Atomically(const QString& path, const QByteArray& bytes);

} // namespace Quillon
