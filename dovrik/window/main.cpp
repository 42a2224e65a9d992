#include "DovrikWindow.h"
#include "ui/shell/ProgramStart.h"

int main(int argc, char** argv)
{
    return mailshell::runMailTool<dovrik::DovrikWindow>(argc, argv, dovrik::kTitle, mailshell::HandedPassword::Ignored);
}
