#include "SkelbyWindow.h"
#include "shell/ProgramStart.h"

#include <QApplication>

int main(int argc, char** argv)
{
    const QString arguments = mailshell::argumentText(argc, argv);
    QApplication app(mailshell::qtArgumentCount(), argv);
    skelby::SkelbyWindow window;
    if (!mailshell::startProgram(&window, QString::fromLatin1(skelby::kTitle)))
        return 0;
    window.readAccountWords(arguments);
    window.show();
    return app.exec();
}
