/*
 * Drives the update dialog through its real widgets while its surroundings are scripted: temporary
 * device and project folders, a fake updater program, an echo client with planned replies and a
 * clock that moves only on pauses. A test typically installs the updater under one of its names,
 * shows the dialog for a form type (0 serial, 1 Ethernet), sets the controls and clicks. It then
 * compares the recorded message boxes, the updater's recorded arguments and number of starts, and
 * the texts and positions in the dialog. The fixture and the program's global state are shared by
 * these steps, so folders, parameter file and last address must be set before the dialog is shown
 * or clicked.
 */
#include "update/TFBoot.h"

#include "language/LangTable.h"
#include "shell/MessageSeam.h"
#include "shell/ProgramState.h"

#include "support/DeviceFolder.h"
#include "support/EventCounter.h"
#include "support/ProjectFixture.h"
#include "support/QtPrinters.h"
#include "support/SysfsTree.h"
#include "update/ScriptedEcho.h"
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>
#include <QTimer>
#include <QWindow>
#include <cerrno>
#include <gtest/gtest.h>
#include <qpa/qwindowsysteminterface.h>

using namespace Quillon;

namespace {

// Each test gets a new fixture object, but the state behind State(), the language table and the
// message handler are global. SetUp and TearDown therefore have to put back what a test in this
// file changes there.
class TFBootTest : public ::testing::Test {
protected:
    // Order matters here: the language and the device folder are ready before the dialog is built,
    // and the echo factory and clock are in place before a test can click.
    void SetUp() override {
        Load_Default_Lang();
        State().SW_Code = kSwCode;
        // Message boxes are recorded in place of being shown, and questions are answered with no.
        // The handler captures this, so it must not outlive the fixture; TearDown withdraws it.
        Message::Set_Handler([this](Message::Kind kind, const QString& text) {
            messages.append({kind, text});
            return false;
        });
        // COM numbers follow from the device names: ttyS2 is COM3 (2 + 1) and ttyUSB0 is COM33 (0
        // + 33). Tests rely on this order when they pick a port by its index.
        dev.addPort(QStringLiteral("ttyS2"));   // COM3
        dev.addPort(QStringLiteral("ttyUSB0")); // COM33, in use
        dev.hold(QStringLiteral("ttyUSB0"));
        // A link that leads nowhere. The expected port lists hold no entry for it, so each of them
        // also checks that such names are left out.
        dev.addDangling(QStringLiteral("ttyACM1"));
        // The last argument is how long the dialog waits for an updater. 20 s is far above the
        // pauses the tests give the fake one, except where a test builds a dialog with a shorter
        // wait.
        dialog = std::make_unique<TFBoot>(nullptr, dev.path(), std::chrono::milliseconds(20000));
        dialog->Set_Echo_Factory(echo.Factory());
        dialog->Set_Ping_Clock(&clock);
        // Both images are present from the start, so a job for old or new hardware finds its file
        // and a test about missing firmware has to remove it first.
        putFirmware(State().Path_Master, kFirmwareImage);
        putFirmware(State().Path_Master, kNewFirmwareImage);
    }
    // The firmware image `name` in `folder`, made with the folder when missing.
    static void putFirmware(const QString& folder, const QString& name,
                            const QByteArray& bytes = "abc") {
        // A failed ASSERT in a helper leaves just that helper, not the calling test: the failure
        // is recorded and the test runs on.
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile file(folder + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // The dialog goes first, while the handler, the echo script and the clock it was given still
    // exist.
    void TearDown() override {
        dialog.reset();
        Message::Set_Handler({});
    }

    // Shows the dialog anew with the given layout. Hiding it first makes show() a real change even
    // when the form type stays the same, and tests count on that to have ports, last address,
    // parameter file and language read again.
    void showAs(int formType) {
        dialog->hide();
        dialog->Set_Form_Type(formType);
        dialog->show();
        // Focus and Tab handling need an active window, so the helper waits for activation before
        // a test sends keys or asks for the focus.
        QApplication::setActiveWindow(dialog.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    }
    // Finds a control by its object name, hidden ones included. The expectation does not stop the
    // test, but it prints the wrong name before the caller uses the null pointer.
    template <class T = QWidget> T* child(const char* name) {
        T* widget = dialog->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QString text(const char* box) { return child<QLineEdit>(box)->text(); }
    // Gives an empty name when nothing has the focus, so a comparison fails in place of a crash.
    QString focusName() {
        return dialog->focusWidget() ? dialog->focusWidget()->objectName() : QString();
    }
    // Expects four parts. setText does not pass through key handling or a validator, which is how
    // a test can put "x" in a box.
    void setAddress(const QStringList& parts) {
        for (int i = 0; i < 4; ++i)
            child<QLineEdit>(QStringLiteral("E_IP%1").arg(i + 1).toLatin1().constData())
                ->setText(parts[i]);
    }
    // Press and release are delivered before this returns. For Btn_Update that includes the whole
    // job: when click() comes back, the updater has ended or the dialog's wait has run out, so its
    // records can be read at once.
    void click(const char* button) {
        QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton);
    }

    // The fake updater stands beside the configurator under `name`.
    void installUpdater(const QString& name) {
        // One fake program serves under several names. Its control files and records lie beside
        // the link and begin with the link's name, so the updaters of one test don't mix.
        ASSERT_TRUE(QFile::link(QStringLiteral(QUILLON_FAKE_UPDATER),
                                State().Path_Program + QLatin1Char('/') + name));
    }
    // Makes the fake updater `name` wait `pauseMs` and then end as `outcome` says: an exit code,
    // or "signal N".
    void behave(const QString& name, const QByteArray& outcome, int pauseMs = 0) {
        // Both files are written from scratch on each call, so leaving out pauseMs also clears a
        // pause set earlier. They are closed, and so flushed, when the helper returns, before a
        // click starts the program.
        const QString base = State().Path_Program + QLatin1Char('/') + name;
        QFile exit(base + QStringLiteral(".exit"));
        ASSERT_TRUE(exit.open(QIODevice::WriteOnly));
        exit.write(outcome);
        QFile pause(base + QStringLiteral(".sleep"));
        ASSERT_TRUE(pause.open(QIODevice::WriteOnly));
        pause.write(QByteArray::number(pauseMs));
    }
    // How often the fake updater `name` was started.
    int runs(const QString& name) {
        // The record gains one line per start, so the newlines are the count; no file means it was
        // never started.
        QFile file(State().Path_Program + QLatin1Char('/') + name + QStringLiteral(".runs"));
        return file.open(QIODevice::ReadOnly) ? static_cast<int>(file.readAll().count('\n')) : 0;
    }
    // A press and release on `button` that the window system queues for the event loop.
    void queueClick(QWidget* button) {
        // The dialog must have been shown before, as a widget has no window handle until then.
        QWindow* window = dialog->windowHandle();
        const QPointF at = button->mapTo(dialog.get(), button->rect().center());
        const QPointF global = window->mapToGlobal(at.toPoint());
        using Queued = QWindowSystemInterface::AsynchronousDelivery;
        // Asynchronous delivery just puts the event in the window system's queue and returns. The
        // click takes effect when an event loop next runs, which is what tells it apart from
        // click().
        QWindowSystemInterface::handleMouseEvent<Queued>(window, at, global, Qt::LeftButton,
                                                         Qt::LeftButton, QEvent::MouseButtonPress);
        // The buttons argument is the state after the event: the left button for the press, none
        // for the release.
        QWindowSystemInterface::handleMouseEvent<Queued>(
            window, at, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease);
    }
    // The entries in the order shown, which is also the order of the indexes used to select a
    // port.
    QStringList portEntries() {
        auto* ports = child<QComboBox>("CB_COM_Port");
        QStringList entries;
        for (int i = 0; i < ports->count(); ++i)
            entries.append(ports->itemText(i));
        return entries;
    }

    // What the fake updater `name` recorded: its current folder, then its arguments.
    QStringList recorded(const QString& name) {
        // An empty list means the updater never ran, since a run records at least its current
        // folder.
        QFile file(State().Path_Program + QLatin1Char('/') + name + QStringLiteral(".args"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        // The text ends with a newline, so the split leaves an empty last part: "/folder\nNO\n"
        // gives "/folder", "NO" and an empty text, which is dropped.
        lines.removeLast();
        return lines;
    }
    // The names come in the order of this list, not by their place on screen, so positions are
    // checked apart with top(). P_Status is not in the list; its test asks for it directly.
    QStringList visiblePanels() {
        QStringList names;
        for (const char* name : {"P_Title", "P_IP_Address", "P_Serial", "P_Eth_Search",
                                 "P_Firmware", "P_Options", "P_Button"}) {
            if (child(name)->isVisible())
                names.append(QString::fromLatin1(name));
        }
        return names;
    }
    int top(const char* panel) { return child(panel)->y(); }

    // The controls the Tab key visits from the focused one, once round.
    QStringList tabOrder() {
        // Starts from whatever has the focus, so a test checks the initial focus first. A full
        // round ends back on that control, which is listed once.
        QStringList names{focusName()};
        // The limit ends the walk should Tab never come back to the first control; the list is
        // then too long and the comparison fails.
        for (int i = 0; i < 20; ++i) {
            QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab);
            if (focusName() == names.first())
                break;
            names.append(focusName());
        }
        return names;
    }

    // Members are destroyed in reverse order, so the folders outlive the dialog that reads them.
    QuillonTest::ProjectFolder project;
    QuillonTest::DeviceFolder dev;
    // Pauses of the ping check add 10 ms to this number without waiting, so even a ping that gets
    // no reply takes no real time.
    QuillonTest::FakeClock clock;
    // Keeps a reference to the clock, so it has to be declared after it; the dialog in turn uses
    // both and follows them.
    QuillonTest::ScriptedEcho echo{clock};
    std::unique_ptr<TFBoot> dialog;
    QList<QPair<Message::Kind, QString>> messages;
};

} // namespace

// Checks the serial layout as sums of panel heights. The panels above the buttons take 69 + 51 +
// 44 + 72 = 236, and of the height 232 + 44 = 276 the remaining 40 belong to P_Button.
TEST_F(TFBootTest, SerialLayout) {
    showAs(0);
    EXPECT_EQ(dialog->size(), QSize(449, 232 + 44));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Update Device by Serial"));
    EXPECT_EQ(child<QLabel>("L_SW_Code")->text(), QStringLiteral("DU52816"));
    EXPECT_EQ(child<QLabel>("L_SW_Desc")->text(),
              QStringLiteral("Update Device Using the Serial Port"));
    EXPECT_EQ(visiblePanels(),
              QStringList({QStringLiteral("P_Title"), QStringLiteral("P_Serial"),
                           QStringLiteral("P_Firmware"), QStringLiteral("P_Options"),
                           QStringLiteral("P_Button")}));
    EXPECT_EQ(top("P_Title"), 0);
    EXPECT_EQ(top("P_Serial"), 69);
    EXPECT_EQ(top("P_Firmware"), 69 + 51);
    EXPECT_EQ(top("P_Options"), 69 + 51 + 44);
    EXPECT_EQ(top("P_Button"), 69 + 51 + 44 + 72);
    EXPECT_EQ(focusName(), QStringLiteral("CB_COM_Port"));
    EXPECT_EQ(tabOrder(),
              QStringList({QStringLiteral("CB_COM_Port"), QStringLiteral("Btn_COM_List"),
                           QStringLiteral("CB_Update_Options"),
                           QStringLiteral("CB_Update_Option_Read_Back"),
                           QStringLiteral("Btn_Cancel"), QStringLiteral("Btn_Update")}));
}

// The serial layout is shown first, so that anything it left behind would appear here. The address
// panel is 49 high where the serial one is 51, which accounts for the window being 274 high in
// place of 276.
TEST_F(TFBootTest, EthernetLayoutAfterTheSerialOne) {
    showAs(0);
    showAs(1);
    EXPECT_EQ(dialog->size(), QSize(449, 230 + 44));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Update Device by Ethernet (UDP)"));
    EXPECT_EQ(child<QLabel>("L_SW_Desc")->text(),
              QStringLiteral("Update Device Using the Ethernet Port"));
    EXPECT_EQ(visiblePanels(),
              QStringList({QStringLiteral("P_Title"), QStringLiteral("P_IP_Address"),
                           QStringLiteral("P_Firmware"), QStringLiteral("P_Options"),
                           QStringLiteral("P_Button")}));
    EXPECT_EQ(top("P_IP_Address"), 69);
    EXPECT_EQ(top("P_Firmware"), 69 + 49);
    EXPECT_EQ(top("P_Options"), 69 + 49 + 44);
    EXPECT_EQ(top("P_Button"), 69 + 49 + 44 + 72);
    EXPECT_EQ(focusName(), QStringLiteral("E_IP1"));
    EXPECT_EQ(
        tabOrder(),
        QStringList({QStringLiteral("E_IP1"), QStringLiteral("E_IP2"), QStringLiteral("E_IP3"),
                     QStringLiteral("E_IP4"), QStringLiteral("CB_Update_Options"),
                     QStringLiteral("CB_Update_Option_Read_Back"), QStringLiteral("Btn_Cancel"),
                     QStringLiteral("Btn_Update")}));
}

TEST_F(TFBootTest, OtherFormTypesShowTitleAndButtonsAndTheButtonDoesNothing) {
    // With the updater in place, an empty record means that the click started nothing, and not
    // that the program could not be found.
    installUpdater(kSerialUpdater);
    showAs(2);
    EXPECT_EQ(visiblePanels(),
              QStringList({QStringLiteral("P_Title"), QStringLiteral("P_Button")}));
    click("Btn_Update");
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(recorded(kSerialUpdater).isEmpty());
}

// The search panel is not among those visible in this layout, yet its controls exist and can be
// checked, because findChild also finds hidden widgets.
TEST_F(TFBootTest, TextsOfTheSearchPanelAndTheOptions) {
    showAs(1);
    auto* grid = child<QTableWidget>("ACG_List_Devices");
    EXPECT_EQ(grid->columnCount(), 2);
    EXPECT_EQ(grid->columnWidth(0), 180);
    EXPECT_EQ(grid->columnWidth(1), 180);
    EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), QStringLiteral("IP Address"));
    EXPECT_EQ(grid->horizontalHeaderItem(1)->text(), QStringLiteral("MAC Address"));
    EXPECT_EQ(grid->rowCount(), 0);
    EXPECT_TRUE(child<QCheckBox>("CB_Find_All_VNH")->isChecked());
    EXPECT_EQ(child<QCheckBox>("CB_Find_All_VNH")->text(),
              QStringLiteral("Find all Varnholt Devices"));
    auto* options = child<QComboBox>("CB_Update_Options");
    ASSERT_EQ(options->count(), 3);
    EXPECT_EQ(options->itemText(0), QStringLiteral("Firmware + Configuration"));
    EXPECT_EQ(options->itemText(2), QStringLiteral("Configuration"));
    EXPECT_EQ(child("E_IP3")->toolTip(), QStringLiteral("Insert third byte of IP Address"));
    EXPECT_EQ(child("Btn_Update")->toolTip(), QStringLiteral("Start the update of Device"));
    EXPECT_EQ(child<QPushButton>("Btn_Update")->text(), QStringLiteral("Execute Update Firmware"));
}

TEST_F(TFBootTest, ComListHoldsPresentPortsAndRefreshes) {
    showAs(0);
    auto* ports = child<QComboBox>("CB_COM_Port");
    EXPECT_FALSE(ports->isEditable());
    EXPECT_EQ(portEntries(),
              QStringList({QStringLiteral("COM3  ") + dev.entry(QStringLiteral("ttyS2")),
                           QStringLiteral("COM33  ") + dev.entry(QStringLiteral("ttyUSB0")) +
                               QStringLiteral("  (busy)")}));
    EXPECT_EQ(ports->currentIndex(), 0);

    // The new port has to appear after the refresh click and in its sorted place: ttyS0 is COM1,
    // so it comes before COM3 although it was added last.
    dev.addPort(QStringLiteral("ttyS0"));
    click("Btn_COM_List");
    ASSERT_EQ(ports->count(), 3);
    EXPECT_TRUE(ports->itemText(0).startsWith(QStringLiteral("COM1  ")))
        << portEntries().join(QLatin1Char('|')).toStdString();
}

// A running quillon-simulator announces its terminal; the list shows it as SIMn before the COM
// ports, selected, and the job hands its path to the updater. Once the simulator is gone (even
// without withdrawing its announcement), the entry goes with the next refresh.
TEST_F(TFBootTest, ARunningSimulatorIsListedAndUpdatedThroughItsTerminal) {
    // A runtime folder of its own keeps the test from listing a simulator that someone runs on the
    // same machine.
    QTemporaryDir runtime;
    QProcess simulator;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    simulator.setProcessEnvironment(env);
    simulator.start(QStringLiteral(QUILLON_SIMULATOR), QStringList());
    // Waits for a whole line, as the output may arrive in pieces. The loop also ends when 10 s
    // pass without output or the simulator exits; the ASSERT on the path below then fails.
    while (!simulator.canReadLine() && simulator.waitForReadyRead(10000)) {
    }
    const QString where = QString::fromLocal8Bit(simulator.readLine()).trimmed();
    // Takes the word after "port=": from "... port=/dev/pts/5 ..." this leaves "/dev/pts/5".
    const QString terminal =
        where.section(QStringLiteral("port="), 1).section(QLatin1Char(' '), 0, 0);
    ASSERT_TRUE(terminal.startsWith(QStringLiteral("/dev/pts/"))) << where.toStdString();

    PortSource source{dev.path()};
    source.runtimeFolder = runtime.path();
    dialog->Set_Port_Source(source);
    installUpdater(kSerialUpdater);
    showAs(0);
    const QString entry =
        QStringLiteral("SIM1  ") + terminal + QStringLiteral("  simulated converter");
    ASSERT_EQ(portEntries(),
              QStringList({entry, QStringLiteral("COM3  ") + dev.entry(QStringLiteral("ttyS2")),
                           QStringLiteral("COM33  ") + dev.entry(QStringLiteral("ttyUSB0")) +
                               QStringLiteral("  (busy)")}));

    auto* ports = child<QComboBox>("CB_COM_Port");
    ASSERT_EQ(ports->currentIndex(), 0);
    // Choice 1 sends the firmware alone, which SetUp has put in place.
    child<QComboBox>("CB_Update_Options")->setCurrentIndex(1);
    click("Btn_Update");
    EXPECT_TRUE(messages.isEmpty());
    const QStringList args = recorded(kSerialUpdater);
    // Entry 0 of the record is the current folder, so the port is entry 1. The length is checked
    // first to keep the index valid.
    ASSERT_GE(args.size(), 2);
    EXPECT_EQ(args[1], terminal);

    simulator.kill(); // SIGKILL: the announcement stays behind
    simulator.waitForFinished();
    // Proves that the announcement file is really still there. Without this, the entry could
    // vanish from the list simply because the file did.
    EXPECT_TRUE(QFile::exists(runtime.filePath(QStringLiteral("quillon/sim1"))));
    click("Btn_COM_List");
    EXPECT_FALSE(portEntries().contains(entry))
        << portEntries().join(QLatin1Char('|')).toStdString();
    // The two COM ports remain, and the selection falls to the first of them now that the selected
    // entry is gone.
    EXPECT_EQ(portEntries().size(), 2);
    EXPECT_EQ(ports->currentIndex(), 0);
}

TEST_F(TFBootTest, PortsShowTheirAdapterAndAreMarkedWhenThisUserCannotUseThem) {
    QuillonTest::SysfsTree sys;
    dev.addPort(QStringLiteral("ttyUSB1"));
    sys.addUsbTty(QStringLiteral("ttyUSB0"), QStringLiteral("1-2"), "FT232R USB UART", "A1B2C3");
    sys.addUsbTty(QStringLiteral("ttyUSB1"), QStringLiteral("1-3"), "CP2102 USB to UART", "0001");
    PortSource source{dev.path(), sys.root()};
    // EACCES comes from the probe and not from file modes, because root passes those and the
    // result would depend on who runs the tests. Other ports go through the real probe, which
    // finds the held ttyUSB0 busy.
    source.probe = [](const QString& path) {
        return path.endsWith(QStringLiteral("/ttyUSB1")) ? EACCES : Open_Port_Probe(path);
    };
    dialog->Set_Port_Source(source);
    showAs(0);
    EXPECT_EQ(portEntries(),
              QStringList({QStringLiteral("COM3  ") + dev.entry(QStringLiteral("ttyS2")),
                           QStringLiteral("COM33  ") + dev.entry(QStringLiteral("ttyUSB0")) +
                               QStringLiteral("  FT232R USB UART  A1B2C3  (busy)"),
                           QStringLiteral("COM34  ") + dev.entry(QStringLiteral("ttyUSB1")) +
                               QStringLiteral("  CP2102 USB to UART  0001  (no permission)")}));

    // Loading a language does not touch the entries already listed; the refresh click builds them
    // again with the new words.
    Load_Lang_File(QStringLiteral(QUILLON_DEUTSCH_LNG));
    click("Btn_COM_List");
    EXPECT_TRUE(portEntries().last().endsWith(QStringLiteral("(keine Berechtigung)")))
        << portEntries().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(portEntries()[1].endsWith(QStringLiteral("(belegt)")))
        << portEntries().join(QLatin1Char('|')).toStdString();
    Load_Default_Lang();
}

TEST_F(TFBootTest, ARefusedPortOrNoPortAtAllShowsWhyAndStartsNothing) {
    // The updater is installed so that zero runs at the end means refusal, not a missing program.
    installUpdater(kSerialUpdater);
    dev.addPort(QStringLiteral("ttyUSB1"));
    dev.addPort(QStringLiteral("ttyUSB2"));
    PortSource source{dev.path()};
    // The list becomes COM3, COM33, COM34, COM35 at indexes 0 to 3. COM33 is really held, COM34 is
    // denied and COM35 is reported busy by this probe, so both ways of being busy must give the
    // same warning.
    source.probe = [](const QString& path) {
        if (path.endsWith(QStringLiteral("/ttyUSB1")))
            return EACCES;
        return path.endsWith(QStringLiteral("/ttyUSB2")) ? EBUSY : Open_Port_Probe(path);
    };
    dialog->Set_Port_Source(source);
    showAs(0);
    // The denied port is an Error that tells the user how to gain access; a port in use is a
    // Warning, as it can become free by itself.
    const struct {
        int index;
        Message::Kind kind;
        QStringList parts;
    } cases[] = {
        {1, Message::Kind::Warning, {QStringLiteral("COM33 ("), QStringLiteral("in use")}},
        {2,
         Message::Kind::Error,
         {QStringLiteral("You may not open COM34 (") + dev.entry(QStringLiteral("ttyUSB1")),
          QStringLiteral("group dialout"), QStringLiteral("sudo usermod -aG dialout $USER"),
          QStringLiteral("log in again")}},
        {3, Message::Kind::Warning, {QStringLiteral("COM35 ("), QStringLiteral("in use")}},
    };
    for (const auto& c : cases) {
        messages.clear();
        child<QComboBox>("CB_COM_Port")->setCurrentIndex(c.index);
        click("Btn_Update");
        ASSERT_EQ(messages.size(), 1) << c.index;
        EXPECT_EQ(messages[0].first, c.kind) << c.index;
        for (const QString& part : c.parts)
            EXPECT_TRUE(messages[0].second.contains(part)) << messages[0].second.toStdString();
    }
    EXPECT_EQ(runs(kSerialUpdater), 0);

    // The port is probed again on the click: one taken since the list was made is refused too.
    messages.clear();
    // COM3 was free when the list was made and is taken afterwards. The click has to notice that
    // and also bring the entry up to date, which then ends with "(busy)".
    child<QComboBox>("CB_COM_Port")->setCurrentIndex(0);
    dev.hold(QStringLiteral("ttyS2"));
    click("Btn_Update");
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].second.startsWith(QStringLiteral("COM3 (")))
        << messages[0].second.toStdString();
    EXPECT_TRUE(portEntries()[0].endsWith(QStringLiteral("(busy)")))
        << portEntries().join(QLatin1Char('|')).toStdString();

