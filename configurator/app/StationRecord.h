#pragma once
// The production station's record: one JSON object a line, appended and synced to the disk for
// every unit, so that a station that lost power knows on its next run which units are done.

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <mutex>

namespace Quillon {

// A unit's line in the record: its result and the hashes of what was sent (empty where the
// line carries none).
struct RecordedUnit {
    bool ok = false;
    QString firmwareSha256;
    QString configSha256;
};

// What an earlier run left in the record.
struct EarlierRecord {
    // Each unit's last line: a later flash of the unit overwrote what an earlier one left.
    QHash<QString, RecordedUnit> lastLines;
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

// What the record proves of a unit that this run would flash with these hashes.
enum class RecordProof {
    Done,               // its last line is ok, with both hashes equal to this run's
    NotRecorded,        // no line, or its last line is an error: due as it always was
    NoHashes,           // ok, but without both hashes: proves nothing
    OtherFirmware,      // ok with another firmware
    OtherConfiguration, // ok with the same firmware and another bank list
};

// Whether `earlier` proves `unit` done with the firmware and bank list of these SHA-256s.
RecordProof Prove_Done(const EarlierRecord& earlier, const QString& unit,
                       const QString& firmwareSha256, const QString& configSha256);
// Why a unit recorded ok is due again, for the operator ("recorded with another firmware");
// empty for Done and NotRecorded.
QString Proof_Reason(RecordProof proof);

// The record file, open for appending from any thread.
class StationRecord {
public:
    // Opens (or creates) the file at `path` for appending, never through a final symbolic link,
    // and locks it for as long as this object lives. Throws CommandFailure: exit 8 when it is
    // not a regular file or cannot be appended, exit 5 when another station holds its lock (the
    // message names that process). `earlier` is what it held.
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
