// What the configurator makes of a reading run: the updater and its arguments, the lines it
// prints, its progress and the words for how it ended.
#include "update/UnitRead.h"
#include "ParameterLayout.h"
#include "language/LangTable.h"
#include "shell/ProgramState.h"

#include <gtest/gtest.h>

using namespace Quillon;

namespace {

using Pairs = QList<QPair<QString, QString>>;

// One parser case. The values are a list, so comparing them checks order and repeated keys too;
// the result is a map, so the order of words on the result line does not matter.
struct OutputCase {
    const char* name;
    // Turned into a QByteArray from a plain pointer, so the text ends at its first NUL. The
    // "binary" case therefore reaches the parser without its final zero byte.
    const char* output;
    Pairs values;
    QMap<QString, QString> result;
};

// GoogleTest finds this overload by argument lookup and uses it to describe the parameter, so a
// failure shows the case name rather than a dump of the struct.
[[maybe_unused]] void PrintTo(const OutputCase& c, std::ostream* os) {
    *os << c.name;
}

class ParseReadOutput : public ::testing::TestWithParam<OutputCase> {};

// Both checks are EXPECT, so a wrong value list does not hide a wrong result map. Qt compares a
// null and an empty QString as equal, so "emptyValue" proves that the key is kept but not which of
// the two its value is.
TEST_P(ParseReadOutput, KeepsKeyValueLinesAndTheResultLine) {
    const OutputCase& c = GetParam();
    const ReadOutput output = Parse_Read_Output(QByteArray(c.output));
    EXPECT_EQ(output.values, c.values);
    EXPECT_EQ(output.result, c.result);
}

// Has to stay above kOutputs: objects at namespace scope in one source file are initialized from
// top to bottom, and the table copies this map while it is being built.
const QMap<QString, QString> kShown{{QStringLiteral("result"), QStringLiteral("ok")},
                                    {QStringLiteral("config"), QStringLiteral("shown")},
                                    {QStringLiteral("port"), QStringLiteral("/dev/pts/4")}};

// On the result line words are split at spaces, except that reason takes everything up to the end
// of the line: "port=x differs_at=0x00412C reason=verification failed" gives three entries, the
// last being "verification failed". On the other lines only the first equals sign splits, so
// "A=b=c" gives A with "b=c".
const OutputCase kOutputs[] = {
    {"shown",
     "Eth_IP1=192\nDeviceNet_Baud=2\nresult=ok config=shown port=/dev/pts/4\n",
     {{QStringLiteral("Eth_IP1"), QStringLiteral("192")},
      {QStringLiteral("DeviceNet_Baud"), QStringLiteral("2")}},
     kShown},
    {"carriageReturns",
     "Eth_IP1=192\r\nresult=ok config=shown port=/dev/pts/4\r\n",
     {{QStringLiteral("Eth_IP1"), QStringLiteral("192")}},
     kShown},
    // Unknown keys are kept: the comparison decides what it knows.
    {"unknownKeyKept",
     "Eth_Future=7\nresult=ok config=shown port=/dev/pts/4",
     {{QStringLiteral("Eth_Future"), QStringLiteral("7")}},
     kShown},
    {"emptyValue", "Eth_IP1=\n", {{QStringLiteral("Eth_IP1"), QString()}}, {}},
    {"valueWithEquals", "A=b=c\n", {{QStringLiteral("A"), QStringLiteral("b=c")}}, {}},
    {"reasonWithSpaces",
     "result=error stage=init code=7 port=127.0.0.1:2007 reason=device protected\n",
     {},
     {{QStringLiteral("result"), QStringLiteral("error")},
      {QStringLiteral("stage"), QStringLiteral("init")},
      {QStringLiteral("code"), QStringLiteral("7")},
      {QStringLiteral("port"), QStringLiteral("127.0.0.1:2007")},
      {QStringLiteral("reason"), QStringLiteral("device protected")}}},
    {"differsAt",
     "result=error stage=firmware code=10 port=x differs_at=0x00412C reason=verification failed",
     {},
     {{QStringLiteral("result"), QStringLiteral("error")},
      {QStringLiteral("stage"), QStringLiteral("firmware")},
      {QStringLiteral("code"), QStringLiteral("10")},
      {QStringLiteral("port"), QStringLiteral("x")},
      {QStringLiteral("differs_at"), QStringLiteral("0x00412C")},
      {QStringLiteral("reason"), QStringLiteral("verification failed")}}},
    // Malformed lines are left out; nothing after the result line counts.
    {"noEquals", "Eth_IP1\n=5\n 1=2\n9A=1\nkey with space=1\n", {}, {}},
    {"afterResult",
     "result=ok config=none port=p\nEth_IP1=1\nresult=error\n",
     {},
     {{QStringLiteral("result"), QStringLiteral("ok")},
      {QStringLiteral("config"), QStringLiteral("none")},
      {QStringLiteral("port"), QStringLiteral("p")}}},
    {"empty", "", {}, {}},
    {"binary", "\x01\x02\xff\xfe=\n\x00", {}, {}},
    {"resultWordsWithoutEquals",
     "result=ok stray words port=p",
     {},
     {{QStringLiteral("result"), QStringLiteral("ok")},
      {QStringLiteral("port"), QStringLiteral("p")}}},
};

INSTANTIATE_TEST_SUITE_P(Outputs, ParseReadOutput, ::testing::ValuesIn(kOutputs),
                         [](const ::testing::TestParamInfo<OutputCase>& info) {
                             // Becomes part of the test's name, so each case needs a unique name
                             // of letters and digits without spaces or hyphens.
                             return std::string(info.param.name);
                         });

// A percentage counts only within a well-formed progress line. 250% gives no value instead of
// being cut to 100, and a byte count of "x/2" rejects the line although its 5% is readable.
TEST(ProgressPercent, ReadsBatchProgressLinesOnly) {
    const struct {
        const char* line;
        // An empty optional means that the line is not progress, which keeps it apart from a real
        // 0%.
        std::optional<int> percent;
    } cases[] = {
        {"firmware read-back    4096/131072 bytes   3%   12.0 KiB/s   0:10 left", 3},
        {"config read-back        26/26 bytes 100%    1.0 KiB/s   0:00 left", 100},
        {"firmware write      65536/131072 bytes  50%   11.2 KiB/s   0:05 left", 50},
        {"\rfirmware read-back 1/2 bytes  50%\033[K", 50}, // as a terminal shows it
        {"init: device found", std::nullopt},
        {"firmware read-back 1/2 bytes 250%", std::nullopt},
        {"firmware read-back x/2 bytes 5%", std::nullopt},
        {"", std::nullopt},
        {"result=ok config=shown port=p", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Progress_Percent(QString::fromLatin1(c.line)), c.percent) << c.line;
}

TEST(ReadOutcomeText, NamesEachEndInTheDialogsWords) {
    // The expected texts are those of the default language, so its table is loaded before the
    // first lookup.
    Load_Default_Lang();
    const struct {
        UpdaterKind kind;
        // Filled by position: whether the run started, the start error, whether a signal ended it,
        // the exit code or signal number, and whether a stop was asked for. Swapping two of the
        // flags would still compile. Signal 9 without a stop request reads as 128 + 9 = 137, while
        // signal 15 after a request is an interruption; exit code 13 is one with or without a
        // request.
        RunEnd end;
        QString text;
    } cases[] = {
        {UpdaterKind::Serial, {true, {}, false, 7, false}, QStringLiteral("device protected")},
        {UpdaterKind::Ethernet,
         {true, {}, false, 6, false},
         QStringLiteral("no answer from the device")},
        {UpdaterKind::Serial, {true, {}, false, 5, false}, QStringLiteral("port busy")},
        {UpdaterKind::Ethernet,
         {true, {}, false, 3, false},
         QStringLiteral("address or port not usable")},
        {UpdaterKind::Serial, {true, {}, false, 13, true}, QStringLiteral("interrupted")},
        {UpdaterKind::Serial, {true, {}, false, 13, false}, QStringLiteral("interrupted")},
        // Stopped before the updater could end by itself.
        {UpdaterKind::Ethernet, {true, {}, true, 15, true}, QStringLiteral("interrupted")},
        {UpdaterKind::Ethernet, {true, {}, true, 9, false}, QStringLiteral("ended with code 137")},
        {UpdaterKind::Serial, {true, {}, false, 42, false}, QStringLiteral("ended with code 42")},
        {UpdaterKind::Serial,
         {false, QStringLiteral("No such file"), false, 0, false},
         QStringLiteral("The updater cannot be started: No such file")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Read_Outcome_Text(c.kind, c.end), c.text) << c.text.toStdString();
}

TEST(ReadRuns, NameTheUpdaterOfTheLinkAndHardwareWithAnArgumentList) {
    // The state is shared by the whole program, so the test starts from a fresh one instead of
    // what an earlier test left.
    Reset_State();
    // The space in the folder shows that the program path stays one string, with no quotes added
    // and no split.
    Set_Program_Folder(QStringLiteral("/opt/q w"));
    ComPortInfo com;
    // Port 3 is expected as \\.\COM3, the Windows device form that also works for port numbers
    // above 9.
    com.number = 3;
    ComPortInfo simulator;
    // With this set, the device path is passed to --port as it stands and the number is not used.
    simulator.simulator = 1;
    simulator.devicePath = QStringLiteral("/dev/pts/9");
    const QString master = State().Path_Master;
    const struct {
        // The runs are built while the table is initialized, so state and folder must be set
        // before it. A port selects the serial updater; std::nullopt with an address selects an
        // Ethernet one, whose program depends on the hardware, as does the firmware file.
        ReadRun run;
        QString program;
        QStringList arguments;
    } cases[] = {
        {Show_Config_Run({com, {}}, Hardware_Old, true),
         QStringLiteral("/opt/q w/Ser_52816_Update"),
         {QStringLiteral("--port"), QStringLiteral("\\\\.\\COM3"), QStringLiteral("--show-config"),
          QStringLiteral("--batch")}},
        {Show_Config_Run({simulator, {}}, Hardware_Old, false),
         QStringLiteral("/opt/q w/Ser_52816_Update"),
         {QStringLiteral("--port"), QStringLiteral("/dev/pts/9"), QStringLiteral("--show-config"),
          QStringLiteral("--batch")}},
        // The boot loader switch is the new hardware's only.
        {Show_Config_Run({std::nullopt, QStringLiteral("127.0.0.9")}, Hardware_Old, true),
         QStringLiteral("/opt/q w/TCP_52816_Update"),
         {QStringLiteral("--address"), QStringLiteral("127.0.0.9"), QStringLiteral("--show-config"),
          QStringLiteral("--batch")}},
        {Show_Config_Run({std::nullopt, QStringLiteral("127.0.0.9")}, Hardware_New, true),
         QStringLiteral("/opt/q w/Ethernet_Update"),
         {QStringLiteral("--address"), QStringLiteral("127.0.0.9"), QStringLiteral("--boot"),
          QStringLiteral("--show-config"), QStringLiteral("--batch")}},
        {Firmware_Check_Run({std::nullopt, QStringLiteral("127.0.0.9")}, Hardware_New, false),
         QStringLiteral("/opt/q w/Ethernet_Update"),
         {QStringLiteral("--address"), QStringLiteral("127.0.0.9"), QStringLiteral("--verify-only"),
          QStringLiteral("--firmware"), master + QStringLiteral("/sim52816K.sim"),
          QStringLiteral("--batch")}},
        {Firmware_Check_Run({com, {}}, Hardware_Old, false),
         QStringLiteral("/opt/q w/Ser_52816_Update"),
         {QStringLiteral("--port"), QStringLiteral("\\\\.\\COM3"), QStringLiteral("--verify-only"),
          QStringLiteral("--firmware"), master + QStringLiteral("/sim52816.sim"),
          QStringLiteral("--batch")}},
    };
    for (const auto& c : cases) {
        // The suffix is added here so that the table can hold the bare program names on every
        // platform.
        EXPECT_EQ(c.run.program, c.program + kExecutableSuffix);
        // Comparing the lists checks the order and the limits of each argument; the joined string
        // serves only the failure message.
        EXPECT_EQ(c.run.arguments, c.arguments) << c.arguments.join(' ').toStdString();
    }
}

} // namespace
