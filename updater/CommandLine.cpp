#include "CommandLine.h"

namespace SerUpdate {

namespace {

QString argAt(const QStringList& args, int position) {
    return position <= args.size() ? args.at(position - 1) : QString();
}

bool tokenIs(const QStringList& args, int position, QLatin1StringView token) {
    return argAt(args, position).toUpper() == token;
}

} // namespace

TUpdateArgs parseUpdateArgs(const QStringList& args) {
    TUpdateArgs parsed;
    parsed.Port_Device = argAt(args, 1);
    parsed.Write_Firmware = tokenIs(args, 2, QLatin1StringView("FW"));
    parsed.Read_Firmware = parsed.Write_Firmware && tokenIs(args, 3, QLatin1StringView("FR"));
    parsed.Write_Project = tokenIs(args, 4, QLatin1StringView("PW"));
    parsed.Read_Project = parsed.Write_Project && tokenIs(args, 5, QLatin1StringView("PR"));
    parsed.Firmware_File = argAt(args, 6);
    parsed.Project_Folder = argAt(args, 7);
    return parsed;
}

TLaunchMode launchModeFor(const QStringList& args) {
    if (args.isEmpty())
        return TLaunchMode::Service;
    const TUpdateArgs parsed = parseUpdateArgs(args);
    return parsed.Write_Firmware || parsed.Write_Project ? TLaunchMode::Automatic
                                                         : TLaunchMode::NothingToDo;
}

QStringList splitCommandLine(const QString& text) {
    QStringList args;
    QString current;
    bool quoted = false;
    bool inArgument = false;
    for (QChar c : text) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            inArgument = true;
        } else if ((c == QLatin1Char(' ') || c == QLatin1Char('\t')) && !quoted) {
            if (inArgument)
                args << current;
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (inArgument)
        args << current;
    return args;
}

} // namespace SerUpdate