    // No port at all.
    QTemporaryDir empty;
    dialog->Set_Port_Source(PortSource{empty.path()});
    showAs(0);
    messages.clear();
    click("Btn_Update");
    ASSERT_EQ(messages.size(), 1);
    // Compares kind and text together, with the text taken from the language table by its row.
    EXPECT_EQ(messages[0], qMakePair(Message::Kind::Warning, Lang(562)));
    EXPECT_EQ(runs(kSerialUpdater), 0);
}

TEST_F(TFBootTest, InputDuringTheWaitIsDroppedWhileTheWindowsRepaint) {
    installUpdater(kSerialUpdater);
    // The updater runs for 1500 ms. The input is sent at about 300 ms and the paint count is read
    // at about 600 ms, so both fall well inside the wait.
    behave(kSerialUpdater, "0", 1500);
    showAs(0);
    auto* update = child<QPushButton>("Btn_Update");
    QuillonTest::EventCounter paints(dialog.get(), QEvent::Paint);
    // Stays -1 if the timer never fires during the wait; the check for at least 0 below then
    // fails, so the test can't pass without having sent its input.
    int paintsBefore = -1;
    int paintsDuring = -1;
    // Has to be set up before the click, which does not return until the updater ends. The timer
    // fires inside that wait because the dialog goes on processing events.
    QTimer::singleShot(300, [&] {
        ASSERT_EQ(runs(kSerialUpdater), 1) << "the updater runs";
        // A second click on Execute delivered at once, and clicks on Execute and Cancel that the
        // window system queues, as a real mouse's are.
        QTest::mouseClick(update, Qt::LeftButton);
        queueClick(update);
        queueClick(child<QPushButton>("Btn_Cancel"));
        QTest::keyClick(child<QComboBox>("CB_Update_Options"), Qt::Key_Down);
        // The count is taken after the input, and update() then asks for a repaint, so a higher
        // count later can come just from painting done during the wait.
        paintsBefore = paints.count;
        dialog->update();
        QTimer::singleShot(300, [&] { paintsDuring = paints.count; });
    });
    click("Btn_Update");
    // Gives events that were merely held back the time to arrive. Had the queued clicks survived
    // the wait, they would now start a second run or close the dialog.
    QTest::qWait(300);

    EXPECT_EQ(runs(kSerialUpdater), 1);
    EXPECT_TRUE(dialog->isVisible()) << "Cancel was dropped";
    EXPECT_EQ(child<QComboBox>("CB_Update_Options")->currentIndex(), 0);
    EXPECT_GE(paintsBefore, 0);
    EXPECT_GT(paintsDuring, paintsBefore) << "the dialog repainted while the updater ran";
    EXPECT_TRUE(dialog->Last_Update_Text().endsWith(QStringLiteral(": OK")));

    // Once the wait is over, clicks count again.
    behave(kSerialUpdater, "0");
    // The call before this also cleared the 1500 ms pause. The queued click is delivered within
    // the following qWait, and the short job runs there too, giving run number 2.
    queueClick(update);
    QTest::qWait(100);
    EXPECT_EQ(runs(kSerialUpdater), 2);
}

