#include "SkelbyWindow.h"
#include "ui/shell/ProgramStart.h"

int main(int argc, char** argv)
{
    return mailshell::runMailTool<skelby::SkelbyWindow>(argc, argv, skelby::kTitle, mailshell::HandedPassword::Ignored);
}
