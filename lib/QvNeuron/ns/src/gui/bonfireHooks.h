#pragma once
// What the batch analyses of traced neurons need from the window system, as replaceable
// functions: the folder panel. The program
// installs the platform's versions; tests install their own.

#include "core/qvStatus.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

namespace bonfire {

struct Hooks {
    // Runs an open panel that chooses folders only, several allowed, titled `prompt`. 0 with the
    // chosen folders in panel order, or 257 when the panel was not confirmed.
    std::function<statusT(const QString& prompt, QList<QUrl>* chosen)> chooseFolders;
    // Appends a line to the Log window.
    std::function<void(const QString& line)> log;
};

// The installed hooks. Without a folder panel the analyses answer 270 (not supported).
Hooks& hooks();

// The prompts of the two folder panels.
inline const char* const kSummaryPrompt = "Pick folders you want include in the result display.";
inline const char* const kExportPrompt = "Pick folders you want included in the results display.";

} // namespace bonfire
