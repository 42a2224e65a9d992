#include "SkelbyWindow.h"
#include "shell/ProgramStart.h"

#include <QApplication>
#include <QPushButton>

int main(int argc, char** argv)
{
    const QString arguments = mailshell::argumentText(argc, argv);
    QApplication app(argc, argv);
    skelby::SkelbyWindow window;
    if (!mailshell::startProgram(&window, QString::fromLatin1(skelby::kTitle)))
        return 0;
    window.readAccountWords(arguments);
    mailshell::probeGo(&window, [&window] { window.cmd_GO->click(); });
    window.show();
    return app.exec();
}
