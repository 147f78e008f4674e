#include "igorBridge.h"

#include "appleScript.h"

#include <optional>
#include <string>

namespace {
bool isLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
}  // namespace

bool IgorWaveName::changed() {
  const char* t = text();
  const size_t full = std::strlen(t);
  std::string work(t, full < 999 ? full : 999);
  const std::string before = work;
  if (work.empty()) work.assign(1, 'a');
  for (char& c : work)
    if (!isLetter((unsigned char)c) && !isDigit((unsigned char)c)) c = '_';
  if (!isLetter((unsigned char)work[0])) work.insert(work.begin(), 'a');
  if (work.size() >= 32) work.resize(31);
  if (work == before && full <= 999) return false;
  clear();
  appendStr(work.data(), int64_t(work.size()), true);
  return true;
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

statusT igorDoScript(const QString& command, QString* reply, double timeoutSeconds) {
  // The command is quoted for the script: a quote inside an Igor command must not end the
  // AppleScript string and run what follows as script.
  QString body = sprintfNS("Do Script \"%@\"", appleScriptQuoted(command));
  if (timeoutSeconds > 0) body = sprintfNS("with timeout of %f seconds\r%@\rend timeout", timeoutSeconds, body);
  const QString script = sprintfNS("tell application \"%@\"\n%@\rend tell", QStringLiteral("Igor Pro"), body);
  std::optional<AppleScriptReply> result;
  const statusT status = RunAppleScript(script, reply ? &result : nullptr);
  if (reply) *reply = result ? result->stringValue() : QString("");
  return status;
}
