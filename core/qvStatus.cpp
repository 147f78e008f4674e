#include "core/qvStatus.h"

#include "core/appleScript.h"
#include "platform/dispatch/qvDispatch.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <mutex>
#include <optional>

namespace {

// The current error. Created on first use; one lock guards text and error together so that a
// reader never sees the text of one error with the platform error of another.
struct ErrorStore {
  std::mutex lock;
  QString text;                        // ErrMessageNS
  std::optional<PlatformError> error;  // ErrMessageNSError
};

// A copy that shares no data with the original, so that no string buffer is ever shared between
// the thread that stored an error and the threads that read it.
QString deepCopy(const QString& s) { return s.isNull() ? QString() : QString(s.constData(), s.size()); }

PlatformError deepCopy(const PlatformError& e) {
  return PlatformError{e.code, deepCopy(e.domain), deepCopy(e.localizedDescription)};
}

ErrorStore& store() {
  static ErrorStore* s = new ErrorStore;  // never destroyed: workers may still report at exit
  return *s;
}

struct Handlers {
  std::mutex lock;
  AlertHandler alert;
  std::function<void()> beep;
  std::function<void(const QString&)> manualPage;
  QString resources;
};

Handlers& handlers() {
  static Handlers* h = new Handlers;
  return *h;
}

}  // namespace

QString errorMessageStore(const QString* text, const PlatformError* error) {
  ErrorStore& s = store();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!text && !error) {
    if (!s.text.isEmpty()) return deepCopy(s.text);
    if (s.error && !s.error->localizedDescription.isEmpty()) return deepCopy(s.error->localizedDescription);
    return QString("");
  }
  s.text = text ? deepCopy(*text) : QString();
  if (error) s.error = deepCopy(*error);
  else s.error.reset();
  return QString("");
}

QString currentErrorText() { return errorMessageStore(nullptr, nullptr); }

statusT errorMessageText(const QString& text) {
  // A null text still counts as given: the store is replaced by the empty text.
  const QString t = text.isNull() ? QString("") : text;
  errorMessageStore(&t, nullptr);
  return kErrMessage;
}

statusT errorMessage(const PlatformError* error) {
  const QString empty("");
  if (!error) {
    errorMessageStore(&empty, nullptr);
    return kNoErr;
  }
  errorMessageStore(&empty, error);
  return kErrMessage;
}

int errorMessageForCode(statusT code) {
  switch (code) {
    case 0:
    case -128:
    case kErrNotHandled:
    case kErrCancel:
      return kSeveritySilent;
    case kErrBeep:
      systemBeep();
      return kSeveritySilent;
    case kErrMessage:
      return kSeverityError;
    case -108:
    case -151:
      errorMessageText("Memory shortage.");
      return kSeverityError;
    case -97:
      errorMessageText("Port is in use!");
      return kSeverityCritical;
    case -49:
      errorMessageText("File already open for writing.");
      return kSeverityCritical;
    case -47:
      errorMessageText("File is busy (used by other application)!");
      return kSeverityCritical;
    case -46:
    case -44:
      errorMessageText("Volume is locked!");
      return kSeverityCritical;
    case -45:
      errorMessageText("File is locked!");
      return kSeverityCritical;
    case -39:
      errorMessageText("File end reached (file does not hold the data).");
      return kSeverityCritical;
    case -34:
    case kErrDiskFull:
      errorMessageText("Disk space full!");
      return kSeverityCritical;
    case -24:
      errorMessageText("File close error!");
      return kSeverityCritical;
    case -23:
      errorMessageText("File open error!");
      return kSeverityCritical;
    case -20:
      errorMessageText("File write error!");
      return kSeverityCritical;
    case -19:
      errorMessageText("File read error!");
      return kSeverityCritical;
    case -5000:
      errorMessageText("Access was denied.");
      return kSeverityCritical;
    case -5025:
      errorMessageText("A folder exists with that name.");
      return kSeverityCritical;
    case kErrGeneral:
      errorMessageText("An error occured. (type: general error)");
      return kSeverityCritical;
    case kErrFileIO:
      errorMessageText("File I/O error");
      return kSeverityCritical;
    case kErrTimeout:
      errorMessageText("Time out!");
      return kSeverityCritical;
    case kErrNotSupported:
      errorMessageText("This feature is not supported!");
      return kSeverityCritical;
    default:
      // The hexadecimal part shows the low 32 bits, so -43 reads FFFFFFD5.
      errorMessage("Error occured (code: %ld, 0x%X)", (long)code, (unsigned)(uint32_t)code);
      return kSeverityError;
  }
}

