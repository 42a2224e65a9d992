/*
 * Hands the command line to runLedgrin and returns its result.
 */
#include "LedgrinWindow.h"

int main(int argc, char** argv)
{
    return ledgrin::runLedgrin(argc, argv);
}
