// The production station without devices: the units file (CSV), the record (JSON lines) and the
// operator's view.
#include "ExitCodes.h"
#include "app/StationDisplay.h"
#include "app/StationRecord.h"
#include "app/StationUnits.h"

#include "support/QtPrinters.h"
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sstream>

using namespace Quillon;

namespace {

// Line numbers count physical lines of the file, starting at 1 for the header, so a blank line or
// a line end inside quotes still moves the count on.
TEST(StationUnits, ReadsQuotedCellsLineEndsAndEmptyCells) {
    // The byte order mark must not become part of the first header name, or the column "unit"
    // would not be found. The empty third line gives no unit, and the last row ends without a line
    // end.
    const QByteArray text = "\xEF\xBB\xBFunit,Eth_IP4,DeviceNet_ID\r\n"
                            "\"A,1\",21,\r\n"
                            "\n"
                            "\"B \"\"two\"\"\",\"2\n2\",7";
    const std::vector<StationUnit> units = Units_From_Csv(text);
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].line, 2);
    EXPECT_EQ(units[0].id, QStringLiteral("A,1"));
    EXPECT_EQ(units[0].settings, (QList<QPair<QString, QString>>{{"Eth_IP4", "21"}}));
    EXPECT_EQ(units[1].line, 4);
    EXPECT_EQ(units[1].id, QStringLiteral("B \"two\""));
    EXPECT_EQ(units[1].settings,
              (QList<QPair<QString, QString>>{{"Eth_IP4", "2\n2"}, {"DeviceNet_ID", "7"}}));
    // A line end in an identifier is a control character the operator's display would print.
    try {
        Units_From_Csv("unit\n\"C\n3\"\n");
        ADD_FAILURE() << "an identifier with a line end was taken";
    } catch (const CommandFailure& failure) {
        EXPECT_EQ(failure.code, 2);
        EXPECT_TRUE(failure.message.startsWith(QStringLiteral("units file line 2: ")))
            << failure.message.toStdString();
    }
}

TEST(StationUnits, RefusesMalformedFilesNamingTheLine) {
    const struct {
        const char* name;
        QByteArray text;
        int code;
        const char* message; // part of the message; the line for exit 2
    } cases[] = {
        {"empty", "", kExitFile, "no units"},
        {"headerOnly", "unit,Eth_IP4\n", kExitFile, "no units"},
        {"headerWithoutUnit", "id,Eth_IP4\nA,1\n", kExitUsage, "line 1:"},
        {"unknownKey", "unit,Eth_IP9\nA,1\n", kExitUsage, "line 1: unknown parameter Eth_IP9"},
        {"repeatedKey", "unit,Eth_IP4,Eth_IP4\nA,1,2\n", kExitUsage, "line 1: Eth_IP4"},
        {"tooFewCells", "unit,Eth_IP4\nA,1\nB\n", kExitUsage, "line 3: 1 cells"},
        {"tooManyCells", "unit,Eth_IP4\nA,1,2\n", kExitUsage, "line 2: 3 cells"},
        {"repeatedUnit", "unit,Eth_IP4\nA,1\nB,2\nA,3\n", kExitUsage, "line 4: unit A"},
        {"emptyUnit", "unit,Eth_IP4\n ,1\n", kExitUsage, "line 2:"},
        {"quoteInPlainCell", "unit,Eth_IP4\nA\"x,1\n", kExitUsage, "line 2: a quote"},
        {"textAfterQuote", "unit,Eth_IP4\n\"A\"x,1\n", kExitUsage, "line 2: text after"},
        {"unendedQuote", "unit,Eth_IP4\nA,1\n\"B,2\n", kExitUsage, "line 3: a quoted cell"},
        {"notUtf8", "unit,Eth_IP4\nA,1\nB\xff,2\n", kExitUsage, "line 3: bytes"},
    };
    for (const auto& c : cases) {
        // Success here is the failing case: without the ADD_FAILURE an accepted file would pass
        // unnoticed, since the checks stand in the catch block.
        try {
            Units_From_Csv(c.text);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const CommandFailure& failure) {
            EXPECT_EQ(failure.code, c.code) << c.name;
            EXPECT_TRUE(failure.message.contains(QString::fromUtf8(c.message)))
                << c.name << ": " << failure.message.toStdString();
        }
    }
}