statusT alertErrorCode(statusT code) {
  const int severity = errorMessageForCode(code);
  if (severity < kSeverityNote || severity > kSeverityCritical) return kNoErr;
  const QString text = currentErrorText();
  // The stored text is the message itself, never a format: a "%" in a file name shows as it is.
  const AlertStyle style = severity == kSeverityCritical ? AlertStyle::critical : AlertStyle::informational;
  runAlert(style, QString(), false, text);
  return kNoErr;
}

void setAlertHandler(AlertHandler handler) {
  Handlers& h = handlers();
  std::lock_guard<std::mutex> guard(h.lock);
  h.alert = std::move(handler);
}

void setBeepHandler(std::function<void()> handler) {
  Handlers& h = handlers();
  std::lock_guard<std::mutex> guard(h.lock);
  h.beep = std::move(handler);
}

void systemBeep() {
  std::function<void()> beep;
  {
    Handlers& h = handlers();
    std::lock_guard<std::mutex> guard(h.lock);
    beep = h.beep;
  }
  if (!beep) return;
  qvRunOnMainOrPost(beep);
}

statusT runAlert(AlertStyle style, const QString& helpAnchor, bool withCancel, const QString& text) {
  AlertHandler handler;
  {
    Handlers& h = handlers();
    std::lock_guard<std::mutex> guard(h.lock);
    handler = h.alert;
  }
  const char* kind = style == AlertStyle::critical ? "critical" : style == AlertStyle::warning ? "warning" : "alert";
  if (!handler) {
    // Nobody to ask: the text goes to standard error and the default button answers.
    const QByteArray t = text.toUtf8();
    std::fprintf(stderr, "Qorvane %s: %s\n", kind, t.constData());
    std::fflush(stderr);
    return kNoErr;
  }
  AlertRequest request;
  request.style = style;
  request.text = text.isNull() ? QString("") : text;
  request.helpAnchor = helpAnchor;
  request.withCancel = withCancel;
  bool cancelled = false;
  // Alerts belong to the main thread; a worker waits here until the user has answered.
  qvRunOnMainSync([&] {
    systemBeep();
    cancelled = handler(request);
  });
  return withCancel && cancelled ? kErrCancel : kNoErr;
}

void setResourcesFolder(const QString& path) {
  Handlers& h = handlers();
  std::lock_guard<std::mutex> guard(h.lock);
  h.resources = path;
}

QString resourcesFolder() {
  {
    Handlers& h = handlers();
    std::lock_guard<std::mutex> guard(h.lock);
    if (!h.resources.isEmpty()) return h.resources;
  }
  if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
  return QDir::currentPath();
}

void setManualPageHandler(std::function<void(const QString& path)> handler) {
  Handlers& h = handlers();
  std::lock_guard<std::mutex> guard(h.lock);
  h.manualPage = std::move(handler);
}

bool AlertHelpNS::alertShowHelp() const {
  if (helpURL.isEmpty()) return true;
  // The anchor's fragment stays in the path, as the browser expects for a file URL.
  const QString path = QDir(resourcesFolder()).filePath(sprintfNS("Qorvane manual/%@", helpURL));
  std::function<void(const QString&)> open;
  {
    Handlers& h = handlers();
    std::lock_guard<std::mutex> guard(h.lock);
    open = h.manualPage;
  }
  if (open) {
    open(path);
  } else {
    RunAppleScript(sprintfNS("tell application \"Safari\" to tell (make new document) to set URL to \"file:%@\"", path),
                   nullptr);
  }
  return true;
}
