#include "ProgramStart.h"

#include "WindowPlacement.h"
#include "core/ipc/SingleInstance.h"
#include "core/run/StartUp.h"
#include "signin/AccountSecrets.h"

#include <QApplication>
#include <QWidget>
#include <cstdio>

namespace mailshell {

namespace {

// Centre, caption, single instance. True when this is the only instance; `ruleOff` says why the
// rule could not be applied.
bool claimInstance(QWidget* window, const QString& title, QString* ruleOff)
{
    centreOnScreen(window);
    window->setWindowTitle(title);
    auto* instance = new SingleInstance(title, window);
    switch (instance->claim()) {
    case SingleInstance::Outcome::Second: return false;
    case SingleInstance::Outcome::Unavailable:
        std::fprintf(stderr, "%s: single-instance rule off: %s\n", qPrintable(title),
                     qPrintable(instance->errorText()));
        *ruleOff = QStringLiteral("Single instance and hand-over off: %1").arg(instance->errorText());
        break;
    case SingleInstance::Outcome::First: break;
    }
    QObject::connect(instance, &SingleInstance::raiseRequested, window, [window] {
        bringToFront(window);
        probeReport(QStringLiteral("raise"), window);
    });
    return true;
}

} // namespace

int runProgram(int argc, char** argv, const ProgramRun& run)
{
    const ProgramArguments arguments = takeProgramArguments(argc, argv, run.takesHandedPassword);
    QApplication app(qtArgumentCount(), argv);
    // The one source of login secrets for every component of the program: passwords, password
    // commands, the keyring and the sign-ins' tokens.
    AccountSecrets secrets;
    const ScopedSecretSource source(&secrets);
    const std::unique_ptr<QWidget> window = run.makeWindow(arguments);
    QString ruleOff;
    if (!claimInstance(window.get(), run.title, &ruleOff))
        return 0;
    probeTriggers(window.get());
    if (run.firstStep)
        run.firstStep(*window, arguments);
    if (!ruleOff.isEmpty() && run.tellRuleOff)
        run.tellRuleOff(*window, ruleOff);
    window->show();
    if (run.started)
        run.started(*window);
    return app.exec();
}

} // namespace mailshell
