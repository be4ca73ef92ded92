#pragma once
// Test entry point of the configurator. With the environment variable QUILLON_TEST_STEPS set, the
// program starts as usual (the same start-up, the same folders), then runs the steps that the
// variable names instead of waiting for a user, and ends with an exit code.
// Without the variable none of this applies.
//
// Steps, separated by ";", each through the functions its window calls:
//   new=NAME     create the configuration NAME and open it (New Configuration, OK)
//   parameters   write the open configuration's parameter file with the dialog's default
//                values (Set Communication, OK)
//   bank         build the configuration image and write the bank files (the update steps)
//   close        close the main window, which writes Quillon.xml
// Each step prints "<step>: ok" on standard output; a message box goes to standard error
// instead of the screen. The first step that fails, or that shows a message, ends the run with
// exit code 8 (file); an unknown step with 2 (usage). The codes are those of ExitCodes.h.

#include <QString>
#include <optional>

class QWidget;

namespace Quillon {

// The steps to run, when QUILLON_TEST_STEPS is set.
std::optional<QString> Test_Steps_From_Environment();

// Sends every message box to standard error from now on.
void Report_Messages_On_Stderr();

// Runs `steps` against the started configurator whose main window is `mainWindow`; returns the
// exit code.
int Run_Test_Steps(const QString& steps, QWidget& mainWindow);

} // namespace Quillon
