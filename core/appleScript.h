#pragma once
// The one road by which the program drives other applications.
//
// Callers compose AppleScript source text as they would on the Mac ("tell application \"Igor Pro\"
// ..."). There is no AppleScript interpreter on Linux: the script goes to the handler registered
// for the application its first tell block names, which carries out the commands it understands
// and answers the script's result. An application without a handler answers
// "<name> is not available on this system".
//
// The status contract: a script that returns no text, or "No Error", has succeeded (0); any other
// text is an error message, stored as the current error text (266); a script that cannot run
// at all gives 256.

#include "core/qvStatus.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The result of a script (stand-in of the platform's event descriptor): a text or a list of results.
class AppleScriptReply {
 public:
  AppleScriptReply() = default;
  static AppleScriptReply text(const QString& s);
  static AppleScriptReply list(const QList<AppleScriptReply>& items);

  // The text of the result; a list answers the empty string.
  QString stringValue() const { return isList_ ? QString("") : (text_.isNull() ? QString("") : text_); }
  // Number of items of a list; 0 for a text.
  qsizetype numberOfItems() const { return isList_ ? items_.size() : 0; }
  bool isList() const { return isList_; }
  // Item at a 1-based index, as the platform counts them.
  const AppleScriptReply& itemAt(qsizetype index1) const { return items_.at(index1 - 1); }

 private:
  QString text_;
  QList<AppleScriptReply> items_;
  bool isList_ = false;
};

// A handler runs one script aimed at its application, synchronously. It answers the result, or
// nothing when the script could not be compiled or run.
using AppleScriptHandler = std::function<std::optional<AppleScriptReply>(const QString& source)>;

// Registers (or, with an empty handler, removes) the handler for an application name; names are
// compared ignoring case. Any thread.
void registerAppleScriptHandler(const QString& application, AppleScriptHandler handler);
bool hasAppleScriptHandler(const QString& application);

// Opens a page of the program's manual ("Qorvane manual/" + anchor in the resources folder, e.g.
// "imaging.html#fullFrame") in a new browser document: 0, 256 for an empty anchor, else the
// script's failure.
statusT openManualPage(const QString& anchor);

// The application named by the script's first "tell application \"...\"" (empty when none).
QString appleScriptTarget(const QString& source);

// Runs the script on the calling thread. `reply`, when given, receives the result in every case
// (empty when the script failed) and nothing is logged; without it, failures are logged.
// Returns 0, 256 (could not run) or 266 (the script answered an error text, now the current error).
statusT RunAppleScript(const QString& source, std::optional<AppleScriptReply>* reply = nullptr);