namespace {

// The units whose last line is ok.
QSet<QString> okUnitsOf(const EarlierRecord& earlier) {
    // The map lastLines is keyed by unit, so a unit whose latest line is an error is missing here
    // even if an earlier line was ok.
    QSet<QString> units;
    for (auto it = earlier.lastLines.cbegin(); it != earlier.lastLines.cend(); ++it)
        if (it->ok)
            units.insert(it.key());
    return units;
}

} // namespace

TEST(StationRecord, KeepsATornLastLineApartAndCountsItAsNoResult) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("record.jsonl"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The third line stops inside a string and has no line end, as a write cut short would leave
    // it.
    file.write("{\"unit\":\"A\",\"result\":\"ok\"}\n"
               "{\"unit\":\"B\",\"result\":\"error\"}\n"
               "{\"unit\":\"C\",\"result\":\"o");
    file.close();

    EarlierRecord earlier;
    {
        // The constructor reads the existing file into earlier, and Append then adds to the file
        // alone. The block ends the record's life before the file is read back.
        StationRecord record(path, earlier);
        ASSERT_TRUE(record.Append(QJsonObject{{"unit", "C"}, {"result", "ok"}}));
    }
    // C is missing although its new line says ok, because earlier describes the file as it was
    // before the append. The torn line is listed by its number counted from 1.
    EXPECT_EQ(okUnitsOf(earlier), QSet<QString>{QStringLiteral("A")});
    EXPECT_EQ(earlier.unreadableLines, QList<int>{3});
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // Index 2 is the torn third line, byte for byte as before; the new line starts at index 3. Had
    // it been joined to the torn text, both would be unreadable. QJsonObject sorts its keys, hence
    // result before unit.
    EXPECT_EQ(text.split('\n').value(2), QByteArray("{\"unit\":\"C\",\"result\":\"o"));
    EXPECT_EQ(text.split('\n').value(3), QByteArray("{\"result\":\"ok\",\"unit\":\"C\"}"));
    EXPECT_EQ(okUnitsOf(Read_Earlier_Record(text)),
              (QSet<QString>{QStringLiteral("A"), QStringLiteral("C")}));
}

// Only a unit's last line counts, and only when it is ok with both hashes of this run.
TEST(StationRecord, ProvesAUnitDoneOnlyByTheHashesOfWhatWasSent) {
    // The run being judged sends firmware f1 and configuration c1 to unit U, so this line is the
    // one that proves it done.
    const QByteArray okLine = R"({"unit":"U","result":"ok","firmware_sha256":"f1","config_sha256":"c1"})";
    const struct {
        const char* name;
        QByteArray text;
        RecordProof proof;
    } cases[] = {
        {"proven", okLine, RecordProof::Done},
        {"noLine", R"({"unit":"V","result":"ok","firmware_sha256":"f1","config_sha256":"c1"})",
         RecordProof::NotRecorded},
        {"forgedWithoutHashes", R"({"result":"ok","unit":"U"})", RecordProof::NoHashes},
        {"oneHashOnly", R"({"unit":"U","result":"ok","firmware_sha256":"f1"})",
         RecordProof::NoHashes},
        {"otherFirmware",
         R"({"unit":"U","result":"ok","firmware_sha256":"f2","config_sha256":"c1"})",
         RecordProof::OtherFirmware},
        {"otherBankList",
         R"({"unit":"U","result":"ok","firmware_sha256":"f1","config_sha256":"c2"})",
         RecordProof::OtherConfiguration},
        {"failedAfterOk",
         okLine + "\n" + R"({"unit":"U","result":"error","firmware_sha256":"f1","config_sha256":"c1"})",
         RecordProof::NotRecorded},
        {"okAfterFailed", R"({"unit":"U","result":"error"})" + QByteArray("\n") + okLine,
         RecordProof::Done},
        {"hashesNotText",
         R"({"unit":"U","result":"ok","firmware_sha256":1,"config_sha256":["c1"]})",
         RecordProof::NoHashes},
    };
    // The enum values are compared as int so that a mismatch prints as two numbers.
    for (const auto& c : cases)
        EXPECT_EQ(int(Prove_Done(Read_Earlier_Record(c.text), QStringLiteral("U"),
                                 QStringLiteral("f1"), QStringLiteral("c1"))),
                  int(c.proof))
            << c.name;
}

