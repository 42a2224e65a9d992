#include "GlimmetWindow.h"
#include "shell/ProgramStart.h"

#include <QApplication>

int main(int, char** argv)
{
    QApplication app(mailshell::qtArgumentCount(), argv);
    glimmet::GlimmetWindow window(glimmet::programFolder());
    if (!mailshell::startProgram(&window, QString::fromLatin1(glimmet::kTitle)))
        return 0;
    window.startUp();
    glimmet::probeGrid(window);
    window.show();
    return app.exec();
}
