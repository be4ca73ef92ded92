/*
 * Turns CSV bytes into a checked list of units: Read_Csv_File loads a bounded regular file,
 * CsvReader splits the text into cells, and Units_From_Rows checks the header and makes a unit of
 * each later row. Rows carry their starting line along, so an error found after the split can
 * still name its place in the file. The first bad line throws a CommandFailure, so a caller gets
 * the whole list or nothing. Rows that are already split can enter at Units_From_Rows.
 */
#include "app/StationUnits.h"

#include "ExitCodes.h"
#include "configurations/ParameterTable.h"

#include <QFile>
#include <QSet>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Quillon {

namespace {

CommandFailure badLine(int line, const QString& what) {
    return {kExitUsage, QStringLiteral("units file line %1: %2").arg(line).arg(what)};
}

// Reads the records of a CSV text one cell at a time.
class CsvReader {
public:
    // Keeps a reference to the text, which must outlive the reader; Parse_Csv uses the reader up
    // within one expression.
    explicit CsvReader(const QByteArray& text) : text_(text) {
        if (text_.startsWith("\xEF\xBB\xBF"))
            at_ = 3; // the byte order mark some spreadsheets write
    }

    std::vector<CsvRow> rows() {
        std::vector<CsvRow> rows;
        while (at_ < text_.size()) {
            CsvRow row{line_, {}};
            if (readRecord(row.cells))
                rows.push_back(std::move(row));
        }
        return rows;
    }

private:
    // Reads one record up to and including its line end; false for a line with nothing on it.
    bool readRecord(QStringList& cells) {
        // Asked before the first cell alone: a line end after a comma still yields an empty last
        // cell, so "a," gives two cells.
        if (atLineEnd()) {
            skipLineEnd();
            return false;
        }
        for (;;) {
            cells.append(decode(peek() == '"' ? quotedCell() : plainCell()));
            if (at_ >= text_.size())
                return true;
            if (atLineEnd()) {
                skipLineEnd();
                return true;
            }
            ++at_; // the comma
        }
    }

    QByteArray plainCell() {
        QByteArray cell;
        while (at_ < text_.size() && peek() != ',' && !atLineEnd()) {
            if (peek() == '"')
                throw badLine(line_, QStringLiteral("a quote inside a cell without quotes"));
            cell.append(text_[at_++]);
        }
        return cell;
    }

    // Reads "a""b" as a"b: a doubled quote adds one quote, a single one ends the cell. `start`
    // keeps the opening line, because an unclosed quote runs to the end of the text and line_
    // would by then have moved on.
    QByteArray quotedCell() {
        const int start = line_;
        QByteArray cell;
        ++at_;
        for (;;) {
            if (at_ >= text_.size())
                throw badLine(start, QStringLiteral("a quoted cell that never ends"));
            const char c = text_[at_++];
            if (c == '"' && peek() == '"') {
                cell.append('"');
                ++at_;
            } else if (c == '"') {
                break;
            } else {
                if (c == '\n')
                    ++line_;
                cell.append(c);
            }
        }
        if (at_ < text_.size() && peek() != ',' && !atLineEnd())
            throw badLine(line_, QStringLiteral("text after a closing quote"));
        return cell;
    }

    QString decode(const QByteArray& bytes) const {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // Assigning to a QString runs the conversion, which the decoder's call operator only
        // prepares, so hasError must come after it. Stateless makes a sequence cut off at the
        // cell's end an error.
        QString cell = utf8(bytes);
        if (utf8.hasError())
            throw badLine(line_, QStringLiteral("bytes that are not UTF-8"));
        return cell;
    }

    // Gives '\0' at the end of the text, so callers can look ahead without a bounds check.
    char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
    // A CR without an LF behind it is ordinary cell text.
    bool atLineEnd() const {
        return peek() == '\n' ||
               (peek() == '\r' && at_ + 1 < text_.size() && text_[at_ + 1] == '\n');
    }
    void skipLineEnd() {
        at_ += peek() == '\r' ? 2 : 1;
        ++line_;
    }

