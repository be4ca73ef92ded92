// Ser_52816_Update: writes the firmware and the bank list into the converter over a serial port.
//
// Test mode: with the environment variable SER52816_TEST_MODE=1 the program shortens its fixed
// pauses (10 ms) and reply limits, closes its window as soon as the automatic sequence has
// returned, prints the final statuses to standard output as "INIT=<text>", "FIRMWARE=<text>" and
// "PROJECT=<text>", writes an error message to standard error instead of showing a box, and maps
// "\\.\COMn" names below the folder SER52816_DEVICE_FOLDER instead of /dev when that is set.

#include "TFUpdate.h"

#include <QApplication>
#include <QMessageBox>
#include <QTextStream>

using namespace SerUpdate;
using namespace std::chrono_literals;

namespace {

bool testMode() {
    return qEnvironmentVariable("SER52816_TEST_MODE") == QLatin1String("1");
}

TWindowOptions windowOptions() {
    TWindowOptions options;
    if (testMode()) {
        options.Timing = {10ms, 10ms, 10ms};
        options.Limits.AckSilence = 300ms;
        options.Limits.DataReply = 200ms;
        options.CloseWhenDone = true;
        // Tests map "\\.\COMn" onto a folder of links to pseudo-terminals.
        const QString devices = qEnvironmentVariable("SER52816_DEVICE_FOLDER");
        if (!devices.isEmpty())
            options.DeviceFolder = devices;
    }
    return options;
}

void showError(const QString& text) {
    if (testMode())
        QTextStream(stderr) << text << Qt::endl;
    else
        QMessageBox::critical(nullptr, QStringLiteral("DU52816 Serial Update"), text);
}

void printStatuses(const TUpdateSequence& sequence) {
    QTextStream out(stdout);
    out << "INIT=" << initLook(sequence.Init()).Text << '\n'
        << "FIRMWARE=" << stageLook(TStage::Firmware, sequence.Firmware()).Text << '\n'
        << "PROJECT=" << stageLook(TStage::Project, sequence.Project()).Text << Qt::endl;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (launchModeFor(args) == TLaunchMode::NothingToDo) {
        showError(QString::fromLatin1(kNothingToDoMessage));
        return 0;
    }
    TFUpdate window(args, windowOptions());
    if (testMode())
        QObject::connect(&window, &TFUpdate::Sequence_Finished, &window,
                         [&window] { printStatuses(*window.Sequence()); });
    window.show();
    app.exec();
    return 0; // the caller learns the outcome only from the window
}
