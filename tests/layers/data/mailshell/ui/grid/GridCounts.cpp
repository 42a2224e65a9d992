// A core source placed in a window folder, for the check's own test.
#include <QString>