    const QByteArray& text_;
    qsizetype at_ = 0;
    int line_ = 1;
};

// The header's keys after "unit": each a parameter of the table, none twice.
QStringList headerKeys(const CsvRow& header) {
    if (header.cells.first() != QStringLiteral("unit"))
        throw badLine(header.line, QStringLiteral("the header must start with \"unit\""));
    QStringList keys = header.cells.mid(1);
    QSet<QString> seen;
    for (const QString& key : keys) {
        if (!Find_Parameter(key))
            throw badLine(header.line, QStringLiteral("unknown parameter %1").arg(key));
        if (seen.contains(key))
            throw badLine(header.line, QStringLiteral("%1 appears twice").arg(key));
        seen.insert(key);
    }
    return keys;
}

StationUnit unitOf(const CsvRow& row, const QStringList& keys) {
    if (row.cells.size() != keys.size() + 1)
        throw badLine(row.line, QStringLiteral("%1 cells where the header has %2")
                                    .arg(row.cells.size())
                                    .arg(keys.size() + 1));
    // The identifier is kept as written: trimming serves the emptiness check alone, so "A1" and "
    // A1" are two units.
    StationUnit unit{row.line, row.cells.first(), {}};
    if (unit.id.trimmed().isEmpty())
        throw badLine(row.line, QStringLiteral("a unit without identifier"));
    // The operator's display prints identifiers: an escape sequence must not reach the screen.
    for (const QChar c : unit.id)
        if (c.category() == QChar::Other_Control)
            throw badLine(row.line, QStringLiteral("the unit identifier holds a control "
                                                   "character (U+%1)")
                                        .arg(c.unicode(), 4, 16, QLatin1Char('0')));
    // Cell 0 is the identifier, so key i belongs to cell i + 1. With the keys A and B, a row
    // "u1,,5" sets B to 5 and leaves A out.
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (!row.cells[i + 1].isEmpty())
            unit.settings.append({keys[i], row.cells[i + 1]});
    }
    return unit;
}

} // namespace

std::vector<CsvRow> Parse_Csv(const QByteArray& text) {
    return CsvReader(text).rows();
}

std::vector<StationUnit> Units_From_Csv(const QByteArray& text) {
    return Units_From_Rows(Parse_Csv(text));
}

std::vector<StationUnit> Units_From_Rows(const std::vector<CsvRow>& rows) {
    // Also guards rows.front() below; a header alone counts as no units.
    if (rows.size() < 2)
        throw CommandFailure{kExitFile, QStringLiteral("the units file holds no units")};
    const QStringList keys = headerKeys(rows.front());
    std::vector<StationUnit> units;
    QSet<QString> ids;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        StationUnit unit = unitOf(rows[i], keys);
        if (ids.contains(unit.id))
            throw badLine(unit.line, QStringLiteral("unit %1 appears twice").arg(unit.id));
        ids.insert(unit.id);
        units.push_back(std::move(unit));
    }
    return units;
}

QByteArray Read_Csv_File(const QString& path, const QString& what) {
    const auto refused = [&](const QString& why) {
        return CommandFailure{kExitFile,
                              QStringLiteral("cannot read the %1 %2: %3").arg(what, path, why)};
    };
    // Not blocking on a FIFO, and only a regular file: a device never ends or never answers.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw refused(QString::fromLocal8Bit(std::strerror(errno)));
    QFile file;
    struct stat info {};
    // fstat looks at the opened descriptor, so the file checked is the one that is read, even if
    // the path changes in between.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw refused(QStringLiteral("not a regular file"));
    }
    // After a successful open the QFile closes the descriptor, also when the size check throws;
    // after a failed one it is still closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw refused(file.errorString());
    }
    // Asking for one byte more than the limit tells a file of exactly 16777216 bytes, which
    // passes, from a larger one, without loading all of the larger one.
    const QByteArray text = file.read(kUnitsFileLimit + 1);
    if (text.size() > kUnitsFileLimit)
        throw refused(QStringLiteral("larger than %1 bytes").arg(kUnitsFileLimit));
    return text;
}

std::vector<StationUnit> Read_Units_File(const QString& path) {
    return Units_From_Csv(Read_Csv_File(path, QStringLiteral("units file")));
}

} // namespace Quillon
