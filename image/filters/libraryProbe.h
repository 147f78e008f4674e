#pragma once
// Whether an optional companion library (OpenCV: "libopencv_core") can be loaded, so that the
// features that need it are offered only when it is there.
#include <string>

/// True when a shared library of that base name loads from one of: the loader's own search
/// path (a library the program is linked to counts as found there), /usr/local/lib,
/// /opt/local/lib, or the program's private library folder; in a folder its versioned file
/// ("<name>.so.406") serves as well as "<name>.so", which only a development package installs.
/// A library that loads is closed again at once; nothing is cached, reported or logged.
bool isLibInstalled(const char* name);

/// The candidate paths tried for a base name, in order.
std::string libraryProbeCandidate(const char* name, int index);
constexpr int kLibraryProbeCandidates = 4;

/// The program's private library folder (empty: none; the last candidate is then the name under
/// the root folder). Set once at start-up by the application (setLibraryProbeProgramFolder).
std::string& libraryProbePrivateFolder();

/// Makes the private library folder the installed program's own library folder,
/// "<programFolder>/../lib/qorvane", when that folder exists, else none.
void setLibraryProbeProgramFolder(const std::string& programFolder);
