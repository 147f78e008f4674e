#pragma once
// The temporary file a movie is written to before it is renamed over its target: beside the
// target (the rename stays on one file system), with the permissions of any new file.

#include <string>

// Creates the file and gives its path; false when it cannot be made.
bool makeMovieTempFile(const std::string& target, std::string* tmpPath);