// One row per exit code and layout. The same code can read differently: 3 is "port not found" for
// serial and "address or port not usable" for Ethernet, and 4 and 5 have a text of their own for
// serial alone. An updater ended by signal N counts as code 128 + N, so signal 9 gives 137 and
// signal 15 gives 143.
TEST_F(TFBootTest, TheStatusLineTellsHowEachUpdaterEnded) {
    installUpdater(kSerialUpdater);
    installUpdater(kTcpUpdater);
    const struct {
        int formType;
        const char* outcome;
        const char* text;
    } cases[] = {
        {0, "0", "OK"},
        {0, "3", "port not found"},
        {0, "4", "port permission denied"},
        {0, "5", "port busy"},
        {0, "6", "no answer from the device"},
        {0, "7", "device protected"},
        {0, "8", "file missing, unreadable, empty or too large"},
        {0, "9", "transfer failed"},
        {0, "10", "verification failed"},
        {0, "13", "cancelled or interrupted: the update did not run to its end"},
        {0, "1", "ended with code 1"},
        {0, "2", "ended with code 2"},
        {0, "11", "ended with code 11"},
        {0, "255", "ended with code 255"},
        {0, "signal 9", "ended with code 137"},
        {1, "0", "OK"},
        {1, "3", "address or port not usable"},
        {1, "4", "ended with code 4"},
        {1, "5", "ended with code 5"},
        {1, "6", "no answer from the device"},
        {1, "7", "device protected"},
        {1, "8",
         "a file or the job file is missing, unreadable, empty, too large or holds an "
         "unusable value"},
        {1, "9", "transfer failed"},
        {1, "10", "verification failed"},
        {1, "13", "cancelled or interrupted: the update did not run to its end"},
        {1, "2", "ended with code 2"},
        {1, "signal 15", "ended with code 143"},
    };
    for (const auto& c : cases) {
        showAs(c.formType);
        if (c.formType == 1) {
            // Replies are looked up by a request's position in sent. Without clearing it, later
            // rows would run past the two scripted replies and the ping would find no device.
            echo.sent.clear();
            echo.replies = {0, 0};
            setAddress({QStringLiteral("127"), QStringLiteral("0"), QStringLiteral("0"),
                        QStringLiteral("1")});
        }
        behave(c.formType == 0 ? kSerialUpdater : kTcpUpdater, c.outcome);
        // The minute can change while the job runs, so the line may carry the time from before or
        // after the click.
        const QString before = QTime::currentTime().toString(QStringLiteral("HH:mm"));
        click("Btn_Update");
        const QString after = QTime::currentTime().toString(QStringLiteral("HH:mm"));
        const QString line = dialog->Last_Update_Text();
        const QString expected = QStringLiteral(": ") + QString::fromLatin1(c.text);
        EXPECT_TRUE(line == QStringLiteral("Last update ") + before + expected ||
                    line == QStringLiteral("Last update ") + after + expected)
            << c.outcome << ": " << line.toStdString();
        // However the updater ended, the result stands on the status line and no message box
        // appears.
        EXPECT_TRUE(messages.isEmpty()) << c.outcome;
    }
}

