#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace mailshell {

class SingleInstance;

// A program's argument text: its arguments joined with single blanks, taken from argv before Qt
// reads its own options out of it (an account word such as "-style" stays a word).
QString argumentText(int argc, char** argv);

// Places a window in the middle of the whole screen (not the work area), keeping its size.
void centreOnScreen(QWidget* window);

// Brings a window to the front: restored if minimised, raised and activated.
void bringToFront(QWidget* window);

// The start-up every program shares, run before its window is first shown: centre the window, set
// the program title as its caption, apply the single-instance rule. Returns true when this is the
// only instance (the program goes on with its own first step); false when another instance runs and
// was asked to come to the front (the program ends without showing its window). When the rule
// cannot be applied (an unusable runtime folder) the reason goes to stderr and the program goes on.
// A raise request from a later instance brings `window` to the front.
bool startProgram(QWidget* window, const QString& title);

// Test aid: with MAILSHELL_PROBE_FILE set, appends one line to that file: the event, then every
// named edit box of the window as name=text (a password box as its length in "*"), then every named
// label that is not hidden, as name=text (tabs and line breaks as blanks). Does nothing otherwise.
void probeReport(const QString& event, const QWidget* window);

// Test aid for process tests that need the program to work without a person at the window: with
// MAILSHELL_PROBE_GO set to 1, `action` (the program's one action: a mail tool's GO, Glimmet's Save)
// runs once the event loop has started; when it has returned, a "done" report is appended (see
// probeReport) and the window is closed, which ends the program. Does nothing otherwise.
void probeGo(QWidget* window, const std::function<void()>& action);

} // namespace mailshell
