// One source, two programs: PURGER_CAPPED builds Quorvel, else Quassel.
#include "PurgerWindow.h"
#include "ui/shell/ProgramStart.h"

int main(int argc, char** argv)
{
#ifdef PURGER_CAPPED
    const purgers::PurgerSettings& settings = purgers::kQuorvel;
#else
    const purgers::PurgerSettings& settings = purgers::kQuassel;
#endif
    return mailshell::runMailTool<purgers::PurgerWindow>(argc, argv, settings.title, mailshell::HandedPassword::Ignored,
                                                         std::cref(settings));
}