TEST_F(TFBootTest, TheStatusLineGrowsTheWindowAndSaysWhenTheUpdaterRunsOn) {
    installUpdater(kSerialUpdater);
    // This dialog waits 1 s while the updater takes 3 s, so the wait runs out first. It has
    // neither the scripted echo nor the clock, which is enough here because no Ethernet job is
    // started.
    dialog = std::make_unique<TFBoot>(nullptr, dev.path(), std::chrono::milliseconds(1000));
    showAs(0);
    EXPECT_FALSE(child("P_Status")->isVisible()) << "no line before the first update";
    behave(kSerialUpdater, "0", 3000);
    click("Btn_Update");
    EXPECT_TRUE(dialog->Last_Update_Text().endsWith(QStringLiteral(": still running after 1 s")))
        << dialog->Last_Update_Text().toStdString();
    // The status line adds 24 to the height. It sits at 236, where the buttons were, and moves
    // them to 260.
    EXPECT_EQ(dialog->size(), QSize(449, 232 + 44 + 24));
    EXPECT_TRUE(child("P_Status")->isVisible());
    EXPECT_EQ(top("P_Status"), 69 + 51 + 44 + 72);
    EXPECT_EQ(top("P_Button"), 69 + 51 + 44 + 72 + 24);
    EXPECT_TRUE(child("L_Last_Update")->isVisible());

    // The line belongs to the serial layout and the configuration's hardware: the Ethernet
    // layout has none of its own yet, nor has the serial layout once the hardware is switched.
    showAs(1);
    EXPECT_EQ(dialog->Last_Update_Text(), QString());
    EXPECT_FALSE(child("P_Status")->isVisible());
    EXPECT_EQ(dialog->size(), QSize(449, 230 + 44));
    EXPECT_EQ(top("P_Button"), 69 + 49 + 44 + 72);
    showAs(0);
    // The line was kept while the other layout was shown; it is not lost by switching.
    EXPECT_TRUE(dialog->Last_Update_Text().endsWith(QStringLiteral(": still running after 1 s")));
    EXPECT_EQ(dialog->size(), QSize(449, 232 + 44 + 24));
    EXPECT_EQ(top("P_Status"), 69 + 51 + 44 + 72);
    // Switches the configuration to the other hardware. It takes effect when the dialog is shown
    // again.
    project.write(QStringLiteral("ParGen.xml"),
                  "<Par_Gen><Select_Device>1</Select_Device></Par_Gen>");
    showAs(0);
    EXPECT_EQ(dialog->Last_Update_Text(), QString());
    EXPECT_FALSE(child("P_Status")->isVisible());
    EXPECT_EQ(dialog->size(), QSize(449, 232 + 44));
    project.write(QStringLiteral("ParGen.xml"),
                  "<Par_Gen><Select_Device>0</Select_Device></Par_Gen>");
    showAs(0);
    // Back on Select_Device 0, the line made before this test wrote a parameter file is found
    // again.
    EXPECT_TRUE(dialog->Last_Update_Text().endsWith(QStringLiteral(": still running after 1 s")));
}

