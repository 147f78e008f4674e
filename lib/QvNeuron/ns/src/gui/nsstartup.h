#pragma once
// The tracer's start-up: its data folder "QvNeuron" in the user's application data
// (QStandardPaths::AppDataLocation) with the configuration file "config", the settings file
// "settings", the log "log" and the folder "classifiers" of spine classifiers; the defaults of
// the missing files are copied from the program's resources ("QvNeuron" in the resource
// folder). The configuration is read, the log opened and the settings file created when
// missing. It runs before the first tracer window is made; a failed start-up shows why, makes
// no window and is tried again by the next window.
//
// Paths of the folder's files are kept whole: a path longer than 1,039 bytes (in the file
// system's encoding) is refused and the start-up fails, never cut short.

#include "lib/QvNeuron/ns/src/std/nserror.h"

#include <QString>

#include <cstdint>
#include <functional>

inline constexpr int kNsStartupPathLimit = 1039;

struct NsTracerPaths {
    QString folder;        // .../QvNeuron
    QString classifiers;   // .../QvNeuron/classifiers
    QString config;        // .../QvNeuron/config
    QString settings;      // .../QvNeuron/settings
    QString log;           // .../QvNeuron/log
    QString defaultClassifier;   // .../classifiers/Orientation_Classifier.nssc
};

// The values the start-up keeps from the configuration file.
struct NsTracerConfig {
    bool spineVoxels = false;      // "render" / "spine_voxels"
    bool volumeLabeling = false;   // "volume-labeling" / "allow"
    bool logEnabled = true;        // "log" / "enable"
    bool logFlush = true;          // "log" / "flush"
    int32_t cpuCount = 1;          // "cpu" / "count"
};
NsTracerConfig& nsTracerConfig();

// The paths the start-up uses (filled by it; empty before). Tests and the start-up itself set the
// application data folder with nsSetTracerDataRoot (empty: QStandardPaths::AppDataLocation).
const NsTracerPaths& nsTracerPaths();
void nsSetTracerDataRoot(const QString& folder);
// The paths below a data root; false (paths untouched) when one is longer than the limit.
bool nsTracerPathsFor(const QString& root, NsTracerPaths* out);
// The program's resource folder the defaults come from (its "QvNeuron" sub-folder); empty: the
// resource folder of the program.
void nsSetTracerResourceFolder(const QString& folder);

// Reads the configuration file into nsTracerConfig and the tracer's setting defaults (group
// "settings"). 0 when the file cannot be read, else 1.
int32_t readAppConfiguration();

// Runs the start-up unless it ran successfully before; true when the tracer may make its
// windows. A message box says what failed: the folder's path too long, the configuration file
// missing ("Unable to find program initialization data..."), the ray-burst tables not made.
//
// A failed start-up also stops the library's printing and shuts the library down when nothing
// holds it (no workspace, job or projection build); the next start-up starts it again.
bool startNeuronTracer();
// The start-up's message when the ray-burst direction tables cannot be made: the library's text
// for the error (for example "Not enough space."), informational, with an OK button.
void nsReportRayburstTablesFailure(NsError e);
bool nsTracerStarted();
// Whether the last failed start-up, or the quit, shut the library down (the next one starts it).
bool nsTracerLibraryShutDown();
// The library's shut-down when the program quits, after its windows are closed: printing off,
// the platform layer and the library stopped. Nothing is done (false) while a workspace, a job or
// a projection build still holds the library, or when it is not running.
bool nsShutDownTracerLibraryAtQuit();
// Forgets a successful start-up and its paths (tests); the folders set stay.
void nsResetTracerStartup();

// The "Number of CPU's" command of a processor count: 2, 4 and 8 their items, every other
// count "1" (40143).
int32_t nsCpuCommandForCount(int32_t count);
