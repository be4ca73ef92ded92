#pragma once
// The production station's record: one JSON object a line, appended and synced to the disk for
// every unit, so that a station that lost power knows on its next run which units are done.

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <mutex>

namespace Quillon {

// What an earlier run left in the record.
struct EarlierRecord {
    // Units with a line whose result is "ok".
    QSet<QString> okUnits;
    // Lines that are not a JSON object (a line torn by a power loss): kept, counted as nothing.
    QList<int> unreadableLines;
    // False when the last line lacks its line end: the next line must not join it.
    bool endsWithLineEnd = true;
    // The last "ok" line of each unit, for the proof by hashes.
    QHash<QString, QJsonObject> okLines;
};

// True when the record holds an "ok" line for `unit` whose hashes are these: the firmware it got
// and the configuration it holds are the ones this run would give it. An empty configSha256
// takes any line that kept the unit's configuration ("config":"kept").
bool Proven_Ok(const EarlierRecord& earlier, const QString& unit, const QString& firmwareSha256,
               const QString& configSha256);

// Reads the record's text.
EarlierRecord Read_Earlier_Record(const QByteArray& text);

// The record file, open for appending from any thread.
class StationRecord {
public:
    // Opens (or creates) the file at `path` for appending, never through a final symbolic link,
    // and locks it for the whole run. Throws CommandFailure (exit 8) when it cannot be appended
    // or another run holds it; `earlier` is what it held.
    StationRecord(const QString& path, EarlierRecord& earlier);
    ~StationRecord();
    StationRecord(const StationRecord&) = delete;
    StationRecord& operator=(const StationRecord&) = delete;

    // Appends one line and waits until it is on the disk; false when it could not be written.
    bool Append(const QJsonObject& line);

private:
    bool writeAll(const QByteArray& bytes);

    int fd_ = -1;
    std::mutex mutex_;
};

} // namespace Quillon