TEST_F(TFBootTest, NoPortsLeavesTheListEmptyWithNothingSelected) {
    QTemporaryDir empty;
    dialog = std::make_unique<TFBoot>(nullptr, empty.path());
    showAs(0);
    EXPECT_EQ(child<QComboBox>("CB_COM_Port")->count(), 0);
    // -1 is Qt's value for no selection.
    EXPECT_EQ(child<QComboBox>("CB_COM_Port")->currentIndex(), -1);
}

TEST_F(TFBootTest, ADotMovesToTheNextBoxAndTypingReplacesTheSelectedText) {
    // Has to be set before the dialog is shown, as the boxes are filled at that point.
    State().Last_IP_Address = QStringLiteral("10.1.2.3");
    showAs(1);
    EXPECT_EQ(text("E_IP1"), QStringLiteral("10"));
    EXPECT_EQ(child<QLineEdit>("E_IP1")->selectedText(), QStringLiteral("10"));
    // Each key goes to whichever box has the focus at that moment. "192" replaces the selected
    // "10", the dot moves on and selects the next text, and so forth; the last dot finds no
    // further box and the focus stays in E_IP4.
    for (const QChar c : QStringLiteral("192.168.0.88."))
        QTest::keyClick(dialog->focusWidget(), c.toLatin1());
    EXPECT_EQ(text("E_IP1"), QStringLiteral("192"));
    EXPECT_EQ(text("E_IP2"), QStringLiteral("168"));
    EXPECT_EQ(text("E_IP3"), QStringLiteral("0"));
    EXPECT_EQ(text("E_IP4"), QStringLiteral("88"));
    EXPECT_EQ(focusName(), QStringLiteral("E_IP4"));

    // A box given the focus by the mouse has its whole text selected as well.
    QTest::mouseClick(child("E_IP2"), Qt::LeftButton, {}, QPoint(30, 10));
    // A plain mouse click would set the cursor and leave nothing selected, so this shows that the
    // selection is made after the click has been handled.
    EXPECT_EQ(focusName(), QStringLiteral("E_IP2"));
    EXPECT_EQ(child<QLineEdit>("E_IP2")->selectedText(), QStringLiteral("168"));

    // So does any other way of giving a box the focus.
    child("E_IP3")->setFocus(Qt::OtherFocusReason);
    EXPECT_EQ(child<QLineEdit>("E_IP3")->selectedText(), QStringLiteral("0"));
}

