#pragma once
// The new file a save is written to before it is renamed over its target: beside the target, so
// that the rename stays on one file system, with the target's permissions when it exists (else
// those of any new file), so that replacing a file never changes who may read it.

#include <string>

// Creates target + ".XXXXXX" (with `hidden`, the same name behind a "." in the target's folder)
// and gives its path; the open descriptor, or -1 with errno set.
int openTempBeside(const std::string& target, std::string* tmpPath, bool hidden = false);
