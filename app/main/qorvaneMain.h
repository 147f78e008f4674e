#pragma once
// The program's start-up and run, as `main` calls it: makes the application object, hands the
// files of a second start to the running copy, otherwise launches the application delegate on
// the event loop, and quits in order when the user quits or the session ends. Answers the
// process's exit status.

#include <functional>

class QObject;

// `launched` (may be empty) is called on the main thread with the application delegate when the
// event loop has begun, right before launching (whose `launched` signal says when it is done).
int runQorvane(int argc, char** argv, const std::function<void(QObject* delegate)>& launched = {});
