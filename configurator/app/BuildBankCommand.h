#pragma once

#include <QStringList>
#include <optional>
#include <ostream>

namespace Quillon {

// True when the arguments (without the program name) ask for the command line rather than the
// window: the first one is an option of this program ("--..." , "-h" or "-V"). Qt's own
// one-dash options (-platform, -style) still start the window.
bool Is_Command_Line(const QStringList& arguments);

// The name the program was started by (argv[0]'s last part: quillon-configurator through the
// installed link), for its usage and messages.
QString Started_Program_Name(int argc, char** argv);

// The command line without any window and without a display:
//   --build-bank FOLDER [--set KEY=VALUE]... [--out DIR],
//   --import-bank FILE --into FOLDER [--force], --help / -h, --version / -V.
// Messages go to `err`, one result line (or the help or version text) to `out`; the usage and
// messages name the program `program`. Returns the exit code of common/ExitCodes.h: 0, 2 bad
// usage, 8 a file error, 11 a value refused.
int Run_Command_Line(const QString& program, const QStringList& arguments, std::ostream& out,
                     std::ostream& err);

// The program's start, decided before any application object exists: the exit code of the
// command line on stdout and stderr when the arguments ask for it, nothing when the window
// should start.
std::optional<int> Run_Command_Line(int argc, char** argv);

} // namespace Quillon
