// Step 4 of the main window: a simulated unit is read through the real updaters (serial, TCP and
// UDP on loopback), shown beside the open configuration, and its values are taken or saved.
#include "BootSimulator.h"
#include "NetBootSimulator.h"
#include "app/TFQuilloneFirmWare.h"
#include "configurations/ParGenModel.h"
#include "configurations/ParameterFile.h"
#include "image/USaveBincc.h"
#include "language/BuiltinTexts.h"
#include "language/LangTable.h"
#include "shell/ProgramState.h"

#include "UpdateEndToEnd.h"
#include "support/QtPrinters.h"
#include "support/WidgetHelpers.h"
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using namespace Quillon;
using QuillonTest::Child;
using QuillonTest::readFile;
using QuillonTest::writeFile;

namespace {

// The link also settles the hardware in these tests: Udp goes with the new hardware, Serial and
// Tcp with the old one. Unit and hardwareOf both rely on this pairing.
enum class Link { Serial, Tcp, Udp };

// Start addresses in the simulated unit's memory. The firmware cases build on them: a byte spoilt
// at offset 0x12C of the old firmware area is reported at 0x004000 + 0x12C = 0x00412C.
constexpr std::uint32_t kOldFirmwareArea = 0x004000;
constexpr std::uint32_t kOldConfigurationArea = 0x024000;
constexpr std::uint32_t kNewFirmwareArea = 0x8000;
constexpr std::uint32_t kNewConfigurationArea = 0x68000;

QByteArray asBytes(const std::vector<std::uint8_t>& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
}

std::vector<std::uint8_t> asVector(const QByteArray& bytes) {
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// The texts of a parameter file: the dialog's defaults with `changes` over them.
ParameterTexts textsWith(const QList<QPair<QString, QString>>& changes) {
    // Keys that are not named keep their default, so a unit and a configuration made by this
    // function differ just in the changes they do not share.
    ParameterTexts texts = ParGen_Defaults();
    for (const auto& [key, text] : changes)
        texts.Set(key, text);
    return texts;
}

// A simulated unit on one link: a pseudo-terminal reached as COM3, or loopback port 2007 (its
// application port any free one unless given).
class Unit {
public:
    // For a serial unit net_ stays null, and that null is what Set, Memory, Protect and Silence go
    // by when they choose the simulator. The address is not used then.
    Unit(Link link, const char* address, std::uint16_t applicationPort = 0) : link_(link) {
        if (link == Link::Serial) {
            serial_.Start();
            // The link is called ttyS2 because COM numbers count from one and the ttyS names from
            // zero: COM3 is ttyS2.
            EXPECT_TRUE(QFile::link(QString::fromStdString(serial_.SlavePath()),
                                    devices.filePath(QStringLiteral("ttyS2"))));
            return;
        }
        // The hardware kind has to match what NewHardware() says, since that decides the memory
        // areas and the form of the bank the other methods use.
        net_ = std::make_unique<BootSim::NetBootSimulator>(
            link == Link::Udp ? BootSim::kNewHardware : BootSim::kOldHardware);
        net_->Start(link == Link::Udp ? BootSim::Link::Udp : BootSim::Link::Tcp, address, 2007,
                    applicationPort);
    }

    bool NewHardware() const { return link_ == Link::Udp; }
    // Puts the bank file of `texts` into the configuration area; returns its bytes.
    QByteArray Hold(const ParameterTexts& texts) {
        // Build_Bank gives both forms of the same values: the old hardware holds the list, the new
        // one the image. The returned bytes are the yardstick for what --build-bank must later
        // produce.
        const ParameterValues values = ParameterValues::From_Texts(texts);
        const BankFiles files = Build_Bank(&values);
        const QByteArray bank = NewHardware() ? files.image : files.list;
        Set(NewHardware() ? kNewConfigurationArea : kOldConfigurationArea, bank);
        return bank;
    }
    // Reads the configuration area back from the simulator. The lengths, 26 bytes for the list and
    // 2048 for the image, have to equal those of the bank Hold() returned, because the tests
    // compare the two whole.
    QByteArray Bank() const {
        return NewHardware() ? Memory(kNewConfigurationArea, 2048)
                             : Memory(kOldConfigurationArea, 26);
    }
    // Expects the firmware in full; the address the updater reports for a difference is counted
    // from the start of this area.
    void Hold_Firmware(const QByteArray& firmware) {
        Set(NewHardware() ? kNewFirmwareArea : kOldFirmwareArea, firmware);
    }
    std::uint32_t Firmware_Area() const {
        return NewHardware() ? kNewFirmwareArea : kOldFirmwareArea;
    }
    // Writes straight into the simulator's memory, past the link and its protocol, so filling a
    // unit leaves no trace in the traffic.
    void Set(std::uint32_t address, const QByteArray& bytes) {
        net_ ? net_->SetMemory(address, asVector(bytes))
             : serial_.SetMemory(address, asVector(bytes));
    }
    // Copies the memory out of the simulator, so the result does not follow later changes. Reading
    // it past the link also works for a unit that is protected or silent.
    QByteArray Memory(std::uint32_t address, std::uint32_t size) const {
        return asBytes(net_ ? net_->Memory(address, size) : serial_.Memory(address, size));
    }
    // The same word goes to either simulator; afterwards the updater's read is expected to end
    // with "device protected".
    void Protect() {
        net_ ? net_->SetProtectionWord(0x12345678) : serial_.SetProtectionWord(0x12345678);
    }
    // The network simulator has a switch for this, while the serial one is told through an
    // injected fault.
    void Silence() {
        if (net_)
            net_->SetSilent(true);
        else
            serial_.InjectFault({BootSim::Fault::Silence, 0, 100000});
    }
    // Null for a serial unit, so call it for units on Tcp or Udp; the tests here use it with Udp.
    BootSim::NetBootSimulator* Net() { return net_.get(); }

    QTemporaryDir devices; // COM3 links to the serial unit's terminal

private:
    Link link_;
    BootSim::BootSimulator serial_;
    std::unique_ptr<BootSim::NetBootSimulator> net_;
};

// A program folder with the three updaters, both firmware images and the configuration
// "Plant 1" (reopened at start) holding `texts`.
struct ReadProgramFolder {
    // Everything is written before the main window exists, because Session builds the window on
    // this folder and the window reads its settings at the start.
    explicit ReadProgramFolder(const ParameterTexts& texts, bool german = false)
        : folder(dir.path()), firmware(4096, '\0') {
        // The configurator finds its updaters by these names in the program folder. The test of
        // the boot tick swaps one of the links for a fake that notes its arguments.
        EXPECT_TRUE(QFile::link(QStringLiteral(QUILLON_SERIAL_UPDATER),
                                folder.filePath(QStringLiteral("Ser_52816_Update"))));
        EXPECT_TRUE(QFile::link(QStringLiteral(QUILLON_TCP_UPDATER),
                                folder.filePath(QStringLiteral("TCP_52816_Update"))));
        EXPECT_TRUE(QFile::link(QStringLiteral(QUILLON_ETHERNET_UPDATER),
                                folder.filePath(QStringLiteral("Ethernet_Update"))));
        folder.mkpath(QStringLiteral("MASTER"));
        folder.mkpath(QStringLiteral("PROJECTS/Plant 1/bin"));
        // Gives 3, 10, 17 and so on, wrapping at 256: byte 36 is 255 and byte 37 is 6. As 7 is
        // odd, 256 bytes in a row all differ, so an image read from a slightly shifted address
        // does not match.
        for (qsizetype i = 0; i < firmware.size(); ++i)
            firmware[i] = static_cast<char>((i * 7 + 3) & 0xFF);
        // Both images get the same bytes, so `firmware` serves as the expected content whichever
        // hardware a test simulates.
        writeFile(folder.filePath(QStringLiteral("MASTER/sim52816.sim")), firmware);
        writeFile(folder.filePath(QStringLiteral("MASTER/sim52816K.sim")), firmware);
        writeFile(parGen(), Parameter_File_Bytes(texts));
        // Naming Plant 1 as the last project makes the window open it by itself, so no test has to
        // go through the Open dialog first.
        QByteArray settings = "<Conf_Settings><lastproj><projectname>Plant 1</projectname>"
                              "</lastproj>";
        if (german) {
            folder.mkpath(QStringLiteral("LANGUAGE"));
            EXPECT_TRUE(QFile::copy(QStringLiteral(QUILLON_DEUTSCH_LNG),
                                    folder.filePath(QStringLiteral("LANGUAGE/Deutsch.lng"))));
            // The language file is copied into the folder before the settings name it, since the
            // window looks for both when it starts.
            settings += "<lastlang><language>Deutsch</language></lastlang>";
        }
        writeFile(folder.filePath(QStringLiteral("Quillon.xml")), settings + "</Conf_Settings>");
    }

    QString parGen() const {
        return folder.filePath(QStringLiteral("PROJECTS/Plant 1/ParGen.xml"));
    }

    // Every file below PROJECTS with its bytes.
    QMap<QString, QByteArray> projects() const {
        // Two of these maps, one taken before and one after an action, show whether anything below
        // PROJECTS changed. Folders are entries too, so even a new empty folder makes the maps
        // differ.
        QMap<QString, QByteArray> files;
        QDirIterator it(folder.filePath(QStringLiteral("PROJECTS")),
                        QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            files.insert(path, readFile(path));
        }
        return files;
    }

    // The bank file --build-bank makes of a configuration folder.
    QByteArray builtBank(const QString& configuration, bool newHardware) const {
        // The bank is built by the configurator as a separate process, from what is on the disk.
        // Values that had reached the open window but not ParGen.xml would therefore not show up
        // in it.
        QTemporaryDir out;
        QProcess build;
        build.start(QStringLiteral(QUILLON_CONFIGURATOR),
                    {QStringLiteral("--build-bank"),
                     folder.filePath(QStringLiteral("PROJECTS/") + configuration),
                     QStringLiteral("--out"), out.path()});
        EXPECT_TRUE(build.waitForFinished(60000));
        EXPECT_EQ(build.exitCode(), 0) << build.readAllStandardError().toStdString();
        // The file is picked by hardware, matching the form Unit::Hold returns: bank_k.bin is
        // compared with the image, bank.bin with the list.
        return readFile(
            out.filePath(newHardware ? QStringLiteral("bank_k.bin") : QStringLiteral("bank.bin")));
    }

    // Must stay declared before `folder`: members are initialised in the order of declaration, and
    // `folder` takes its path from this one. The folder and all in it are deleted with the object.
    QTemporaryDir dir;
    QDir folder;
    QByteArray firmware;
};

// Processes events until `done` holds; a guard against a hang, not a measure of time.
bool waitUntil(const std::function<bool()>& done) {
    // Two minutes in milliseconds. Waits end as soon as the condition holds, so the length costs
    // time only when something hangs.
    QDeadlineTimer guard(120000);
    // qWait keeps the event loop running between the checks; a plain sleep would stop the dialog
    // from getting the updater's output and the condition might never come true.
    while (!done() && !guard.hasExpired())
        QTest::qWait(10);
    // Asked once more, so that a condition met during the last wait still counts as met.
    return done();
}

// Each test's own: a wait for a window that never came ends with its test.
int testGeneration = 0;

// Runs `action` on the modal window named `name` once it is the active modal one.
void When_Shown(const QString& name, std::function<void(QWidget*)> action,
                int generation = testGeneration) {
    // Arm this before the click that opens the window: a modal window runs its own event loop
    // inside that click, and the timer is what gets the test's code to run there. The default for
    // `generation` is taken at each call, so a wait belongs to the test that armed it.
    QTimer::singleShot(10, [name, action, generation] {
        // TearDown raises the number, so a wait left over from an earlier test stops here and does
        // not act on a window of the next one.
        if (generation != testGeneration)
            return;
        // While another modal window lies in front, or none is open yet, the wait tries again
        // after 10 ms. This lets waits for two windows be armed together, each answering to its
        // own name.
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog || dialog->objectName() != name) {
            // The original number is handed on. Left to its default it would be read afresh at
            // each turn, and a leftover wait would never see that its test is over.
            When_Shown(name, action, generation);
            return;
        }
        // Runs once, inside the event loop of the window; there is no new turn after it. The
        // action has to see to it that the window closes, or the click that opened it does not
        // return.
        action(dialog);
    });
}

// Types an address into the four boxes, the dots moving from box to box.
void typeAddress(QWidget* dialog, const QString& address) {
    // The box has its text selected when it gets the focus; a click into it while it has it
    // would place the cursor instead.
    auto* first = Child<QLineEdit>(dialog, "E_IP1");
    if (dialog->focusWidget() != first)
        QTest::mouseClick(first, Qt::LeftButton);
    for (const QChar c : address)
        QTest::keyClick(dialog->focusWidget(), c.toLatin1());
}

// In the Read Device dialog: the link, what to read (by the keyboard), then Read.
void startReading(QWidget* dialog, Link link, const char* address, bool firmwareCheck) {
    // Returns once Read is clicked, not when the read is over. Callers wait until the dialog
    // closes or its Read button is enabled again.
    if (link == Link::Serial) {
        QTest::mouseClick(Child<QRadioButton>(dialog, "RB_Link_Serial"), Qt::LeftButton);
    } else {
        QTest::mouseClick(Child<QRadioButton>(dialog, "RB_Link_Ethernet"), Qt::LeftButton);
        typeAddress(dialog, QString::fromLatin1(address));
    }
    auto* scope = Child<QComboBox>(dialog, "CB_Read_Options");
    scope->setFocus();
    // Home picks the first entry, the configuration alone, and End the last one, which adds the
    // firmware check. The choice thus rests on the order of the entries, not on their texts.
    QTest::keyClick(scope, firmwareCheck ? Qt::Key_End : Qt::Key_Home);
    QTest::mouseClick(Child<QPushButton>(dialog, "Btn_Read"), Qt::LeftButton);
}

// What the comparison window showed: its rows by caption, and its lines.
struct Compared {
    struct Row {
        QString sign, unit, configuration;
        QColor background;
    };
    QMap<QString, Row> rows;
    QString summary;
    // Empty when the window shows no firmware line, as in a read without the firmware check.
    QString firmware;
};

// The table's columns are sign, caption, the unit's value and the configuration's value, in this
// order. Rows are kept by caption, so two rows with the same caption would count as one; the check
// for 10 rows would notice that.
Compared seen(QWidget* window) {
    Compared c;
    auto* table = Child<QTableWidget>(window, "TB_Compare");
    for (int r = 0; r < table->rowCount(); ++r) {
        c.rows.insert(table->item(r, 1)->text(),
                      {table->item(r, 0)->text(), table->item(r, 2)->text(),
                       table->item(r, 3)->text(), table->item(r, 1)->background().color()});
    }
    c.summary = Child<QLabel>(window, "L_Summary")->text();
    auto* firmware = Child<QLabel>(window, "L_Firmware");
    // isHidden() asks whether the label itself was hidden, whatever the state of the window around
    // it.
    c.firmware = firmware->isHidden() ? QString() : firmware->text();
    return c;
}

// Joins a program folder, a recorder for the messages and the main window on top of them. The unit
// is made by the test beforehand, because the window needs its device folder, and so it also
// outlives the session.
struct Session {
    Session(const ParameterTexts& texts, Unit& unit, bool german = false)
        : program(texts, german), window(program.folder.path(), unit.devices.path()) {
        window.show();
    }
    // Clicks Step 4 and reads the unit; `onCompare` then runs in the comparison window.
    void read(Link link, const char* address, bool firmwareCheck,
              const std::function<void(QWidget*)>& onCompare) {
        // Captures copies of its arguments, because it runs later from a timer. Both waits are
        // armed before the click at the end, as the whole exchange takes place within that click.
        When_Shown(QStringLiteral("FReadDevice"), [=, this](QWidget* dialog) {
            startReading(dialog, link, address, firmwareCheck);
            // A read that fails leaves the dialog open: it is closed, and the test fails.
            auto* readButton = Child<QPushButton>(dialog, "Btn_Read");
            // A read has two ends: the dialog closes when the comparison can be shown, or it stays
            // and enables Read again after a failure. Waiting for the first alone would hold a
            // failed read up until the guard runs out.
            EXPECT_TRUE(waitUntil([&] { return !dialog->isVisible() || readButton->isEnabled(); }));
            if (dialog->isVisible()) {
                ADD_FAILURE() << "the read ended with: "
                              << Child<QLabel>(dialog, "L_Read_State")->text().toStdString() << " "
                              << recorder.texts().join('\n').toStdString();
                // Closing the dialog lets the click on Step 4 return, so a failed read ends as a
                // failed test with its reason and not as a hang.
                QTest::mouseClick(Child<QPushButton>(dialog, "Btn_Cancel"), Qt::LeftButton);
            }
        });
        When_Shown(QStringLiteral("FCompareUnit"), [onCompare](QWidget* window) {
            onCompare(window);
            // The callback may have closed the window itself; the button is clicked only if it is
            // still there.
            if (window->isVisible())
                QTest::mouseClick(Child<QPushButton>(window, "Btn_Close"), Qt::LeftButton);
        });
        // Returns after the modal windows have closed, so what `onCompare` stored in the test's
        // local variables can be checked on the next line.
        QTest::mouseClick(Child<QPushButton>(&window, "Btn_Read_Device"), Qt::LeftButton);
    }