TEST_F(TFBootTest, ALastAddressIsShownOnlyWhenItSplits) {
    State().Last_IP_Address = QStringLiteral("10.1.2.3");
    showAs(1);
    for (const char* bad : {"10.1.2.300", "10.1.2", ""}) {
        State().Last_IP_Address = QString::fromLatin1(bad);
        showAs(1);
        EXPECT_EQ(QStringList({text("E_IP1"), text("E_IP2"), text("E_IP3"), text("E_IP4")}),
                  QStringList({QStringLiteral("10"), QStringLiteral("1"), QStringLiteral("2"),
                               QStringLiteral("3")}))
            << bad;
    }
}

// Choice 2 with read back yields the flags NO, NO, PW, PR. The path of the firmware image is
// passed although this job does not send it, so the number and order of arguments stay fixed.
TEST_F(TFBootTest, SerialJobStartsTheUpdaterAndItsChoiceIsOfferedAgain) {
    installUpdater(kSerialUpdater);
    showAs(0);
    child<QComboBox>("CB_COM_Port")->setCurrentIndex(0);
    child<QComboBox>("CB_Update_Options")->setCurrentIndex(2);
    child<QCheckBox>("CB_Update_Option_Read_Back")->setChecked(true);
    click("Btn_Update");

    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(recorded(kSerialUpdater),
              QStringList({QDir::currentPath(), QStringLiteral(R"(\\.\COM3)"), QStringLiteral("NO"),
                           QStringLiteral("NO"), QStringLiteral("PW"), QStringLiteral("PR"),
                           State().Path_Master + QStringLiteral("/sim52816.sim"),
                           State().Path_Project + QStringLiteral("/bin/")}));
    EXPECT_TRUE(dialog->isVisible()) << "a job leaves the dialog open";

    // Ethernet is shown before serial on purpose: the choice belongs to both layouts and must
    // survive the change in either direction.
    for (int formType : {1, 0}) {
        showAs(formType);
        EXPECT_EQ(child<QComboBox>("CB_Update_Options")->currentIndex(), 2) << formType;
        EXPECT_TRUE(child<QCheckBox>("CB_Update_Option_Read_Back")->isChecked()) << formType;
    }
}