TEST(StationRecord, RefusesARecordThatCannotBeAppended) {
    QTemporaryDir dir;
    // The link points to a file that does not exist. Opening through it for writing would create
    // that file elsewhere, so it has to be refused like the folder and the path in a missing
    // folder.
    QFile::link(dir.filePath(QStringLiteral("elsewhere")), dir.filePath(QStringLiteral("link")));
    for (const QString& path : {dir.path(), dir.filePath(QStringLiteral("missing/record.jsonl")),
                                dir.filePath(QStringLiteral("link"))}) {
        EarlierRecord earlier;
        try {
            StationRecord record(path, earlier);
            ADD_FAILURE() << path.toStdString() << ": opened";
        } catch (const CommandFailure& failure) {
            EXPECT_EQ(failure.code, kExitFile) << path.toStdString();
        }
    }
}

// On a terminal each port keeps its line, redrawn in place; a failure's message goes above them.
// Without one, every event is a plain line of its own.
TEST(StationDisplay, RedrawsOneLineAPortOnATerminalAndWritesPlainLinesOtherwise) {
    std::ostringstream terminal;
    StationDisplay view(terminal, true, {"/dev/ttyUSB0", "/dev/ttyUSB1"});
    // Nothing has been drawn yet, so this drawing must not move the cursor up; that would
    // overwrite what stood on the terminal before.
    view.Redraw();
    view.Progress(1, "U7", "firmware", 42);
    view.Redraw();
    // The two later calls together give one more drawing: the cursor goes up two lines, one a
    // port, and each line is erased before it is rewritten. The percentage is padded to three
    // places, so 0 and 42 end in the same column.
    EXPECT_EQ(terminal.str(), "\r\x1b[2K/dev/ttyUSB0  -  waiting    0%\n"
                              "\r\x1b[2K/dev/ttyUSB1  -  waiting    0%\n"
                              "\x1b[2A"
                              "\r\x1b[2K/dev/ttyUSB0  -  waiting    0%\n"
                              "\r\x1b[2K/dev/ttyUSB1  U7  firmware   42%\n");
    // The buffer is emptied so that the next comparison sees just what Event writes.
    terminal.str({});
    view.Event(1, "error 9", "unit U7 failed", true);
    // The cursor goes up over both lines and everything below is erased, then the message takes
    // the top line and the ports are drawn again beneath it. The short text "error 9" stays on the
    // port's own line.
    EXPECT_EQ(terminal.str(), "\x1b[2A\r\x1b[J/dev/ttyUSB1: unit U7 failed\n"
                              "\r\x1b[2K/dev/ttyUSB0  -  waiting    0%\n"
                              "\r\x1b[2K/dev/ttyUSB1  U7  firmware   42%  error 9\n");

    std::ostringstream plain;
    StationDisplay lines(plain, false, {"COM3"});
    // Five calls give three lines: going from 10 to 20 percent in the same stage prints nothing
    // new, and Redraw has nothing to redraw without a terminal.
    lines.Progress(0, "U1", "checking", 0);
    lines.Progress(0, "U1", "firmware", 10);
    lines.Progress(0, "U1", "firmware", 20);
    lines.Event(0, "ok", "unit U1 ok");
    lines.Redraw();
    EXPECT_EQ(plain.str(), "COM3: unit U1 checking\nCOM3: unit U1 firmware\nCOM3: unit U1 ok\n");
}

} // namespace
