#include "update/UBoot.h"

#include "configurations/ConfigurationFolders.h"
#include "configurations/ParameterFile.h"
#include "configurations/ParameterTable.h"
#include "image/USaveBincc.h"
#include "language/LangTable.h"
#include "shell/ProgramState.h"
#include "shell/QuillonError.h"

#include "ExitCodes.h"

#include <QDir>
#include <exception>

namespace Quillon {

namespace {

// A path between double quotes, as one argument of the updater's command line.
QString quoted(const QString& path) {
    // A double quote inside the path would end the argument early and shift the ones after it, so
    // the job is refused with a message naming the path.
    if (path.contains(QLatin1Char('"')))
        throw QuillonError(Lang(544) + QLatin1Char('\n') + QDir::toNativeSeparators(path));
    return QLatin1Char('"') + path + QLatin1Char('"');
}

QString flag(bool on) {
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// The values that differ between the firmware and the configuration operation. Build_Job_Document
// fills it by position, so the order of the fields matters.
struct OperationTexts {
    QString fileName;
    QString startAddress;
    QString bankType;
    QString writeCss;
    QString addressCss;
    bool goToAppAfter;
};

void addOperation(XmlNode operations, const OperationTexts& op, bool readBack) {
    XmlNode node = operations.addElement(QStringLiteral("Operation"));
    const auto add = [&node](const char* name, const QString& text) {
        node.addElement(QString::fromLatin1(name)).setText(text);
    };
    add("Ope_Protection_Enabled", QString());
    add("Ope_GoToBoot_Before", QStringLiteral("0"));
    add("Ope_GoToApp_Before", QStringLiteral("0"));
    add("Ope_IP_Address", QString());
    add("Ope_Port", kBootPortText);
    add("Ope_Erase_Memory", QStringLiteral("0"));
    add("Ope_FileName", op.fileName);
    add("Ope_Start_Address", op.startAddress);
    add("Ope_Memory_Type", QStringLiteral("0"));
    add("Ope_Bank_Type", op.bankType);
    add("Ope_Read_Back", flag(readBack));
    add("Ope_Write_CSS", op.writeCss);
    add("Ope_Address_CSS", op.addressCss);
    add("Ope_Command_CSS", QStringLiteral("0x0B"));
    add("Ope_GoToApp_After", flag(op.goToAppAfter));
}

// Called by both serial jobs and the old-hardware Ethernet job, but not on the job file path.
void recordChoice(UpdateChoice choice) {
    State().Update_Option = choice.operation;
    State().Update_Read_Back = choice.readBack;
}

} // namespace

// The four tokens are positional, so a skipped step still takes its place as "NO ". Operation 1
// with read back gives "FW FR NO NO "; operation 2 without it gives "NO NO PW NO ".
QString Update_Options(const QString& text, UpdateChoice choice) {
    const QString no = QStringLiteral("NO ");
    const QString fr = choice.readBack ? QStringLiteral("FR ") : no;
    const QString pr = choice.readBack ? QStringLiteral("PR ") : no;
    switch (choice.operation) {
    case 0:
        return text + QStringLiteral("FW ") + fr + QStringLiteral("PW ") + pr;
    case 1:
        return text + QStringLiteral("FW ") + fr + no + no;
    case 2:
        return text + no + no + QStringLiteral("PW ") + pr;
    default:
        return text;
    }
}

QString Updater_Path(const QString& name) {
    return State().Path_Program + QLatin1Char('/') + name + kExecutableSuffix;
}

namespace {

// The serial updater's parameter text after its first argument, the port.
QString serialParameterText(const QString& portArgument, UpdateChoice choice) {
    // The tokens end in a space, so the quoted image follows directly without another separator.
    return Update_Options(portArgument + QLatin1Char(' '), choice) +
           quoted(Firmware_File(kFirmwareImage)) + QLatin1Char(' ') +
           quoted(Bin_Folder() + QLatin1Char('/'));
}

QString comDevice(const QString& comPort) {
    return QStringLiteral("\\\\.\\") + comPort;
}

} // namespace

QString Serial_Parameter_Text(const QString& comPort, UpdateChoice choice) {
    return serialParameterText(comDevice(comPort), choice);
}

QString Updater_Port_Argument(const ComPortInfo& port) {
    // A simulator number of 0 marks a real COM port. The terminal path is quoted, so it throws
    // like the folder paths when it holds a double quote.
    if (port.simulator != 0)
        return quoted(port.devicePath);
    return comDevice(QStringLiteral("COM%1").arg(port.number));
}

QString Serial_Parameter_Text(const ComPortInfo& port, UpdateChoice choice) {
    return serialParameterText(Updater_Port_Argument(port), choice);
}

QString Tcp_Parameter_Text(const QString& address, UpdateChoice choice) {
    const QString head = address + QLatin1Char(' ') + kBootPortText + QLatin1Char(' ');
    return Update_Options(head, choice) + quoted(Firmware_File(kFirmwareImage)) + QLatin1Char(' ') +
           quoted(Bank_List_File());
}

// Reads the parameter file anew on each call, so a changed configuration counts for the next job.
// No exception derived from std::exception leaves it.
int Type_Hardware() {
    try {
        if (!Parameter_File_Exists())
            return kUpdateJobHardwareWithoutFile;
        return ParameterFile::Load(Parameter_File_Path())
            .Integer(QStringLiteral("Select_Device"), Hardware_Old);
    } catch (const std::exception&) {
        return kUpdateJobHardwareWithoutFile; // an unreadable file counts like a missing one
    }
}

void Build_Job_Document(XmlDocument& doc, const QString& address, UpdateChoice choice) {
    doc.clear();
    XmlNode root = doc.addElement(QStringLiteral("Ethernet_Update"));
    const auto add = [&root](const char* name, const QString& text) {
        root.addElement(QString::fromLatin1(name)).setText(text);
    };
    add("Version", QStringLiteral("1000"));
    add("Title", QStringLiteral("Varnholt - DU52816 Ethernet Update"));
    add("IP_Address_Dev", address);
    add("Application_Port", QString::number(Quillon::kApplicationPort));
    add("Boot_Port", kBootPortText);
    add("Address_Protection", QStringLiteral("0x78000"));
    root.addElement(QStringLiteral("Protections"))
        .addElement(QStringLiteral("Protection"))
        .setText(kProtectionValue);
    XmlNode operations = root.addElement(QStringLiteral("Operations"));
    if (choice.operation == Operation_Firmware_And_Configuration ||
        choice.operation == Operation_Firmware) {
        addOperation(operations,
                     {Firmware_File(kNewFirmwareImage), QStringLiteral("0x8000"),
                      QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0x78100"),
                      choice.operation == Operation_Firmware},
                     choice.readBack);
    }
    if (choice.operation == Operation_Firmware_And_Configuration ||
        choice.operation == Operation_Configuration) {
        addOperation(operations,
                     {Bank_Image_File(), QStringLiteral("0x68000"), QStringLiteral("2"),
                      QStringLiteral("0"), QStringLiteral("0x50100"), true},
                     choice.readBack);
    }
}

void Compile_XML_Parameter(XmlDocument& doc, const QString& address, UpdateChoice choice) {
    Build_Job_Document(doc, address, choice);
    doc.save(State().Path_Data + QLatin1Char('/') + kJobFileName);
}

UpdateLaunch Serial_Update_Job(const QString& comPort, UpdateChoice choice) {
    // Recorded before the text is built, so the choice stays stored even if quoting a path throws.
    recordChoice(choice);
    return {Updater_Path(kSerialUpdater), Serial_Parameter_Text(comPort, choice), QString()};
}

UpdateLaunch Serial_Update_Job(const ComPortInfo& port, UpdateChoice choice) {
    recordChoice(choice);
    return {Updater_Path(kSerialUpdater), Serial_Parameter_Text(port, choice), QString()};
}

UpdateLaunch Ethernet_Update_Job(const QString& address, UpdateChoice choice, XmlDocument& doc) {
    // Any type other than Hardware_Old takes the job file path. The file must be saved before the
    // launch is returned, because the parameter text is empty and only the working folder leads
    // the updater to it.
    if (Type_Hardware() == Hardware_Old) {
        State().Last_IP_Address = address;
        recordChoice(choice);
        return {Updater_Path(kTcpUpdater), Tcp_Parameter_Text(address, choice), QString()};
    }
    Compile_XML_Parameter(doc, address, choice);
    return {Updater_Path(kEthernetUpdater), QString(), State().Path_Data};
}

namespace {

QString entryName(const ComPortInfo& port) {
    return port.simulator != 0 ? QStringLiteral("SIM%1").arg(port.simulator)
                               : QStringLiteral("COM%1").arg(port.number);
}

QString portName(const ComPortInfo& port) {
    // Both values go into one arg call, so a "%1" inside the device path is not replaced in turn.
    return QStringLiteral("%1 (%2)").arg(entryName(port), port.devicePath);
}

} // namespace

QString Com_Port_Entry(const ComPortInfo& port) {
    QStringList pieces{entryName(port), port.devicePath};
    if (port.simulator != 0)
        pieces.append(Lang(618)); // "simulated converter"
    // Empty details are skipped, so a port without them shows no stray gaps between its pieces.
    for (const QString& detail : {port.product, port.serial}) {
        if (!detail.isEmpty())
            pieces.append(detail);
    }
    if (port.access == PortProbe::NoPermission)
        pieces.append(QLatin1Char('(') + Lang(560) + QLatin1Char(')'));
    else if (port.access == PortProbe::Busy)
        pieces.append(QLatin1Char('(') + Lang(561) + QLatin1Char(')'));
    return pieces.join(QStringLiteral("  "));
}

QString Port_Refusal_Text(const ComPortInfo& port) {
    // Checks the access recorded in `port` and does not probe again, so the answer is as fresh as
    // that entry.
    switch (port.access) {
    case PortProbe::NoPermission:
        return Lang(563).arg(portName(port)) + QStringLiteral("\n\n") + Lang(564) +
               QStringLiteral("\n\n    ") + kJoinDialoutCommand;
    case PortProbe::Busy:
        return Lang(565).arg(portName(port));
    default:
        return {};
    }
}

QString Exit_Code_Text(UpdaterKind kind, int code) {
    if (code == kExitOk)
        return Lang(567);
    // The window closed before its run started, or an end signal: never a success.
    if (code == kExitInterrupted)
        return Lang(650);
    // The Ethernet updaters have no port to be denied or busy; their 3 is an address or port
    // that cannot be used, their 8 includes the job file.
    if (kind == UpdaterKind::Ethernet && code == kExitPortNotFound)
        return Lang(600);
    if (kind == UpdaterKind::Ethernet && code == kExitFile)
        return Lang(601);
    const bool known = kind == UpdaterKind::Serial || code >= kExitNoAnswer;
    if (known && code >= kExitPortNotFound && code <= kExitVerify)
        return Lang(568 + code - kExitPortNotFound);
    return Lang(576).arg(code);
}

QString Update_Outcome_Text(UpdaterKind kind, const ProgramStart& start,
                            std::chrono::milliseconds limit) {
    if (start.outcome == StartOutcome::NotStarted)
        return {};
    if (start.outcome == StartOutcome::StillRunning) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
        return Lang(578).arg(seconds);
    }
    if (start.exitSignal != 0)
        return Lang(576).arg(128 + start.exitSignal);
    return Exit_Code_Text(kind, start.exitCode);
}

QString Last_Update_Line(QTime time, const QString& outcome) {
    // Time and outcome are filled in together, so a percent sign in the outcome cannot be taken
    // for a placeholder.
    return Lang(566).arg(time.toString(QStringLiteral("HH:mm")), outcome);
}

} // namespace Quillon
