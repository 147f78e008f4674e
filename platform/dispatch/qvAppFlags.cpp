#include "qvAppFlags.h"

std::atomic<bool> gQuittingFlag{false};
std::atomic<bool> gLaunchingFlag{true};