    // The order of these members matters. The folder is complete and the recorder is in place
    // before the window is built, and on the way out the window goes first, while both still
    // exist.
    ReadProgramFolder program;
    QuillonTest::MessageRecorder recorder;
    TFQuilloneFirmWare window;
};

// Sets variables of this process, which the updaters started later inherit; it has to exist before
// the read begins. Network cases make one too, with a device folder that holds no terminal.
struct EnvironmentForSerial {
    explicit EnvironmentForSerial(const Unit& unit) {
        qputenv("SER52816_TEST_MODE", "1"); // short pauses of the serial test program
        qputenv("SER52816_DEVICE_FOLDER", QFile::encodeName(unit.devices.path()));
    }
    // Removes the variables so that later tests do not run with them. Declared after the unit, the
    // object goes before it, and the variable never names a folder already deleted.
    ~EnvironmentForSerial() {
        qunsetenv("SER52816_TEST_MODE");
        qunsetenv("SER52816_DEVICE_FOLDER");
    }
};

struct LinkCase {
    const char* name;
    Link link;
    const char* address;
};

// Runs each of its tests once per link, with the program's shared state set back before each run.
class ReadDeviceTest : public ::testing::TestWithParam<LinkCase> {
protected:
    void SetUp() override { Reset_State(); }
    // Ends waits that are still armed, such as one for a comparison window that did not open.
    void TearDown() override { ++testGeneration; }
};

// The serial case needs no address: neither Unit nor startReading looks at it for that link. The
// network units listen on loopback addresses of their own.
const LinkCase kLinks[] = {
    {"serial", Link::Serial, ""},
    {"tcp", Link::Tcp, "127.0.0.41"},
    {"udp", Link::Udp, "127.0.0.42"},
};

// Shown by ctest and in failures as the link's name, not as the struct's bytes.
[[maybe_unused]] void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.name;
}

