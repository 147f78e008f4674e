#include "scripting/igorBridge.h"

#include "core/appleScript.h"
#include "scripting/igorText.h"

#include <algorithm>
#include <optional>
#include <string>

namespace {
bool isLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
}  // namespace

statusT igorLegalizeName(char* text, size_t capacity) {
  if (!text || capacity == 0) return 0;
  const size_t n = strnlen(text, capacity);
  std::string work(text, n < capacity ? n : capacity - 1);
  const std::string before(text, n);
  // Every character outside letters and digits counts as replaced, an underscore too ("wave_1"
  // answers 256): callers take the answer as "not a plain alphanumeric name", not as "the bytes
  // differ".
  bool replaced = false;
  if (work.empty()) work.assign(1, 'a');
  for (char& c : work)
    if (!isLetter((unsigned char)c) && !isDigit((unsigned char)c)) {
      c = '_';
      replaced = true;
    }
  if (!isLetter((unsigned char)work[0])) work.insert(work.begin(), 'a');
  if (work.size() >= 32) work.resize(31);
  if (work.size() >= capacity) work.resize(capacity - 1);
  std::memcpy(text, work.data(), work.size());
  text[work.size()] = '\0';
  return (replaced || work != before) ? kErrGeneral : 0;
}

bool IgorWaveName::changed() {
  // A copy of at most 999 characters is made legal; the hook is not run again for the result.
  const char* t = text();
  const size_t full = std::strlen(t);
  char work[1001] = {};
  std::memcpy(work, t, full < 999 ? full : 999);
  igorLegalizeName(work, sizeof work);
  // Only an altered text is stored again: an underscore makes the status 256 but alters nothing.
  if (full <= 999 && std::strcmp(work, t) == 0) return false;
  clear();
  appendStr(work, int64_t(std::strlen(work)), true);
  return true;
}

QString igorLegalNameWithSuffix(const QString& base, const QString& suffix) {
  constexpr qsizetype kIgorNameLimit = 31;
  const IgorWaveName legal("%s", base.toUtf8().constData());
  // An empty base still gives a name that starts with a letter.
  const QString stem = legal.isEmpty() ? QStringLiteral("a") : QString::fromUtf8(legal.text());
  return stem.left(std::max<qsizetype>(1, kIgorNameLimit - suffix.size())) + suffix;
}

QString igorQuoted(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar ch : text) {
    if (ch == QLatin1Char('"') || ch == QLatin1Char('\\')) out += QLatin1Char('\\');
    out += ch;
  }
  return out;
}

QString appleScriptQuoted(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    if (c == QLatin1Char('\\') || c == QLatin1Char('"')) out += QLatin1Char('\\');
    out += c;
  }
  return out;
}

namespace {

// The first text found scanning the items from the last to the first; an item that holds items
// is scanned the same way. Empty when no item gives text.
QString lastTextOf(const AppleScriptReply& list) {
  for (qsizetype i = list.numberOfItems(); i >= 1; --i) {
    const AppleScriptReply& item = list.itemAt(i);
    const QString text = item.isList() ? lastTextOf(item) : item.stringValue();
    if (!text.isEmpty()) return text;
  }
  return QString("");
}

}  // namespace

// Igor Pro answers a query either as a text or as a list whose last texts hold what "fprintf 0"
// printed; "No Error" alone means the command succeeded and printed nothing.
QString igorReplyText(const AppleScriptReply& result) {
  QString text = result.isList() ? lastTextOf(result) : result.stringValue();
  if (text == QLatin1String("No Error")) text = QString("");
  return text;
}

statusT igorNotFoundError() { return errorMessage("Igor Pro is not found in this computer."); }

statusT igorDoScript(const QString& command, QString* reply, double timeoutSeconds) {
  if (!hasAppleScriptHandler(QStringLiteral("Igor Pro"))) {
    if (!reply) return igorTextCommand(command);
    reply->clear();
    return igorNotFoundError();
  }
  // The command is quoted for the script: a quote inside an Igor command must not end the
  // AppleScript string and run what follows as script.
  QString body = sprintfNS("Do Script \"%@\"", appleScriptQuoted(command));
  if (timeoutSeconds > 0) body = sprintfNS("with timeout of %f seconds\r%@\rend timeout", timeoutSeconds, body);
  const QString script = sprintfNS("tell application \"%@\"\n%@\rend tell", QStringLiteral("Igor Pro"), body);
  std::optional<AppleScriptReply> result;
  const statusT status = RunAppleScript(script, reply ? &result : nullptr);
  if (reply) *reply = result ? igorReplyText(*result) : QString("");
  return status;
}

statusT igorAppendPictureToLayout(const char* pictureName, const QByteArray& pdf, bool placeInLayout,
                                  const char* layoutName, const rectT<double>* rect) {
  if (pdf.isEmpty()) return kErrGeneral;
  const IgorWaveName name("%s", pictureName ? pictureName : "");
  const QString picture = QString::fromUtf8(name.text());
  const QString file = igorTextPicture(picture, pdf);
  statusT status = igorDoScript(sprintfNS("LoadPICT /Q/O \"%@\", %@", file, picture));
  if (status != 0 || !placeInLayout) return status;
  QString place;
  if (rect) {
    place = sprintfNS("(%ld,%ld,%ld,%ld)", long(rect->minX()), long(rect->minY()), long(rect->maxX()),
                      long(rect->maxY()));
  }
  if (layoutName) {
    // The name given is the layout's title as it is, quoted; its window name the legal form of it.
    const QString title = *layoutName ? QString::fromUtf8(layoutName) : QStringLiteral("layout_a");
    const QString layout = QString::fromUtf8(IgorWaveName("%@", title).text());
    return igorDoScript(
        sprintfNS("Layout /C=1 %@%@/O=8/F=0 as \"%@\";DoWindow/C %@", picture, place, igorQuoted(title), layout));
  }
  // The file is read by an Igor Pro that may hold no layout, where AppendToLayout would stop the
  // file: a new layout takes the picture, as Igor Pro's answer to that case would.
  return igorDoScript(sprintfNS("Layout /C=1 %@%@/O=8/F=0", picture, place));
}
