#pragma once
// The configurator driven by steps instead of a user: the install test and the start benchmark
// run it through quillon_test_steps (test_steps_main.cpp), which starts the program as its main()
// does on a given program folder, runs the steps and ends with an exit code.
//
// Steps, separated by ";", each through the functions its window calls:
//   new=NAME     create the configuration NAME and open it (New Configuration, OK)
//   parameters   write the open configuration's parameter file with the dialog's default
//                values (Set Communication, OK)
//   bank         build the configuration image and write the bank files (the update buttons)
//   close        close the main window, which writes Quillon.xml
// Each step prints "<step>: ok" on standard output; a message box goes to standard error
// instead of the screen. The first step that fails, or that shows a message, ends the run with
// exit code 8 (file); an unknown step with 2 (usage). The codes are those of ExitCodes.h.

#include <QString>

class QWidget;

namespace Quillon {

// Sends every message box to standard error from now on.
void Report_Messages_On_Stderr();

// Runs `steps` against the started configurator whose main window is `mainWindow`; returns the
// exit code.
int Run_Test_Steps(const QString& steps, QWidget& mainWindow);

} // namespace Quillon
