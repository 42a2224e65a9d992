#include "Console.h"

int main(int argc, char** argv)
{
    return mailtool::runConsole(argc, argv);
}
