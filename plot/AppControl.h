// Drivers of outside applications, and the hand-over of numeric vectors to R
// through the raw data file "Rdat" in the temporary folder.
//
// Every R statement goes to the application "R" as a "cmd" command of a tell
// block through RunAppleScript. On Linux the handler for "R" (registered on
// first use unless another one is) runs the statements in one R process
// (r-base-core); without R installed it answers
// "R is not available on this system" (266).
#pragma once

#include "core/arrayT.h"

#include <QString>

#include <cstdint>

class AppControl {
public:
    QString appName;
    uint32_t creator = 0;

    explicit AppControl(const QString& name) : appName(name) {}
    virtual ~AppControl();
    // 270 in every class.
    virtual int64_t notSupported();
    // 270 here; the spreadsheet driver pastes the clipboard into a sheet.
    virtual int64_t pasteToSheet();
};

class Rscript : public AppControl {
public:
    Rscript();
    ~Rscript() override;
};

// Sends one statement to the application ("invisible(S)" when asked); the
// runner's status: 0, 256 (could not run) or 266 (R's error text stored).
int64_t sendRStatement(const AppControl& app, const QString& statement, bool invisible = false);
// The AppleScript source that carries one statement.
QString rStatementSource(const QString& appName, const QString& statement);
// Free text (a title, a window's title, a typed name) as a name R takes for a variable: the
// text made an identifier (makeIdentifierNS), where every character R does not take in a name
// (anything but a letter, a digit 0-9 and "_") parts the pieces as a separator does. Empty when
// the text holds none of those.
QString rVariableName(const QString& text);

// The raw data file: "Rdat" in the temporary folder when that folder is this
// user's alone, else in the folder "qorvane-<uid>" (mode 0700) made inside it;
// empty when no such folder can be had (exportPlotToR then answers 266).
QString rDataFilePath();

// Writes the elements raw (native byte order, no header) to the file at
// `path`, truncating it. 0, or 256 when the file cannot be written.
template <class T>
int64_t writeRawArrayFile(const arrayT<T>& values, const QString& path);

// Hands `count` values to R as the vector `name`: opens the data file in R,
// writes it, reads it with readBin and closes the connection. `invisible`
// reads it quietly, as invisible(name <- readBin(...)).
int64_t exportPlotToR(AppControl& app, const QString& name, const double* values, int64_t count, bool invisible);
int64_t exportPlotToR(AppControl& app, const QString& name, const int64_t* values, int64_t count, bool invisible);
int64_t exportPlotToR(AppControl& app, const QString& name, const int32_t* values, int64_t count, bool invisible);
int64_t exportPlotToR(AppControl& app, const QString& name, const unsigned char* values, int64_t count,
                      bool invisible);

// Registers the R-process handler for "R" unless a handler is already there.
void ensureRHandler();
// True when an R executable was found on this system.
bool rIsAvailable();

extern template int64_t writeRawArrayFile<double>(const arrayT<double>&, const QString&);
extern template int64_t writeRawArrayFile<long>(const arrayT<long>&, const QString&);
extern template int64_t writeRawArrayFile<int32_t>(const arrayT<int32_t>&, const QString&);
extern template int64_t writeRawArrayFile<unsigned char>(const arrayT<unsigned char>&, const QString&);