TEST_F(TFBootTest, EthernetJobForOldHardwarePingsAndStartsTheTcpUpdater) {
    installUpdater(kTcpUpdater);
    // A delay of 0 makes a reply available on the first look after its request, without the clock
    // moving.
    echo.replies = {0, 0};
    showAs(1);
    setAddress(
        {QStringLiteral("127"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("1")});
    child<QComboBox>("CB_Update_Options")->setCurrentIndex(1);
    click("Btn_Update");

    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(dialog->Ping_Res(), 1);
    // After address and port number, choice 1 without read back gives FW and three times NO. The
    // last argument is the file bank.bin, where the serial updater gets the folder.
    EXPECT_EQ(
        recorded(kTcpUpdater),
        QStringList({QDir::currentPath(), QStringLiteral("127.0.0.1"), QStringLiteral("2007"),
                     QStringLiteral("FW"), QStringLiteral("NO"), QStringLiteral("NO"),
                     QStringLiteral("NO"), State().Path_Master + QStringLiteral("/sim52816.sim"),
                     State().Path_Project + QStringLiteral("/bin/bank.bin")}));
    // A job that passed its ping stores the address and the choice for the next time.
    EXPECT_EQ(State().Last_IP_Address, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(State().Update_Option, 1);
}

TEST_F(TFBootTest, EthernetJobForNewHardwareWritesTheJobFileAndStartsEthernetUpdate) {
    // Select_Device 1 is what makes the dialog take the new hardware's way.
    project.write(QStringLiteral("ParGen.xml"),
                  "<Par_Gen><Select_Device>1</Select_Device></Par_Gen>");
    installUpdater(kEthernetUpdater);
    echo.replies = {0, 0};
    showAs(1);
    setAddress(
        {QStringLiteral("127"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("1")});
    child<QComboBox>("CB_Update_Options")->setCurrentIndex(2);
    click("Btn_Update");

    EXPECT_TRUE(messages.isEmpty());
    // Started in the data folder (the program folder when portable), where its job file lies.
    EXPECT_EQ(recorded(kEthernetUpdater),
              QStringList({QFileInfo(State().Path_Data).canonicalFilePath()}));
    EXPECT_TRUE(QFile::exists(State().Path_Data + QStringLiteral("/Ethernet_Update.xml")));
    EXPECT_EQ(State().Update_Option, 0);
    EXPECT_EQ(State().Last_IP_Address, kDefaultIpAddress);
}

// The rows are a device that stays silent, an unusable address, a client that can't be opened, a
// request that can't be sent and a missing permission. A silent device is a Warning, the others
// are Errors.
TEST_F(TFBootTest, AFailedPingShowsItsMessageAndStartsNothing) {
    installUpdater(kTcpUpdater);
    const struct {
        const char* fourth;
        bool silent;
        std::optional<PingError::Kind> openError;
        bool sendFails;
        Message::Kind kind;
        const char* text; // the whole message when it starts with the address's text
    } cases[] = {
        {"1", true, std::nullopt, false, Message::Kind::Warning, "Device Not Found!"},
        {"x", false, std::nullopt, false, Message::Kind::Error, "Error!!! Check the Ip Address"},
        // The socket's own cause follows the address's text.
        {"1", false, PingError::Kind::Socket, false, Message::Kind::Error,
         "Error!!! Check the Ip Address\nThe system says: scripted failure"},
        {"1", false, std::nullopt, true, Message::Kind::Error,
         "Error!!! Check the Ip Address\nThe system says: scripted send failure"},
        {"1", false, PingError::Kind::NotPermitted, false, Message::Kind::Error,
         "ping_group_range"},
    };
    showAs(1);
    for (const auto& c : cases) {
        messages.clear();
        echo.replies = c.silent ? decltype(echo.replies){} : decltype(echo.replies){0, 0};
        echo.openError = c.openError;
        // A limit of 0 makes the first request fail. The requests left in sent by the silent row
        // do no harm, because no later row gets as far as recording one.
        echo.sendErrorAfter = c.sendFails ? std::optional<std::size_t>(0) : std::nullopt;
        setAddress({QStringLiteral("127"), QStringLiteral("0"), QStringLiteral("0"),
                    QString::fromLatin1(c.fourth)});
        click("Btn_Update");
        ASSERT_EQ(messages.size(), 1) << c.text;
        EXPECT_EQ(messages[0].first, c.kind) << c.text;
        const QString text = QString::fromLatin1(c.text);
        // Texts beginning with "Error!!!" are compared whole, so that a cause is present just
        // where one is expected; the others are searched for a part.
        if (text.startsWith(QStringLiteral("Error!!!")))
            EXPECT_EQ(messages[0].second, text);
        else
            EXPECT_TRUE(messages[0].second.contains(text)) << messages[0].second.toStdString();
        EXPECT_TRUE(recorded(kTcpUpdater).isEmpty());
        // The address is not remembered unless the ping succeeds.
        EXPECT_EQ(State().Last_IP_Address, kDefaultIpAddress);
    }
    // Five clicks but four openings: "x" is turned down before the factory is asked for a client.
    EXPECT_EQ(echo.opened, 4) << "the bad address opened no socket";
}

// No updater is installed here. The message has to name the full path, so that the user can see
// where the program was looked for.
TEST_F(TFBootTest, AMissingUpdaterIsReportedByName) {
    showAs(0);
    click("Btn_Update");
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].first, Message::Kind::Error);
    EXPECT_TRUE(
        messages[0].second.contains(State().Path_Program + QStringLiteral("/Ser_52816_Update")))
        << messages[0].second.toStdString();
}

TEST_F(TFBootTest, CancelClosesTheDialog) {
    showAs(0);
    click("Btn_Cancel");
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
}

TEST_F(TFBootTest, TheStatusLineFollowsAChangeOfLanguage) {
    installUpdater(kSerialUpdater);
    // Code 9 reads "transfer failed" in English; the German text checked below has to belong to
    // the same outcome.
    behave(kSerialUpdater, "9");
    showAs(0);
    click("Btn_Update");
    ASSERT_TRUE(dialog->Last_Update_Text().startsWith(QStringLiteral("Last update ")));
    Load_Lang_File(QStringLiteral(QUILLON_DEUTSCH_LNG));
    dialog->Set_Lang(); // as the main window does when the language changes
    // The line already shown is worded anew in the other language, start and outcome alike,
    // without another update.
    EXPECT_TRUE(dialog->Last_Update_Text().startsWith(QStringLiteral("Letztes Update ")))
        << dialog->Last_Update_Text().toStdString();
    EXPECT_TRUE(dialog->Last_Update_Text().endsWith(QStringLiteral(": Übertragung fehlgeschlagen")))
        << dialog->Last_Update_Text().toStdString();
}

TEST_F(TFBootTest, ItsOwnMessagesComeFromTheLanguageTable) {
    Load_Lang_File(QStringLiteral(QUILLON_DEUTSCH_LNG)); // a German user meets no English
    showAs(0);
    click("Btn_Update"); // no updater beside the configurator
    // The image is put into the folder with the quote in its name, so the message is about the
    // path and not about a missing file. The updater is still absent, which shows that the path is
    // checked before the program is started.
    State().Path_Master = State().Path_Program + QStringLiteral("/a\"b");
    putFirmware(State().Path_Master, kFirmwareImage);
    click("Btn_Update");
    showAs(1);
    echo.openError = PingError::Kind::NotPermitted;
    setAddress(
        {QStringLiteral("127"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("1")});
    click("Btn_Update");
    // One message per click, in order: updater missing, path unusable, ping not permitted. The
    // indexes below rely on this.
    ASSERT_EQ(messages.size(), 3);
    EXPECT_TRUE(messages[0].second.startsWith(
        QStringLiteral("Das Update-Programm kann nicht gestartet werden:\n")));
    EXPECT_TRUE(messages[1].second.startsWith(
        QStringLiteral("Dieser Pfad enthält ein doppeltes Anführungszeichen")));
    EXPECT_TRUE(messages[1].second.endsWith(QStringLiteral("/a\"b/sim52816.sim")));
    for (const int row : {541, 542, 543})
        EXPECT_TRUE(messages[2].second.contains(Lang(row))) << row;
    EXPECT_TRUE(messages[2].second.startsWith(QStringLiteral("Das Gerät kann nicht geprüft")));
}

// The SHA-256 of "abc" begins ba7816bf8f01.
TEST_F(TFBootTest, TheFirmwareLineNamesTheFileTheJobSendsWhereverItLies) {
    // The two possible places of the image: the user's own folder and the one delivered with the
    // programs.
    const QString user = State().Path_Master;
    const QString delivered = State().Path_Program + QStringLiteral("/delivered");
    const struct {
        int formType;
        const char* selectDevice; // nullptr: no parameter file
        QString ownFile;          // the file in the user's MASTER, or none
        QString deliveredFile;    // the file in the delivered MASTER, or none
        QString shownPath;
    } cases[] = {
        {0, nullptr, kFirmwareImage, {}, user + QStringLiteral("/sim52816.sim")},
        {1, "0", kFirmwareImage, {}, user + QStringLiteral("/sim52816.sim")},
        {1, "1", kNewFirmwareImage, {}, user + QStringLiteral("/sim52816K.sim")},
        // Installed: the user's own copy wins, else the one delivered with the programs.
        {0, nullptr, kFirmwareImage, kFirmwareImage, user + QStringLiteral("/sim52816.sim")},
        {0, nullptr, {}, kFirmwareImage, delivered + QStringLiteral("/sim52816.sim")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shownPath.toStdString());
        // Clears what SetUp or the previous row left, so that each row sees just the files it
        // names.
        QDir(user).removeRecursively();
        QDir(delivered).removeRecursively();
        QFile::remove(project.path(QStringLiteral("ParGen.xml")));
        if (c.selectDevice)
            project.write(QStringLiteral("ParGen.xml"), QByteArray("<Par_Gen><Select_Device>") +
                                                            c.selectDevice +
                                                            "</Select_Device></Par_Gen>");
        // An empty path means that there is no delivered folder, as in the first three rows.
        State().Path_Installed_Master = c.deliveredFile.isEmpty() ? QString() : delivered;
        if (!c.ownFile.isEmpty())
            putFirmware(user, c.ownFile);
        // The content differs from the user's copy: 9 bytes against 3. Size and hash on the label
        // thus tell which file was really read, not just which path is shown.
        if (!c.deliveredFile.isEmpty())
            putFirmware(delivered, c.deliveredFile, "delivered");
        showAs(c.formType);
        const bool own = !c.ownFile.isEmpty();
        EXPECT_EQ(child<QLabel>("L_Firmware_State")->text(),
                  own ? QStringLiteral("Firmware: 3 bytes, SHA-256 ba7816bf8f01...")
                      : QStringLiteral("Firmware: 9 bytes, SHA-256 373e0712c83c..."));
        // The whole path is read from the tooltip, not from the label's text.
        EXPECT_EQ(child<QLabel>("L_Firmware_Place")->toolTip(), c.shownPath);
        EXPECT_TRUE(child<QLabel>("L_Firmware_Place")->isVisible());
    }
}

TEST_F(TFBootTest, AMissingFirmwareNamesItsFolderAndExecuteStartsNothingThatSendsIt) {
    installUpdater(kSerialUpdater);
    // Removes the image that SetUp made; the one for the new hardware stays, and must not be taken
    // in its place.
    QFile::remove(State().Path_Master + QStringLiteral("/sim52816.sim"));
    showAs(0);
    EXPECT_EQ(child<QLabel>("L_Firmware_State")->text(),
              QStringLiteral("Firmware sim52816.sim is missing. Copy it into this folder:"));
    EXPECT_EQ(child<QLabel>("L_Firmware_Place")->toolTip(), State().Path_Master);

    // A folder in the file's place cannot be sent either.
    const QString image = State().Path_Master + QStringLiteral("/sim52816.sim");
    const struct {
        bool folderInPlace;
        const char* message;
    } cases[] = {
        {false, "The firmware file sim52816.sim is missing. Copy it into the folder "},
        {true, "The firmware file "},
    };
    for (const auto& c : cases) {
        messages.clear();
        // Makes a folder with the image's name. It stays after the loop, so the following checks
        // still run with it in place.
        if (c.folderInPlace)
            ASSERT_TRUE(QDir().mkpath(image));
        // Both operations that send firmware are refused, which gives two messages per row.
        for (int operation : {Operation_Firmware_And_Configuration, Operation_Firmware}) {
            child<QComboBox>("CB_Update_Options")->setCurrentIndex(operation);
            click("Btn_Update");
        }
        ASSERT_EQ(messages.size(), 2);
        EXPECT_EQ(messages[0].first, Message::Kind::Error);
        EXPECT_TRUE(messages[0].second.startsWith(QString::fromLatin1(c.message)))
            << messages[0].second.toStdString();
        EXPECT_TRUE(messages[0].second.contains(c.folderInPlace ? image : State().Path_Master))
            << messages[0].second.toStdString();
        EXPECT_EQ(runs(kSerialUpdater), 0);
    }
    // The label said "missing" when the dialog was shown. It changes here without showing the
    // dialog again, because a click looks at the file anew.
    EXPECT_EQ(child<QLabel>("L_Firmware_State")->text(),
              QStringLiteral("Firmware cannot be used: not a regular file"));

    // The configuration alone needs no firmware.
    child<QComboBox>("CB_Update_Options")->setCurrentIndex(Operation_Configuration);
    click("Btn_Update");
    // Runs although a folder still stands in the image's place, as this job does not send the
    // firmware.
    EXPECT_EQ(runs(kSerialUpdater), 1);

    // A file copied in while the dialog is open is found on the next click.
    ASSERT_TRUE(QDir(image).removeRecursively());
    putFirmware(State().Path_Master, kFirmwareImage);
    child<QComboBox>("CB_Update_Options")->setCurrentIndex(Operation_Firmware);
    messages.clear();
    click("Btn_Update");
    EXPECT_TRUE(messages.isEmpty());
    // The second run follows the one for the configuration alone; the refused clicks before added
    // none.
    EXPECT_EQ(runs(kSerialUpdater), 2);
    EXPECT_EQ(child<QLabel>("L_Firmware_State")->text(),
              QStringLiteral("Firmware: 3 bytes, SHA-256 ba7816bf8f01..."));
}
