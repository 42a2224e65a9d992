#pragma once

#include "ProbeWindow.h"
#include "core/run/StartUp.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace mailshell {

// One program's start, as runProgram runs it.
struct ProgramRun {
    QString title; // the caption and the key of the single-instance rule
    // Takes the password the account manager's test launch hands over out of the environment, before
    // anything could start another program with it (Pindle).
    bool takesHandedPassword = false;
    // Makes the window, once the application exists.
    std::function<std::unique_ptr<QWidget>(const ProgramArguments&)> makeWindow;
    // The first instance's first step, before its window is shown.
    std::function<void(QWidget&, const ProgramArguments&)> firstStep;
    // Once the window is shown (a test driver's hook).
    std::function<void(QWidget&)> started;
    // Tells the user in the window, after the first step, that the single-instance rule (and with it
    // the hand-over between programs) is off, and why.
    std::function<void(QWidget&, const QString&)> tellRuleOff;
};

// The start-up every program shares: the test aids read once (Probe), the argument text taken, the
// application made, the secret source of its POP3 components set (AccountSecrets), the window made, centred and
// captioned, the single-instance rule applied (a second instance asks the first to come to the front and ends without
// showing a window; when the rule cannot be applied, the program goes on, and the reason goes to stderr and, after the
// first step, to the window through tellRuleOff), the program's first step, the probe triggers armed, the window shown,
// and the event loop. Returns the exit code.
int runProgram(int argc, char** argv, const ProgramRun& run);

// Whether a mail tool takes the password that the account manager's test launch hands over.
enum class HandedPassword { Ignored, Taken };

// A mail tool's start: its window built from `windowArguments`; its first step writes the account
// words of the command line into the Host boxes (the handed password in place of the third word,
// where the tool takes one) and reports "start" to the probe.
template <class Window, class... Args>
int runMailTool(int argc, char** argv, const char* title, HandedPassword handed, Args... windowArguments)
{
    ProgramRun run;
    run.title = QString::fromLatin1(title);
    run.takesHandedPassword = handed == HandedPassword::Taken;
    run.makeWindow = [=](const ProgramArguments&) { return std::make_unique<Window>(windowArguments...); };
    run.firstStep = [](QWidget& window, const ProgramArguments& arguments) {
        auto& tool = static_cast<Window&>(window);
        tool.readAccountWords(arguments.text, arguments.handedPassword);
        probeReport(QStringLiteral("start"), &tool);
    };
    run.tellRuleOff = [](QWidget& window, const QString& text) { static_cast<Window&>(window).tellAtStart(text); };
    return runProgram(argc, argv, run);
}

// A grid host's start (Glimmet, Ledgrin): its window from `makeWindow`, then `firstStep` (its Load).
template <class Window>
int runGridHost(int argc, char** argv, const char* title,
                std::function<std::unique_ptr<Window>(const ProgramArguments&)> makeWindow,
                std::function<void(Window&)> firstStep, std::function<void(Window&)> started = {})
{
    ProgramRun run;
    run.title = QString::fromLatin1(title);
    run.makeWindow = [makeWindow](const ProgramArguments& arguments) -> std::unique_ptr<QWidget> {
        return makeWindow(arguments);
    };
    run.firstStep = [firstStep](QWidget& window, const ProgramArguments&) { firstStep(static_cast<Window&>(window)); };
    if (started)
        run.started = [started](QWidget& window) { started(static_cast<Window&>(window)); };
    run.tellRuleOff = [](QWidget& window, const QString& text) { static_cast<Window&>(window).tellAtStart(text); };
    return runProgram(argc, argv, run);
}

} // namespace mailshell