// GoogleTest builds the test's name from this, for example
// Links/ReadDeviceTest.OneChangedValueIsMarkedAndCounted/udp, so the names must be unique and made
// of letters, digits or underscores.
std::string linkName(const ::testing::TestParamInfo<LinkCase>& info) {
    return info.param.name;
}

// The text of Select_Device for the hardware behind a link. With "0" the window reads over
// Ethernet with the TCP updater, with "1" with the UDP one, so it has to fit the simulated unit.
QString hardwareOf(Link link) {
    return link == Link::Udp ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

// One value changed against the open configuration: that row alone is marked, by colour and by
// sign, and the summary counts it; a list shows its item text, an address is shown whole.
TEST_P(ReadDeviceTest, OneChangedValueIsMarkedAndCounted) {
    const LinkCase c = GetParam();
    Unit unit(c.link, c.address);
    EnvironmentForSerial environment(unit);
    // The baud rate is changed on both sides, the device ID on one: the first shows how a list
    // value is displayed, the second makes the single difference.
    const ParameterTexts unitTexts =
        textsWith({{QStringLiteral("Select_Device"), hardwareOf(c.link)},
                   {QStringLiteral("DeviceNet_ID"), QStringLiteral("33")},
                   {QStringLiteral("DeviceNet_Baud"), QStringLiteral("1")}});
    unit.Hold(unitTexts);
    ParameterTexts configuration = unitTexts;
    configuration.Set(QStringLiteral("DeviceNet_ID"), QStringLiteral("34"));
    Session session(configuration, unit);
    Compared compared;
    session.read(c.link, c.address, false, [&](QWidget* window) { compared = seen(window); });

    EXPECT_TRUE(session.recorder.messages.isEmpty())
        << session.recorder.texts().join('\n').toStdString();
    // Stops the test here if rows are missing; otherwise the loop below could pass by having
    // little or nothing to look at.
    ASSERT_EQ(compared.rows.size(), 10);
    EXPECT_EQ(compared.summary, QStringLiteral("1 value differs"));
    for (auto it = compared.rows.cbegin(); it != compared.rows.cend(); ++it) {
        // Every other row must carry neither sign nor colour, including those whose value the unit
        // does not store.
        const bool marked = it.key() == QStringLiteral("ID Device");
        EXPECT_EQ(it->sign, marked ? QStringLiteral("\u2260") : QString())
            << it.key().toStdString();
        // An item without a brush of its own reports black, which is a valid colour. Validity
        // alone would therefore take every row for marked, so black and fully transparent count as
        // no mark.
        EXPECT_EQ(it->background.isValid() && it->background != QColor(Qt::black) &&
                      it->background.alpha() > 0,
                  marked)
            << it.key().toStdString();
    }
    EXPECT_EQ(compared.rows.value(QStringLiteral("ID Device")).unit, QStringLiteral("33"));
    EXPECT_EQ(compared.rows.value(QStringLiteral("ID Device")).configuration, QStringLiteral("34"));
    // The file holds "1", the position in the list; the window shows that item's text.
    EXPECT_EQ(compared.rows.value(QStringLiteral("Baudrate")).unit, QStringLiteral("250K"));
    EXPECT_EQ(compared.rows.value(QStringLiteral("IP ADDRESS")).unit,
              QStringLiteral("192.168.0.15"));
    // The unit's column says so in words, and the row is still not marked as a difference, as the
    // loop above has checked.
    EXPECT_EQ(compared.rows.value(QStringLiteral("Select Device")).unit,
              QStringLiteral("not stored in the unit"));
    // The image holds no protocol; the bank list does.
    EXPECT_EQ(compared.rows.value(QStringLiteral("Protocol")).unit,
              unit.NewHardware() ? QStringLiteral("not stored in the unit")
                                 : QStringLiteral("TCP"));
}

// The unit's values taken into the open configuration (after Yes): --build-bank of it then
// gives the unit's bytes, the new hardware's gateway included, and the window finds no
// difference any more.
TEST_P(ReadDeviceTest, TakenValuesBuildTheUnitsBytes) {
    const LinkCase c = GetParam();
    Unit unit(c.link, c.address);
    EnvironmentForSerial environment(unit);
    // These bytes are the goal: after the values are taken, a bank built from the configuration
    // has to equal them.
    const QByteArray bank =
        unit.Hold(textsWith({{QStringLiteral("Select_Device"), hardwareOf(c.link)},
                             {QStringLiteral("Eth_IP4"), QStringLiteral("77")},
                             {QStringLiteral("Eth_En_Gat"), QStringLiteral("1")},
                             {QStringLiteral("Eth_GAT4"), QStringLiteral("254")},
                             {QStringLiteral("Eth_PORT"), QStringLiteral("4321")},
                             {QStringLiteral("DeviceNet_NB_IN"), QStringLiteral("12")},
                             {QStringLiteral("DeviceNet_Baud"), QStringLiteral("0")}}));
    // Starts from the defaults with the hardware alone set, so that every other value changed
    // above shows as a difference.
    Session session(textsWith({{QStringLiteral("Select_Device"), hardwareOf(c.link)}}), unit);
    Compared before;
    Compared after;
    // The window is read before and after the click in the same visit, which shows that it renews
    // its comparison without another read. The recorder answers the question with yes unless told
    // otherwise.
    session.read(c.link, c.address, false, [&](QWidget* window) {
        before = seen(window);
        QTest::mouseClick(Child<QPushButton>(window, "Btn_Take"), Qt::LeftButton);
        after = seen(window);
    });

    // The address, the gateway (its tick and its last byte), the port, the baud rate, the bytes in.
    EXPECT_EQ(before.summary, QStringLiteral("5 values differ"));
    ASSERT_EQ(session.recorder.messages.size(), 1)
        << session.recorder.texts().join('\n').toStdString();
    EXPECT_EQ(session.recorder.messages[0].first, Message::Kind::Question);
    EXPECT_EQ(session.recorder.messages[0].second,
              QStringLiteral("Put the unit's values into the configuration Plant 1?"));
    EXPECT_EQ(after.summary, QStringLiteral("The unit matches this configuration"));
    // Goes through the disk: the separate process sees the taken values only if they were written
    // into the folder of Plant 1.
    EXPECT_EQ(session.program.builtBank(QStringLiteral("Plant 1"), unit.NewHardware()), bank);
    // The unit's own memory is unchanged, so neither reading nor taking wrote to it.
    EXPECT_EQ(unit.Bank(), bank);
}

INSTANTIATE_TEST_SUITE_P(Links, ReadDeviceTest, ::testing::ValuesIn(kLinks), linkName);

// For tests that need one particular link or a course of their own; the state and the waits are
// handled as in ReadDeviceTest.
class ReadDeviceFlow : public ::testing::Test {
protected:
    void SetUp() override { Reset_State(); }
    void TearDown() override { ++testGeneration; }
};

// No to the question takes nothing.
TEST_F(ReadDeviceFlow, NoToTheQuestionLeavesTheConfigurationAlone) {
    Unit unit(Link::Udp, "127.0.0.43");
    unit.Hold(textsWith({{QStringLiteral("Eth_IP4"), QStringLiteral("99")}}));
    Session session(textsWith({}), unit);
    session.recorder.setAnswer(false);
    // Taken after the window has started, so files the start itself might write do not count as a
    // change.
    const QMap<QString, QByteArray> files = session.program.projects();
    QString summary;
    session.read(Link::Udp, "127.0.0.43", false, [&](QWidget* window) {
        QTest::mouseClick(Child<QPushButton>(window, "Btn_Take"), Qt::LeftButton);
        // Read after the refused question: the difference is still shown, so the values were not
        // taken in the window either.
        summary = seen(window).summary;
    });
    EXPECT_EQ(session.recorder.messages.size(), 1);
    EXPECT_EQ(summary, QStringLiteral("1 value differs"));
    EXPECT_EQ(session.program.projects(), files);
}

// Saved as a new configuration by --import-bank's rules: the Open dialog then lists it and opens
// it, and it builds the unit's bytes; the open configuration stays as it was until then.
TEST_F(ReadDeviceFlow, SavedAsANewConfigurationItOpensInTheOpenDialog) {
    Unit unit(Link::Udp, "127.0.0.44");
    const QByteArray bank =
        unit.Hold(textsWith({{QStringLiteral("Eth_IP4"), QStringLiteral("88")},
                             {QStringLiteral("DeviceNet_ID"), QStringLiteral("5")}}));
    Session session(textsWith({}), unit);
    // The bytes of the open configuration, kept to show that saving under a new name leaves Plant
    // 1 untouched.
    const QByteArray plant = readFile(session.program.parGen());
    QString saved;
    session.read(Link::Udp, "127.0.0.44", false, [&](QWidget* window) {
        auto* name = Child<QLineEdit>(window, "E_New_Name");
        QTest::mouseClick(name, Qt::LeftButton);
        QTest::keyClicks(name, QStringLiteral("Unit 88"));
        // Return in the name box saves, and the window stays open, so its confirmation can be read
        // right away.
        QTest::keyClick(name, Qt::Key_Return);
        saved = Child<QLabel>(window, "L_Saved")->text();
    });
    EXPECT_TRUE(session.recorder.messages.isEmpty())
        << session.recorder.texts().join('\n').toStdString();
    EXPECT_EQ(saved, QStringLiteral("Saved as the configuration Unit 88."));
    EXPECT_EQ(readFile(session.program.parGen()), plant);
    // Saving does not switch the configuration: Plant 1 is still the open one until the Open
    // dialog below is used.
    EXPECT_EQ(State().Name_Project, QStringLiteral("Plant 1"));
    // The unit is a new-hardware one and held the image, so the matching bank file is asked for.
    EXPECT_EQ(session.program.builtBank(QStringLiteral("Unit 88"), true), bank);

    QStringList listed;
    // Armed here and not earlier, since the Open dialog is reached by the second click of the
    // test, after the reading is over.
    When_Shown(QStringLiteral("FOpenConf"), [&](QWidget* dialog) {
        auto* list = dialog->findChild<QListWidget*>();
        ASSERT_TRUE(list);
        for (int i = 0; i < list->count(); ++i)
            listed.append(list->item(i)->text());
        const QList<QListWidgetItem*> found =
            list->findItems(QStringLiteral("Unit 88"), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        // The items are drawn on the viewport and visualItemRect() is given in its coordinates, so
        // the click has to go there and not to the list itself.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(found[0]).center());
        QTest::mouseClick(Child<QPushButton>(dialog, "Btn_OK"), Qt::LeftButton);
    });
    QTest::mouseClick(Child<QPushButton>(&session.window, "Btn_Open"), Qt::LeftButton);
    EXPECT_TRUE(listed.contains(QStringLiteral("Unit 88"))) << listed.join(',').toStdString();
    // The name changes only now, through the same dialog a user would take.
    EXPECT_EQ(State().Name_Project, QStringLiteral("Unit 88"));
}

// One way a unit can refuse to be read. `message` is the full text of the message box; the
// dialog's own line is compared with its end, so "Read Device: device protected" goes with "device
// protected".
struct RefusalCase {
    const char* name;
    Link link;
    const char* address;
    // A plain function pointer, so the lambdas in the table must not capture anything; they get
    // the unit as their argument.
    void (*spoil)(Unit&);
    const char* message;
};

[[maybe_unused]] void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

// Runs its test once per refusal. It does not use Session::read, which treats a read that fails as
// a failed test.
class RefusedRead : public ::testing::TestWithParam<RefusalCase> {
protected:
    void SetUp() override { Reset_State(); }
    void TearDown() override { ++testGeneration; }
};

// A protected unit and a silent one: the dialog's words for the exit code, and nothing else
// happens (no comparison, no file changed).
TEST_P(RefusedRead, SaysWhyAndChangesNothing) {
    const RefusalCase c = GetParam();
    Unit unit(c.link, c.address);
    EnvironmentForSerial environment(unit);
    // The unit gets a proper bank before it is spoilt, so the missing comparison comes from the
    // refusal and not from an empty configuration area.
    unit.Hold(textsWith({{QStringLiteral("Select_Device"), hardwareOf(c.link)}}));
    c.spoil(unit);
    Session session(textsWith({{QStringLiteral("Select_Device"), hardwareOf(c.link)}}), unit);
    const QMap<QString, QByteArray> files = session.program.projects();
    bool compared = false;
    QString state;
    When_Shown(QStringLiteral("FReadDevice"), [&](QWidget* dialog) {
        startReading(dialog, c.link, c.address, false);
        // An enabled Read button means the run is over. The dialog stays open after a failure,
        // which is why the state can be read and Cancel has to close it.
        EXPECT_TRUE(
            waitUntil([dialog] { return Child<QPushButton>(dialog, "Btn_Read")->isEnabled(); }));
        state = Child<QLabel>(dialog, "L_Read_State")->text();
        QTest::mouseClick(Child<QPushButton>(dialog, "Btn_Cancel"), Qt::LeftButton);
    });
    // This wait is expected to find nothing. If a comparison does open, it is noted and closed, so
    // the test fails at once and does not hang in a modal window; otherwise TearDown ends the
    // wait.
    When_Shown(QStringLiteral("FCompareUnit"), [&](QWidget* window) {
        compared = true;
        window->close();
    });
    QTest::mouseClick(Child<QPushButton>(&session.window, "Btn_Read_Device"), Qt::LeftButton);

    EXPECT_FALSE(compared);
    ASSERT_EQ(session.recorder.messages.size(), 1);
    EXPECT_EQ(session.recorder.messages[0].first, Message::Kind::Error);
    EXPECT_EQ(session.recorder.messages[0].second, QString::fromUtf8(c.message));
    EXPECT_TRUE(QString::fromUtf8(c.message).endsWith(state)) << state.toStdString();
    // The comparison covers names and contents, so a new file would show as well as a changed one.
    EXPECT_EQ(session.program.projects(), files);
}

// The serial link is tried with protection alone; silence is tried over UDP, where no answer comes
// from the address at all.
const RefusalCase kRefusals[] = {
    {"protectedSerial", Link::Serial, "", [](Unit& u) { u.Protect(); },
     "Read Device: device protected"},
    {"protectedUdp", Link::Udp, "127.0.0.45", [](Unit& u) { u.Protect(); },
     "Read Device: device protected"},
    {"silentUdp", Link::Udp, "127.0.0.46", [](Unit& u) { u.Silence(); },
     "Read Device: no answer from the device"},
};

INSTANTIATE_TEST_SUITE_P(Units, RefusedRead, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) {
                             return std::string(info.param.name);
                         });

// A check of the firmware on one link. `expected` is the end of the comparison window's firmware
// line, after the path of the image.
struct FirmwareCase {
    const char* name;
    Link link;
    const char* address;
    // An offset into the image, so it must stay below the 4096 bytes that ReadProgramFolder
    // writes.
    qsizetype spoiltByte; // -1: the unit holds the image
    const char* expected;
};

[[maybe_unused]] void PrintTo(const FirmwareCase& c, std::ostream* os) {
    *os << c.name;
}

// Runs its test once per row of the table below, over the serial link and over UDP.
class FirmwareCheck : public ::testing::TestWithParam<FirmwareCase> {
protected:
    void SetUp() override { Reset_State(); }
    void TearDown() override { ++testGeneration; }
};

// "Configuration + Firmware check" compares the firmware area with the image in MASTER and
// writes nothing: equal, or the address of the first byte that differs.
TEST_P(FirmwareCheck, SaysWhetherTheUnitHoldsTheImage) {
    const FirmwareCase c = GetParam();
    Unit unit(c.link, c.address);
    EnvironmentForSerial environment(unit);
    const ParameterTexts texts = textsWith({{QStringLiteral("Select_Device"), hardwareOf(c.link)}});
    unit.Hold(texts);
    Session session(texts, unit);
    QByteArray held = session.program.firmware;
    // Turning all bits over always gives another value, whatever the pattern holds there, so
    // exactly one byte differs.
    if (c.spoiltByte >= 0)
        held[c.spoiltByte] = static_cast<char>(~held[c.spoiltByte]);
    // Filled after the session is made, because the image's bytes come from its program folder.
    // The unit is not read before the button is clicked.
    unit.Hold_Firmware(held);
    Compared compared;
    session.read(c.link, c.address, true, [&](QWidget* window) { compared = seen(window); });

    EXPECT_TRUE(session.recorder.messages.isEmpty())
        << session.recorder.texts().join('\n').toStdString();
    // The window shows the path in the platform's own form, so the expected text has to be
    // converted in the same way.
    const QString image = QDir::toNativeSeparators(session.program.folder.filePath(
        unit.NewHardware() ? QStringLiteral("MASTER/sim52816K.sim")
                           : QStringLiteral("MASTER/sim52816.sim")));
    EXPECT_EQ(compared.firmware,
              QStringLiteral("Firmware %1: %2").arg(image, QString::fromUtf8(c.expected)));
    // A firmware that differs does not count as a differing value: the summary speaks of the
    // configuration alone.
    EXPECT_EQ(compared.summary, QStringLiteral("The unit matches this configuration"));
    // Compares the area with what was put there, spoilt byte included: a check that wrote the
    // image to the unit would have repaired that byte and failed here.
    EXPECT_EQ(unit.Memory(unit.Firmware_Area(), static_cast<std::uint32_t>(held.size())), held);
}

// The reported address is the start of the area plus the offset: 0x4000 + 0x12C = 0x412C on the
// old hardware, 0x8000 + 0x801 = 0x8801 on the new.
const FirmwareCase kFirmwareCases[] = {
    {"equalSerial", Link::Serial, "", -1, "the unit holds this firmware"},
    {"differentSerial", Link::Serial, "", 0x12C, "differs at 0x00412C"},
    {"equalUdp", Link::Udp, "127.0.0.47", -1, "the unit holds this firmware"},
    {"differentUdp", Link::Udp, "127.0.0.48", 0x801, "differs at 0x008801"},
};

INSTANTIATE_TEST_SUITE_P(Images, FirmwareCheck, ::testing::ValuesIn(kFirmwareCases),
                         [](const ::testing::TestParamInfo<FirmwareCase>& info) {
                             return std::string(info.param.name);
                         });

// Cancel during a read stops the updater with a signal: the run ends as interrupted, nothing is
// compared and no message is shown.
TEST_F(ReadDeviceFlow, CancelStopsTheReadAsInterrupted) {
    Unit unit(Link::Udp, "127.0.0.49");
    // Slows the simulator down so that the read is still under way when Cancel is clicked.
    unit.Net()->SetServiceTime(std::chrono::milliseconds(3));
    unit.Hold(textsWith({}));
    Session session(textsWith({}), unit);
    // 128 KiB in place of the usual 4096 bytes, again to make the firmware check long enough to be
    // interrupted. It replaces the image the folder was set up with.
    QByteArray large(131072, '\x5A');
    writeFile(session.program.folder.filePath(QStringLiteral("MASTER/sim52816K.sim")), large);
    bool compared = false;
    int progressSeen = 0;
    QString state;
    When_Shown(QStringLiteral("FReadDevice"), [&](QWidget* dialog) {
        startReading(dialog, Link::Udp, "127.0.0.49", true);
        auto* bar = Child<QProgressBar>(dialog, "PB_Read");
        auto* read = Child<QPushButton>(dialog, "Btn_Read");
        // Waits for the first progress, so that Cancel meets a read that is really running. The
        // second condition ends the wait if the read stops early.
        EXPECT_TRUE(waitUntil([&] { return bar->value() > 0 || read->isEnabled(); }));
        progressSeen = bar->value();
        // Cancel has two meanings here: during a read it stops the updater and leaves the dialog
        // open, and once Read is enabled again the second click closes the dialog.
        QTest::mouseClick(Child<QPushButton>(dialog, "Btn_Cancel"), Qt::LeftButton);
        EXPECT_TRUE(waitUntil([read] { return read->isEnabled(); }));
        state = Child<QLabel>(dialog, "L_Read_State")->text();
        QTest::mouseClick(Child<QPushButton>(dialog, "Btn_Cancel"), Qt::LeftButton);
    });
    // Not expected to run; it keeps the test from hanging if a comparison opens in spite of the
    // Cancel.
    When_Shown(QStringLiteral("FCompareUnit"), [&](QWidget* window) {
        compared = true;
        window->close();
    });
    QTest::mouseClick(Child<QPushButton>(&session.window, "Btn_Read_Device"), Qt::LeftButton);

    // Shows that the read had begun, without which "interrupted" would prove little.
    EXPECT_GT(progressSeen, 0);
    EXPECT_EQ(state, QStringLiteral("interrupted"));
    EXPECT_FALSE(compared);
    EXPECT_TRUE(session.recorder.messages.isEmpty())
        << session.recorder.texts().join('\n').toStdString();
}

// The boot tick is offered for the new hardware only, and a ticked one sends the unit to its
// boot loader first (--boot), on the reading run alone.
TEST_F(ReadDeviceFlow, TheBootTickIsTheNewHardwaresAndPassesBoot) {
    for (const bool newHardware : {false, true}) {
        // Serves for its device folder here: the fake updater takes the place of the real one in
        // both rounds.
        Unit unit(Link::Udp, "127.0.0.50");
        Session session(textsWith({{QStringLiteral("Select_Device"),
                                    newHardware ? QStringLiteral("1") : QStringLiteral("0")}}),
                        unit);
        // The window picks the updater by the configuration's hardware, so the fake has to take
        // the name that belongs to this round.
        const QString fake = session.program.folder.filePath(
            newHardware ? QStringLiteral("Ethernet_Update") : QStringLiteral("TCP_52816_Update"));
        // QFile::link does not replace an existing file, so the old link goes first. Removing it
        // leaves the real updater it points to alone.
        QFile::remove(fake);
        ASSERT_TRUE(QFile::link(QStringLiteral(QUILLON_FAKE_UPDATER), fake));
        bool offered = false;
        When_Shown(QStringLiteral("FReadDevice"), [&](QWidget* dialog) {
            QTest::mouseClick(Child<QRadioButton>(dialog, "RB_Link_Ethernet"), Qt::LeftButton);
            auto* boot = Child<QCheckBox>(dialog, "CB_Boot");
            // Noted before the click, because a hidden box cannot be ticked; the old hardware's
            // round goes on without it.
            offered = boot->isVisible();
            if (offered)
                QTest::mouseClick(boot, Qt::LeftButton);
            typeAddress(dialog, QStringLiteral("127.0.0.50"));
            QTest::mouseClick(Child<QPushButton>(dialog, "Btn_Read"), Qt::LeftButton);
            EXPECT_TRUE(waitUntil(
                [dialog] { return Child<QPushButton>(dialog, "Btn_Read")->isEnabled(); }));
            QTest::mouseClick(Child<QPushButton>(dialog, "Btn_Cancel"), Qt::LeftButton);
        });
        QTest::mouseClick(Child<QPushButton>(&session.window, "Btn_Read_Device"), Qt::LeftButton);
        EXPECT_EQ(offered, newHardware);
        // The fake leaves its arguments in a file beside the name it was started by, one to a
        // line, with its folder first.
        QStringList arguments = QString::fromUtf8(readFile(fake + QStringLiteral(".args")))
                                    .split('\n', Qt::SkipEmptyParts);
        // Ends the test here if the fake was not run, since removeFirst() needs a list that is not
        // empty.
        ASSERT_FALSE(arguments.isEmpty());
        arguments.removeFirst(); // its folder
        QStringList expected{QStringLiteral("--address"), QStringLiteral("127.0.0.50")};
        if (newHardware)
            expected << QStringLiteral("--boot");
        expected << QStringLiteral("--show-config") << QStringLiteral("--batch");
        EXPECT_EQ(arguments, expected);
        // The fake prints nothing: no configuration to compare.
        EXPECT_EQ(session.recorder.texts(),
                  QStringList{QStringLiteral("The unit holds no configuration.")});
    }
}

// A new-hardware unit running its application is silent on its boot port: unticked, the read
// finds no one and the dialog stays open with the no-answer words; ticked, the same dialog sends
// the unit to its boot loader (the application port's one command) and shows its values.
TEST_F(ReadDeviceFlow, TheBootTickReachesAUnitRunningItsApplication) {
    // The application port is given here, unlike in the other tests, since the ticked read has to
    // reach the unit's application on it.
    Unit unit(Link::Udp, "127.0.0.53", 10000);
    unit.Net()->SetApplicationMode(std::chrono::milliseconds(50));
    // From now on the unit does not answer on port 2007 until it has been sent to its boot loader.
    unit.Net()->SetRunningApplication(true);
    unit.Hold(textsWith({{QStringLiteral("DeviceNet_ID"), QStringLiteral("21")}}));
    Session session(textsWith({}), unit);
    QString untickedState;
    bool openAfterUnticked = false;
    std::size_t untickedCommands = 0;
    // Two reads take place in one visit to the dialog, which Session::read does not offer: it
    // would report the first, failing one.
    When_Shown(QStringLiteral("FReadDevice"), [&](QWidget* dialog) {
        startReading(dialog, Link::Udp, "127.0.0.53", false);
        auto* read = Child<QPushButton>(dialog, "Btn_Read");
        EXPECT_TRUE(waitUntil([read] { return read->isEnabled(); }));
        untickedState = Child<QLabel>(dialog, "L_Read_State")->text();
        openAfterUnticked = dialog->isVisible();
        // Counted between the two reads, so a command sent by the unticked read is told apart from
        // one sent by the ticked read.
        untickedCommands = unit.Net()->ApplicationFrames().size();

        QTest::mouseClick(Child<QCheckBox>(dialog, "CB_Boot"), Qt::LeftButton);
        QTest::mouseClick(read, Qt::LeftButton);
        // As in Session::read, either end of the run counts, and a dialog that stays open is
        // closed by hand with the reason reported.
        EXPECT_TRUE(waitUntil([&] { return !dialog->isVisible() || read->isEnabled(); }));
        if (dialog->isVisible()) {
            ADD_FAILURE() << "the ticked read ended with: "
                          << Child<QLabel>(dialog, "L_Read_State")->text().toStdString();
            QTest::mouseClick(Child<QPushButton>(dialog, "Btn_Cancel"), Qt::LeftButton);
        }
    });
    Compared compared;
    // Armed along with the wait for the dialog, it keeps trying through both reads until the
    // comparison comes up.
    When_Shown(QStringLiteral("FCompareUnit"), [&](QWidget* window) {
        compared = seen(window);
        QTest::mouseClick(Child<QPushButton>(window, "Btn_Close"), Qt::LeftButton);
    });
    QTest::mouseClick(Child<QPushButton>(&session.window, "Btn_Read_Device"), Qt::LeftButton);

    EXPECT_TRUE(openAfterUnticked);
    EXPECT_EQ(untickedState, QStringLiteral("no answer from the device"));
    EXPECT_EQ(untickedCommands, 0u);
    // One message in all, from the unticked read; the ticked one adds none.
    EXPECT_EQ(session.recorder.texts(),
              QStringList{QStringLiteral("Read Device: no answer from the device")});
    // The total over both reads. As the unticked one sent nothing, the single frame belongs to the
    // ticked one.
    EXPECT_EQ(unit.Net()->ApplicationFrames().size(), 1u);
    EXPECT_EQ(compared.summary, QStringLiteral("1 value differs"));
    EXPECT_EQ(compared.rows.value(QStringLiteral("ID Device")).unit, QStringLiteral("21"));
}

// Every text of the new windows comes in German in a German run: the rows of the comparison
// and its lines as well as the captions of both windows.
TEST_F(ReadDeviceFlow, AGermanRunShowsNoEnglishRowInTheNewWindows) {
    Unit unit(Link::Udp, "127.0.0.51");
    unit.Hold(textsWith({{QStringLiteral("DeviceNet_ID"), QStringLiteral("9")}}));
    Session session(textsWith({}), unit, true);
    // Without German in force no built-in text would differ from its translation, the list of
    // English texts would be empty and the test would pass without showing anything.
    ASSERT_EQ(State().Name_Language, QStringLiteral("Deutsch"));
    QStringList shown;
    // Gathers what a user can read in a window: its title, labels, buttons, every item of each
    // list box, and the table's headers and cells. Hidden widgets are left out.
    const auto collect = [&shown](QWidget* top) {
        shown << top->windowTitle();
        for (QWidget* w : top->findChildren<QWidget*>()) {
            if (w->isHidden())
                continue;
            if (auto* label = qobject_cast<QLabel*>(w))
                shown << label->text();
            // The common base class takes in push buttons, radio buttons and ticks alike.
            if (auto* button = qobject_cast<QAbstractButton*>(w))
                shown << button->text();
            if (auto* combo = qobject_cast<QComboBox*>(w)) {
                for (int i = 0; i < combo->count(); ++i)
                    shown << combo->itemText(i);
            }
            if (auto* table = qobject_cast<QTableWidget*>(w)) {
                // A column without a header item of its own gives null, which is entered as an
                // empty text.
                for (int c = 0; c < table->columnCount(); ++c)
                    shown << (table->horizontalHeaderItem(c)
                                  ? table->horizontalHeaderItem(c)->text()
                                  : QString());
                for (int r = 0; r < table->rowCount(); ++r) {
                    shown << table->item(r, 1)->text();
                    // Takes in phrases such as the one for a value the unit does not store, and
                    // leaves out values that are the same on both sides.
                    if (table->item(r, 2)->text() != table->item(r, 3)->text())
                        shown << table->item(r, 2)->text();
                }
            }
        }
    };
    // The captions are gathered before the read starts, while the dialog is sure to be open. The
    // wait below takes over when the comparison appears.
    When_Shown(QStringLiteral("FReadDevice"), [&](QWidget* dialog) {
        collect(dialog);
        startReading(dialog, Link::Udp, "127.0.0.51", false);
    });
    When_Shown(QStringLiteral("FCompareUnit"), [&](QWidget* window) {
        collect(window);
        QTest::mouseClick(Child<QPushButton>(window, "Btn_Close"), Qt::LeftButton);
    });
    QTest::mouseClick(Child<QPushButton>(&session.window, "Btn_Read_Device"), Qt::LeftButton);

    // Holds the built-in texts that German words differently; a text that is the same in both
    // languages says nothing about which one is shown. The & of a shortcut and outer blanks are
    // dropped here and below, so "&Read " and "Read" count as equal.
    QSet<QString> english;
    for (const BuiltinText& entry : Builtin_Texts()) {
        if (Lang(entry.row) != entry.text)
            english.insert(QString(entry.text).remove('&').trimmed());
    }
    // Guards against an empty or half-filled collection, for which the loop below would have
    // nothing to find.
    ASSERT_GT(shown.size(), 40);
    for (const QString& text : shown)
        EXPECT_FALSE(english.contains(QString(text).remove('&').trimmed())) << text.toStdString();
    // The positive side: the summary and the phrase for a value that is not stored really do
    // appear, in German.
    EXPECT_TRUE(shown.contains(QStringLiteral("1 Wert weicht ab")));
    EXPECT_TRUE(shown.contains(QStringLiteral("nicht im Gerät gespeichert")));
}

// "Write this configuration to the unit" opens the update dialog on the unit just read, with
// "Configuration" chosen.
TEST_F(ReadDeviceFlow, WriteOpensTheUpdateDialogOnTheUnitWithConfigurationChosen) {
    Unit unit(Link::Udp, "127.0.0.52");
    unit.Hold(textsWith({{QStringLiteral("DeviceNet_ID"), QStringLiteral("9")}}));
    Session session(textsWith({}), unit);
    QString choice;
    QStringList address;
    // Armed before the read, because the update dialog opens from the comparison window, while the
    // click on Step 4 is still running.
    When_Shown(QStringLiteral("FBoot"), [&](QWidget* dialog) {
        choice = Child<QComboBox>(dialog, "CB_Update_Options")->currentText();
        // The boxes are read in order and joined with dots further down, which gives the address
        // back as it was typed in the Read Device dialog.
        for (const char* box : {"E_IP1", "E_IP2", "E_IP3", "E_IP4"})
            address.append(Child<QLineEdit>(dialog, box)->text());
        // Leaves the update dialog without starting it, so nothing is written to the unit; the
        // test is about what the dialog was opened with.
        QTest::mouseClick(Child<QPushButton>(dialog, "Btn_Cancel"), Qt::LeftButton);
    });
    session.read(Link::Udp, "127.0.0.52", false, [](QWidget* window) {
        QTest::mouseClick(Child<QPushButton>(window, "Btn_Write"), Qt::LeftButton);
    });
    EXPECT_EQ(choice, QStringLiteral("Configuration"));
    EXPECT_EQ(address.join(QLatin1Char('.')), QStringLiteral("127.0.0.52"));
    EXPECT_TRUE(session.recorder.messages.isEmpty())
        << session.recorder.texts().join('\n').toStdString();
}
