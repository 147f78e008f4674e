#pragma once
// A long analysis run off the main thread while a progress window shows how far it is; its
// Cancel button asks the work to stop, and the call returns once the work has ended.

#include <QString>

#include <atomic>
#include <functional>

class QWidget;

// `fraction` (0 to 1) is read on the main thread while the work runs; `cancel` is set when the
// user cancels. Events keep being handled meanwhile, the analysis's windows stay usable; with
// no `parent` the progress window blocks every other window until the work ends.
void runWithProgress(const QString& label, const std::function<void()>& work, std::atomic<bool>* cancel,
                     const std::function<double()>& fraction, QWidget* parent);

// The progress window a run shows (null when none runs): lets a test press its Cancel button.
QWidget* runningProgressWindow();
