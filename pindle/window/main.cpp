#include "PindleWindow.h"
#include "ui/shell/ProgramStart.h"

int main(int argc, char** argv)
{
    // The account manager's test launch hands the password over in the environment.
    return mailshell::runMailTool<pindle::PindleWindow>(argc, argv, pindle::kTitle, mailshell::HandedPassword::Taken);
}
