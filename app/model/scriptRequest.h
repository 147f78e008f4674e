#pragma once
// A script's request over the session bus, read apart from the windows it reaches: the object
// its path names, its method and arguments, and the answers that need no window (an unknown
// method of the application, a path that names no element, a malformed export). The bus's
// handlers then look the element up in the window list and do the window work.

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>

// The lists a path's first element counts in (the window list commands).
constexpr int64_t kScriptDocuments = 30065, kScriptImages = 30066, kScriptAds = 30068;

struct ScriptRequest {
    QString method;
    // The list the element counts in (0 for the application's path "/"), and the element,
    // counted from 0 (-1 for "/").
    int64_t list = 0;
    int64_t index = -1;
    // "/images/N/plots/P": P, else empty.
    QString plot;
    int value = 0;  // the first argument as a whole number; 0 without one
    // "export": the type, the file (empty, or an absolute path), and the options read.
    QString exportType;
    QString exportFile;
    int tiffFormat = 0;        // "tiffFormat": 1 "gray 8" ... 6 "gray 32 float"; 0 the writer's choice
    bool separatedSegment = false;
    bool combinedSegments = false;
    float speed = 1.0f;        // "speed", when above 0
    // Set when the request is answered without any window: the error's name and message.
    QString errorName;
    QString errorText;
    bool isError() const { return !errorName.isEmpty(); }
};

// Reads a request; `arguments` as the bus delivers them, an export's options already as a map.
ScriptRequest readScriptRequest(const QString& path, const QString& method, const QList<QVariant>& arguments);
// The error of a path that names no element of the list (or a plot that is not there):
// "-1728 No such image." ...
void setNoSuchObject(ScriptRequest* request, const char* what);
// What the list's elements are called in that message.
const char* scriptElementNoun(int64_t list);
// An object path element of a name: letters, digits and underscores only ("_" for none).
QString scriptPathElementOf(const QString& name);
// The file an export writes from, without its extension: the file given, else beside the data
// file (of an image or A/D window, or of the image a plot belongs to), else "qvrn output" in the
// desktop folder. A plot's is its image's followed by "." and the plot's name ("cells.plot raw1").
QString scriptExportBase(const QString& file, const QString& dataFile, const QString& desktop,
                         const QString& plotName = QString());
// The "tiffFormat" name of a stored form (1 "gray 8" ... 6 "gray 32 float"); empty for another.
QString scriptTiffFormatName(int code);
// The form a script's TIFF takes when it names none: RGB of the stored width ("color 8" for
// 8-bit, "color 16" for 16-bit pixels) for three channels in the RGB display, else 0 (every
// channel as stored, a page each).
int scriptTiffType(int pixelType, int channels, int dispMode);
