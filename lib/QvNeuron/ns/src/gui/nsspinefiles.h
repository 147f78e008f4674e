#pragma once
// The tracer's spine tables: "Save Spines..." writes the spines of the current model as a
// fixed-width text (".txt") or comma-separated (".csv") table whose columns the group
// "file-spines" of the tracer's configuration file chooses, one boolean key per column;
// "Import Spines..." reads a text table back into the current model. Main thread only.

#include "lib/QvNeuron/ns/src/std/nserror.h"

#include <QString>

#include <array>
#include <cstdint>

struct tagMainWindow;
struct NsModel;
struct NsSettings;

// The configuration keys of the columns with their mask bits, in the writer's column order.
struct SpineColumnKey {
    const char* key;
    int bit;
};
extern const std::array<SpineColumnKey, 32> kSpineColumnKeys;

// Sets the bits of the columns whose key in "file-spines" of the configuration file exists and is
// true. Nothing when the file cannot be read or has no such group.
void readSpineColumnFlags(const QString& configPath, uint32_t* flags);

// The spine writer's question: a Yes/No box (warning, "QvNeuron") on the record's window; true for
// Yes. `user` is the tagMainWindow.
int askSaveSpinesQuestion(const char* text, void* user);

// "Save Spines..." (40099: empty path, radius 0) or a save to a given path (the exports and the
// stored state). The soma distances and the spines' SWC nodes are computed first when their
// columns are chosen. A name that ends neither in ".txt" nor ".csv" (any case) writes nothing and
// is told; a failed write is told.
void cmdSaveSpines(tagMainWindow& record, const QString& path, float intensityRadius);
// "Import Spines..." (40297: empty path) or a table at a path: read into the current model's
// spines; spines without a valid xy-plane angle get their attachments computed again; the line of
// a read error and unknown spine types are told; then the views are redrawn.
void cmdImportSpines(tagMainWindow& record, const QString& path);
// The reading of "Import Spines...": the table at the path into the model's spines, the
// attachments of spines without a valid xy-plane angle computed again (with settings; none
// without), the line of a read error and unknown spine types told on the record's window. The
// reading's status.
NsError nsReadSpineTable(tagMainWindow& record, NsModel* model, const NsSettings* settings, const QString& path);
