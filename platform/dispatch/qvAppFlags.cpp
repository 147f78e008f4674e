#include "platform/dispatch/qvAppFlags.h"

std::atomic<bool> gQuittingFlag{false};
std::atomic<bool> gLaunchingFlag{true};
