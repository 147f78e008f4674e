#pragma once
// Status codes, the program-wide text of the current error, and the modal alerts.
//
// Every operation that can fail returns a status code (signed 64-bit): 0 is success, negative
// values are operating-system (Mac OS) error numbers passed through unchanged, and the program's
// own codes lie in 256-274. A function with something particular to say stores the text with
// errorMessage and returns 266; the code that talks to the user hands the code it finally holds
// to alertErrorCode.
//
// Alerts are shown by a handler that the window layer installs (setAlertHandler); it runs on the
// main thread, and a worker thread that raises an alert waits until it is answered. Without a
// handler (command line, tests) the text goes to standard error and the alert answers as if the
// user had pressed the default button.

#include "core/sprintfNS.h"

#include <QString>

#include <cstdint>
#include <functional>

using statusT = int64_t;

// ---- The program's own codes -------------------------------------------------------------------
constexpr statusT kNoErr = 0;
constexpr statusT kErrGeneral = 256;        // general failure; also: the file reference is empty
constexpr statusT kErrCancel = 257;         // cancelled by the user or by Command-period; never reported
constexpr statusT kErrFileIO = 260;         // short read or file I/O error
constexpr statusT kErrBeep = 261;           // beep only
constexpr statusT kErrDiskFull = 263;       // disk full or short write
constexpr statusT kErrMessage = 266;        // failure whose text is already stored by errorMessage
constexpr statusT kErrTimeout = 268;        // time-out
constexpr statusT kErrNotSupported = 270;   // not supported; also: input ran out
constexpr statusT kErrNothingChanged = 274; // nothing changed
constexpr statusT kErrNoMemory = -108;      // out of memory (memFullErr)
constexpr statusT kErrNotHandled = -9874;   // a menu command or command record nobody took; never reported

// ---- Mac OS error numbers -----------------------------------------------------------------------
// The file-manager numbers (noErr, fnfErr, dskFulErr, ...) come from the file layer, which maps
// errno to them; the others the program meets are named here.
#if __has_include("macErrors.h")
#include "platform/files/macErrors.h"
#endif
constexpr statusT kErrReadErr = -19;         // readErr
constexpr statusT kErrWriteErr = -20;        // writErr
constexpr statusT kErrOpenErr = -23;         // openErr
constexpr statusT kErrCloseErr = -24;        // closErr
constexpr statusT kErrPortInUse = -97;       // portInUse
constexpr statusT kErrUserCanceled = -128;   // userCanceledErr
constexpr statusT kErrTempMemory = -151;     // out of temporary memory
constexpr statusT kErrPropertyNotSupported = -4979;  // a data browser property nobody answers
constexpr statusT kErrAccessDenied = -5000;  // afpAccessDenied
constexpr statusT kErrObjectType = -5025;    // afpObjectTypeErr: a folder exists with that name

// ---- The current error ------------------------------------------------------------------------

// A platform error: what a failed file-manager operation reports.
struct PlatformError {
  statusT code = 0;
  QString domain;
  QString localizedDescription;
};

// The store itself. With both arguments null it reads: the stored text when it is not empty,
// else the stored error's localized description, else the empty string. With either argument
// given it replaces both values (a null argument stores none) and returns the empty string.
// Any thread; one lock makes each read and write whole.
QString errorMessageStore(const QString* text = nullptr, const PlatformError* error = nullptr);

// Reading the current error text (errorMessageStore with no arguments).
QString currentErrorText();

// Stores a text taken as it is (never used as a format) and returns 266.
statusT errorMessageText(const QString& text);

// Stores the empty text and a copy of the error and returns 266; a null error clears the stored
// text and error and returns 0.
statusT errorMessage(const PlatformError* error);
inline statusT errorMessage(const PlatformError& error) { return errorMessage(&error); }

// Formats the text printf-style ("%@" for strings), stores it and returns 266: `return errorMessage(...)`.
template <class... A>
statusT errorMessage(const char* format, const A&... args) {
  return errorMessageText(sprintfNS(format, args...));
}

// Severities of errorMessageForCode.
enum : int { kSeveritySilent = 0, kSeverityNote = 1, kSeverityError = 2, kSeverityCritical = 3 };

// Stores the message for the code (for codes that have one) and returns its severity.
// 261 sounds the system beep once.
int errorMessageForCode(statusT code);

// Shows the message of a status code (nothing for 0, 257, -128, -9874; only a beep for 261).
// Returns 0.
statusT alertErrorCode(statusT code);

// ---- Alerts ------------------------------------------------------------------------------------

enum class AlertStyle { critical, informational, warning };

struct AlertRequest {
  AlertStyle style = AlertStyle::informational;
  QString text;        // the message, shown as it is
  QString helpAnchor;  // empty: no help button; else a manual page with an optional "#fragment"
  bool withCancel = false;  // buttons "Ok" and "Cancel" in this order; else the single default button
};

// Shows the alert modally on the main thread and answers true when the second button ("Cancel")
// ended it. When the help button is pressed the handler calls AlertHelpNS(anchor).alertShowHelp().
using AlertHandler = std::function<bool(const AlertRequest&)>;
void setAlertHandler(AlertHandler handler);  // an empty handler restores the standard-error fallback

// The system beep; without a handler nothing sounds.
void setBeepHandler(std::function<void()> handler);
void systemBeep();

// Runs one alert: on the main thread, directly when called there, else the caller waits until it
// is answered. Beeps, then shows the text. Returns 257 when withCancel was set and "Cancel" ended it,
// else 0.
statusT runAlert(AlertStyle style, const QString& helpAnchor, bool withCancel, const QString& text);

// The four alerts of the program. `withCancel` non-zero adds "Cancel" (answer 257).
template <class... A>
statusT alertCritical(const QString& helpAnchor, int withCancel, const char* format, const A&... args) {
  return runAlert(AlertStyle::critical, helpAnchor, withCancel != 0, sprintfNS(format, args...));
}
template <class... A>
statusT alertError(const QString& helpAnchor, int withCancel, const char* format, const A&... args) {
  return runAlert(AlertStyle::informational, helpAnchor, withCancel != 0, sprintfNS(format, args...));
}
template <class... A>
statusT alertNote(const QString& helpAnchor, int withCancel, const char* format, const A&... args) {
  return runAlert(AlertStyle::informational, helpAnchor, withCancel != 0, sprintfNS(format, args...));
}
template <class... A>
statusT alertWarning(const QString& helpAnchor, int withCancel, const char* format, const A&... args) {
  return runAlert(AlertStyle::warning, helpAnchor, withCancel != 0, sprintfNS(format, args...));
}

// ---- Help pages of the manual -----------------------------------------------------------------

// The application's resource folder; the manual lives in its sub-folder "Qorvane manual".
// Defaults to the folder of the program; the application shell sets it at start-up.
void setResourcesFolder(const QString& path);
QString resourcesFolder();

// Opens a manual page given the path of the page file (with its "#fragment", if any).
// Without a handler the page is sent to Safari through RunAppleScript, which reaches a "Safari"
// handler when one is registered.
void setManualPageHandler(std::function<void(const QString& path)> handler);

// Delegate of an alert with a help button.
class AlertHelpNS {
 public:
  explicit AlertHelpNS(const QString& anchor) : helpURL(anchor) {}
  // Opens the page of the anchor (when not empty) and answers true.
  bool alertShowHelp() const;

  QString helpURL;
};
