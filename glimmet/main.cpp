#include "GlimmetWindow.h"
#include "shell/ProgramStart.h"

#include <QAction>
#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    glimmet::GlimmetWindow window(glimmet::programFolder());
    if (!mailshell::startProgram(&window, QString::fromLatin1(glimmet::kTitle)))
        return 0;
    window.startUp();
    glimmet::probeGrid(window);
    mailshell::probeGo(&window, [&window] { window.MnuSave->trigger(); });
    window.show();
    return app.exec();
}
