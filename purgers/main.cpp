// One source, two programs: PURGER_CAPPED builds Quorvel, else Quassel.
#include "PurgerWindow.h"
#include "shell/ProgramStart.h"

#include <QApplication>

int main(int argc, char** argv)
{
#ifdef PURGER_CAPPED
    const purgers::PurgerSettings& settings = purgers::kQuorvel;
#else
    const purgers::PurgerSettings& settings = purgers::kQuassel;
#endif
    const QString arguments = mailshell::argumentText(argc, argv);
    QApplication app(mailshell::qtArgumentCount(), argv);
    purgers::PurgerWindow window(settings);
    if (!mailshell::startProgram(&window, QString::fromLatin1(settings.title)))
        return 0;
    window.readAccountWords(arguments);
    mailshell::probeReport(QStringLiteral("start"), &window);
    window.show();
    return app.exec();
}
