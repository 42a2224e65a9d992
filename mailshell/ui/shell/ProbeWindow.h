#pragma once

#include <QString>

class QWidget;

namespace mailshell {

// The probe's window side: the test aids that press a window's buttons and report its boxes and
// labels (the core side, core/ipc/Probe, reads the aids and appends the lines).

// Test aid: with MAILSHELL_PROBE_TRIGGER set to object names of menu items or buttons (separated
// by commas), chooses or presses each of them that the window has, in that order, once the window
// is shown, as the operator would (a click on GO returns when its run is over); then appends a
// "done" report with the labels (see probeReport). The name "close" reports and closes the window
// at its place, which ends the program. runProgram calls it. Does nothing otherwise.
void probeTriggers(QWidget* window);

// Test aid: with MAILSHELL_PROBE_FILE set, appends one line to that file: the event, then every
// named edit box of the window as name=text (a password box as its length in "*") and, with
// `withLabels`, every named label that is not hidden, as name=text (tabs and line breaks as
// blanks). Does nothing otherwise.
void probeReport(const QString& event, const QWidget* window, bool withLabels = false);

} // namespace mailshell
