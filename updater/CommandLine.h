#pragma once
// Command line of the updater: the port, four operation tokens and the two files.

#include <QString>
#include <QStringList>

namespace SerUpdate {

// What the command line asks for.
struct TUpdateArgs {
    QString Port_Device;
    bool Write_Firmware = false;
    bool Read_Firmware = false;
    bool Write_Project = false;
    bool Read_Project = false;
    QString Firmware_File;
    QString Project_Folder;
};

// How the program starts.
enum class TLaunchMode {
    Service,     // no argument: the empty service layout
    Automatic,   // a write flag: the automatic sequence
    NothingToDo, // arguments but no write flag: error message, then end
};

// Message shown when the command line asks for no write.
inline constexpr const char* kNothingToDoMessage = "Error!!! No update must do into device.";

// Reads the arguments (without the program name) by position; missing ones read as empty and
// tokens are compared in capitals.
TUpdateArgs parseUpdateArgs(const QStringList& args);
// The start mode for these arguments (without the program name).
TLaunchMode launchModeFor(const QStringList& args);
// Splits one text into arguments: blanks separate, a double-quoted stretch is one argument
// without its quotes, a backslash is an ordinary character.
QStringList splitCommandLine(const QString& text);

} // namespace SerUpdate
