#pragma once
// The bridge to Igor Pro: commands for Igor Pro, and wave names made legal for Igor Pro.
//
// Igor Pro has no Linux version: commands go into the current Igor Text hand-over
// (scripting/igorText.h) and answer 0; what needs Igor Pro to answer back gives 266 with
// "Igor Pro is not found in this computer.". When a handler for "Igor Pro" is registered with
// the script runner (an Igor Pro reachable some other way), commands go to it as "Do Script"
// commands instead.

#include "core/cstring.h"
#include "core/geometry.h"
#include "core/qvStatus.h"

#include <QByteArray>
#include <QString>

#include <cstring>

// Makes a NUL-terminated text a legal Igor Pro wave name in place: an empty text becomes "a",
// every byte other than a letter or digit becomes "_", a name not starting with a letter gets
// "a" in front, and a name of 32 bytes or more is cut to 31. `capacity` is the buffer's size in
// bytes (the text may grow by one byte; it never runs past the buffer). 256 when anything
// changed, else 0.
statusT igorLegalizeName(char* text, size_t capacity);

// A cstring whose text is always a legal Igor Pro wave name: after every append, the text is
// cleaned (an empty text becomes "a", every byte other than a letter or digit becomes "_", a name
// not starting with a letter gets "a" in front, and a name of 32 bytes or more is cut to 31).
class IgorWaveName : public cstring {
 public:
  static constexpr size_t kFormatLimit = 2000;  // formatted names are cut to 1999 bytes

  template <class... A>
  explicit IgorWaveName(const char* format, const A&... args) : cstring() {
    // The object is already an IgorWaveName here, so the append below runs its own hook.
    char work[kFormatLimit];
    const long long n = format ? qvfmt::formatToBuffer(work, sizeof work, format, args...) : 0;
    if (n > 0) appendStr(work, n, false);
  }

  // Cleans the text; answers whether anything changed.
  bool changed() override;
};

// The legal Igor Pro name of `base` (IgorWaveName) with `suffix` after it, the base cut so that
// the name stays within 31 characters and keeps its whole suffix, which tells it apart from its
// siblings; `suffix` is taken to be legal already. A short legal name comes back unchanged.
QString igorLegalNameWithSuffix(const QString& base, const QString& suffix = QString());

// A text as it goes between double quotes in an Igor Pro command (a title, a text box): its
// double quotes and backslashes escaped, so that Igor reads it back as given and the quoted
// string cannot end early.
QString igorQuoted(const QString& text);

// Sends a command to Igor Pro. `reply`, when given, receives Igor Pro's answer (the empty string
// when there is none). A timeout of 0 or less means none. Returns 0, 256 when the script could not
// run, or 266 with the error text stored. Into a hand-over: 0 without a reply; with one, 266
// "Igor Pro is not found in this computer." (nothing can answer).
statusT igorDoScript(const QString& command, QString* reply = nullptr, double timeoutSeconds = 0);

// Formats a command and sends it to Igor Pro with no reply and no timeout.
template <class... A>
statusT igorDoScriptf(const char* format, const A&... args) {
  return igorDoScript(sprintfNS(format, args...), nullptr, 0);
}

// The text of a command as an AppleScript string literal body: backslashes and double quotes escaped.
QString appleScriptQuoted(const QString& text);

class AppleScriptReply;
// The reply text of a script's result: a text as it is; a list's last text, scanned from its end
// (also inside items that are lists); "No Error" counts as no reply.
QString igorReplyText(const AppleScriptReply& result);

// Stores "Igor Pro is not found in this computer." as the current error: 266.
statusT igorNotFoundError();

// A picture (PDF bytes) loaded into Igor Pro as `pictureName` and, with `placeInLayout`, placed
// in the layout named `layoutName` (a new "layout_a" for an empty name; a new layout when null)
// at the rectangle (normalised, cut to whole points; none for null). The picture travels with
// the hand-over as a PDF file beside it. 0; 256 for an empty picture.
statusT igorAppendPictureToLayout(const char* pictureName, const QByteArray& pdf, bool placeInLayout,
                                  const char* layoutName, const rectT<double>* rect);
