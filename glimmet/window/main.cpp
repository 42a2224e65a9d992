#include "GlimmetWindow.h"
#include "ui/shell/ProgramStart.h"

int main(int argc, char** argv)
{
    return mailshell::runGridHost<glimmet::GlimmetWindow>(
        argc, argv, glimmet::kTitle,
        [](const mailshell::ProgramArguments&) {
            return std::make_unique<glimmet::GlimmetWindow>(glimmet::programFolder());
        },
        [](glimmet::GlimmetWindow& window) {
            window.startUp();
            glimmet::probeGrid(window);
        });
}
