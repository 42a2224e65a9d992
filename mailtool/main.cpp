#include "Console.h"
#include "signin/AccountSecrets.h"

int main(int argc, char** argv)
{
    // Every account's component gets the windows' source of secrets: passwords, password commands,
    // the keyring and the sign-ins' tokens.
    return mailtool::runConsole(argc, argv, [] { return std::make_unique<mailshell::AccountSecrets>(); });
}
