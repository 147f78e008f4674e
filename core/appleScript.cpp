#include "core/appleScript.h"

#include <QMap>
#include <QRegularExpression>
#include <QtGlobal>

#include <mutex>

AppleScriptReply AppleScriptReply::text(const QString& s) {
  AppleScriptReply r;
  r.text_ = s;
  return r;
}

AppleScriptReply AppleScriptReply::list(const QList<AppleScriptReply>& items) {
  AppleScriptReply r;
  r.items_ = items;
  r.isList_ = true;
  return r;
}

namespace {

struct Registry {
  std::mutex lock;
  QMap<QString, AppleScriptHandler> handlers;  // by lower-case application name
};

Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

AppleScriptHandler handlerFor(const QString& application) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  return r.handlers.value(application.toLower());
}

// The text of a result by the runner's rule: a text answers its string value; a list answers,
// for each of its items that is itself a list, that item's non-empty texts joined by "; ", with
// nothing between the contributions of two items.
QString replyText(const AppleScriptReply& result) {
  const qsizetype n = result.numberOfItems();
  if (n == 0) return result.stringValue();
  if (n < 0) return QString("");
  QString text("");
  for (qsizetype i = 1; i <= n; ++i) {
    const AppleScriptReply& item = result.itemAt(i);
    if (!item.isList()) continue;
    for (qsizetype j = 1; j <= item.numberOfItems(); ++j) {
      const QString s = item.itemAt(j).stringValue();
      if (s.isEmpty()) continue;
      text += j == 1 ? s : QString("; ") + s;
    }
  }
  return text;
}

}  // namespace

void registerAppleScriptHandler(const QString& application, AppleScriptHandler handler) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  if (handler) r.handlers.insert(application.toLower(), std::move(handler));
  else r.handlers.remove(application.toLower());
}

bool hasAppleScriptHandler(const QString& application) { return bool(handlerFor(application)); }

QString appleScriptTarget(const QString& source) {
  static const QRegularExpression tell(QStringLiteral("\\btell\\s+application\\s+\"([^\"]*)\""),
                                       QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = tell.match(source);
  return m.hasMatch() ? m.captured(1) : QString("");
}

statusT RunAppleScript(const QString& source, std::optional<AppleScriptReply>* reply) {
  std::optional<AppleScriptReply> result;
  const QString target = appleScriptTarget(source);
  if (!target.isEmpty()) {
    if (AppleScriptHandler handler = handlerFor(target)) {
      result = handler(source);
    } else {
      // No bridge to that application on this system: the script answers the reason, as a
      // script that reports its own failure does.
      result = AppleScriptReply::text(sprintfNS("%@ is not available on this system", target));
    }
  }
  if (reply) *reply = result;
  if (!result) {
    if (!reply) qWarning("%s", sprintfNS("error in RunAppleScriptError: %@; no desc was returned.", source).toUtf8().constData());
    return kErrGeneral;
  }
  const QString text = replyText(*result);
  if (text.isEmpty() || text == QLatin1String("No Error")) return kNoErr;
  if (!reply) qWarning("%s", sprintfNS("error in RunAppleScriptError:%@ -> [%@]", source, text).toUtf8().constData());
  return errorMessageText(text);
}

statusT openManualPage(const QString& anchor) {
  if (anchor.isEmpty()) return kErrGeneral;
  const QString path = resourcesFolder() + QStringLiteral("/Qorvane manual/") + anchor;
  return RunAppleScript(
      QStringLiteral("tell application \"Safari\" to tell (make new document) to set URL to \"file:%1\"").arg(path));
}
