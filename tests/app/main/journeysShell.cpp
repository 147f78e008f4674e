// The shell: start-up, the Log window, quitting.
#include "tests/app/main/journey.h"

using namespace journey;

JOURNEY(shell_start_and_quit)
{
    start();
    waitWindow(QStringLiteral("Log"));
    quit();
}
