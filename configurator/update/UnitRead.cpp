#include "update/UnitRead.h"

#include "ExitCodes.h"
#include "ParameterLayout.h"
#include "language/LangTable.h"
#include "shell/ProgramState.h"

#include <QDir>
#include <QRegularExpression>

namespace Quillon {

namespace {

// The updater and the arguments that name the unit.
ReadRun runFor(const ReadTarget& target, int hardware, bool boot) {
    if (target.port) {
        const ComPortInfo& port = *target.port;
        // A simulator's terminal is opened as it is; a COM port by its device name.
        const QString name =
            port.simulator != 0 ? port.devicePath : QStringLiteral("\\\\.\\COM%1").arg(port.number);
        return {
            Updater_Path(kSerialUpdater), {QStringLiteral("--port"), name}, UpdaterKind::Serial};
    }
    const bool newHardware = hardware != Hardware_Old;
    ReadRun run{Updater_Path(newHardware ? kEthernetUpdater : kTcpUpdater),
                {QStringLiteral("--address"), target.address},
                UpdaterKind::Ethernet};
    if (newHardware && boot)
        run.arguments.append(QStringLiteral("--boot"));
    return run;
}

const QRegularExpression& keyValueLine() {
    static const QRegularExpression pattern(QStringLiteral("^([A-Za-z_][A-Za-z0-9_]*)=(.*)$"));
    return pattern;
}

// The keys of a result line; reason= is last and takes the rest, spaces and all.
QMap<QString, QString> resultKeys(const QString& line) {
    QMap<QString, QString> keys;
    const qsizetype reason = line.indexOf(QStringLiteral(" reason="));
    const QString head = reason < 0 ? line : line.left(reason);
    for (const QString& word : head.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const qsizetype equals = word.indexOf(QLatin1Char('='));
        if (equals > 0)
            keys.insert(word.left(equals), word.mid(equals + 1));
    }
    if (reason >= 0)
        keys.insert(QStringLiteral("reason"), line.mid(reason + 8));
    return keys;
}

} // namespace

ReadRun Show_Config_Run(const ReadTarget& target, int hardware, bool boot) {
    ReadRun run = runFor(target, hardware, boot);
    run.arguments << QStringLiteral("--show-config") << QStringLiteral("--batch");
    return run;
}

QString Firmware_Check_File(int hardware) {
    return Firmware_File(hardware == Hardware_Old ? kFirmwareImage : kNewFirmwareImage);
}

ReadRun Firmware_Check_Run(const ReadTarget& target, int hardware, bool boot) {
    ReadRun run = runFor(target, hardware, boot);
    run.arguments << QStringLiteral("--verify-only") << QStringLiteral("--firmware")
                  << Firmware_Check_File(hardware) << QStringLiteral("--batch");
    return run;
}

ReadOutput Parse_Read_Output(const QByteArray& output) {
    ReadOutput read;
    for (const QString& line : QString::fromUtf8(output).split(QLatin1Char('\n'))) {
        const QString text = line.endsWith(QLatin1Char('\r')) ? line.chopped(1) : line;
        if (text.startsWith(QStringLiteral("result="))) {
            read.result = resultKeys(text);
            break;
        }
        const QRegularExpressionMatch match = keyValueLine().match(text);
        if (match.hasMatch())
            read.values.append({match.captured(1), match.captured(2)});
    }
    return read;
}

std::optional<int> Progress_Percent(const QString& line) {
    static const QRegularExpression pattern(
        QStringLiteral("^(?:firmware|config) +(?:write|read-back) +(\\d+)/(\\d+) bytes +(\\d+)%"));
    const QRegularExpressionMatch match = pattern.match(line.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const int percent = match.captured(3).toInt();
    if (percent < 0 || percent > 100)
        return std::nullopt;
    return percent;
}

QString Read_Outcome_Text(UpdaterKind kind, const RunEnd& end) {
    if (!end.started)
        return Lang(540) + QLatin1Char(' ') + end.error;
    // A run the user stopped ends with 13; one that a signal ended before it could say so was
    // stopped all the same.
    if (end.exitCode == kExitInterruptedCode && !end.signalled)
        return Lang(701);
    if (end.signalled) // counted as a shell counts it, 128 + the signal
        return end.cancelled ? Lang(701) : Lang(576).arg(128 + end.exitCode);
    return Exit_Code_Text(kind, end.exitCode);
}

QString Firmware_Check_Text(const FirmwareCheck& check, int hardware) {
    const QString result = check.equal ? Lang(704) : Lang(705).arg(check.differsAt);
    return Lang(706).arg(QDir::toNativeSeparators(Firmware_Check_File(hardware)), result);
}

} // namespace Quillon
