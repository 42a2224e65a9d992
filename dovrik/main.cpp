#include "DovrikWindow.h"
#include "shell/ProgramStart.h"

#include <QApplication>

int main(int argc, char** argv)
{
    const QString arguments = mailshell::argumentText(argc, argv);
    QApplication app(mailshell::qtArgumentCount(), argv);
    dovrik::DovrikWindow window;
    if (!mailshell::startProgram(&window, QString::fromLatin1(dovrik::kTitle)))
        return 0;
    window.readAccountWords(arguments);
    mailshell::probeReport(QStringLiteral("start"), &window);
    window.show();
    return app.exec();
}
