#pragma once

#include <QString>
#include <optional>

namespace mailshell {

class RunStatus;

// The start-up's core half: what every program's start does before it makes its application,
// with a window (ui/shell/ProgramStart) or without one (the console program).

// A program's argument text: its arguments joined with single blanks, taken from argv before Qt
// reads its own options out of it (an account word such as "-style" stays a word).
QString argumentText(int argc, char** argv);

// The argument count to give QApplication: 1, so that Qt sees the program's name alone. Qt would
// otherwise read its own options out of the account words: a user or password "-platform" makes it
// look for a display plugin of the next word's name and abort. The count lives as long as the program,
// as QApplication requires.
int& qtArgumentCount();

// What a program is given at its start.
struct ProgramArguments {
    QString text;                          // the argument text
    std::optional<QString> handedPassword; // the test launch's password, for a program that takes one
};

// Reads the test aids once (Probe::readAtStart) and gives the POP3 component its time scale, takes the password that
// the account manager's test launch hands over out of the environment when `takesHandedPassword` (before anything could
// start another program with it), and the argument text.
ProgramArguments takeProgramArguments(int argc, char** argv, bool takesHandedPassword);

// The probe's side without a window: with MAILSHELL_PROBE_FILE set, appends the event and the run's
// status and error lines as a window's labels would give them (lbl_StatusH=..., lbl_StatusD=...,
// lbl_StatusE=... while the error line shows; tabs and line breaks as blanks). Does nothing
// otherwise.
void probeStatusReport(const QString& event, const RunStatus& status);

} // namespace mailshell
