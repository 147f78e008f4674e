// Command records: the delivery rule and the default handling of windowT::doCommand.
#include <QList>
#include <QUrl>

#include "platform/gui/ApplicationNS.h"
#include "ui/ExcelControl.h"
#include "platform/gui/ImageNS.h"
#include "platform/gui/PasteboardNS.h"
#include "platform/gui/PrintInfoNS.h"
#include "platform/gui/WindowNS.h"
#include "core/appleScript.h"
#include "core/foundationExt.h"
#include "core/qvStatus.h"
#include "ui/messageT.h"
#include "ui/qvPasteboard.h"
#include "ui/wincNS.h"
#include "ui/windowList.h"
#include "ui/windowT.h"

namespace {
std::function<bool()>& frontLayoutPaster()
{
    static std::function<bool()> f;
    return f;
}

FrontLayoutReceiver& frontLayoutReceiver()
{
    static FrontLayoutReceiver f;
    return f;
}

int64_t send(windowT* w, int64_t code)
{
    messageT m;
    m.code = code;
    return w->doCommand(&m);
}
} // namespace

void setFrontLayoutPaster(std::function<bool()> paster) { frontLayoutPaster() = std::move(paster); }

void setFrontLayoutReceiver(FrontLayoutReceiver receiver) { frontLayoutReceiver() = std::move(receiver); }

bool appendItemsToFrontLayout(const QList<PasteboardWriterNS>& items, const QString& title)
{
    // Copied first: a receiver that opens the general layout window may replace itself.
    const FrontLayoutReceiver receiver = frontLayoutReceiver();
    return receiver ? receiver(items, title) : false;
}

// ---- delivery ------------------------------------------------------------------------------------
int64_t deliverMessage(windowT* w, messageT* msg) { return w ? w->doCommand(msg) : 270; }

int64_t deliverMessage(WindowNS* window, messageT* msg)
{
    if (!window)
        return 270;
    if (windowT* w = windowtOf(window))
        return w->doCommand(msg);
    if (WindowControllerNS* c = window->windowController())
        return controllerMessage(c, msg);
    return windowMessage(window, msg);
}

int64_t deliverMessage(WindowControllerNS* controller, messageT* msg)
{
    if (!controller)
        return 270;
    if (windowT* w = windowtOf(controller))
        return w->doCommand(msg);
    return controllerMessage(controller, msg);
}

int64_t sendCommand(windowT* w, int64_t code, int64_t value1, int64_t value2, int64_t* pointer)
{
    if (!w)
        return 270;
    messageT m;
    m.code = code;
    m.value1 = value1;
    m.value2 = value2;
    m.pointer = pointer;
    return w->doCommand(&m);
}

bool isCommandAvailable(windowT* w, int64_t code) { return sendCommand(w, code - 1) == 0; }

// ---- default handling ------------------------------------------------------------------------------
int64_t windowT::doCommand(messageT* msg)
{
    if (!msg)
        return 270;
    auto forward = [&]() -> int64_t {
        wincNS* c = controller();
        return c ? c->message(msg) : 270;
    };
    switch (msg->code) {
    case cmd::windowMoved:
    case cmd::windowResized:
        moveAttachedWindows(this);
        fitMainView();
        return forward();
    case 30009:
        return 0; // printing is always available
    case cmd::print: {
        // A content view without a print of its own prints itself as drawn, as any view can.
        QWidget* cv = contentView();
        if (cv && ApplicationNS::exists() && !NSApp()->sendAction("print:", cv, nullptr) &&
            !PrintInfoNS::runPrintPanelForView(cv))
            alertErrorCode(errorMessage("The window could not be printed."));
        return 0;
    }
    case 30017:
        return canCopyText() ? 0 : 270;
    case cmd::copyText: {
        if (!canCopyText())
            return forward();
        if (PasteboardSourceNS* src = textPasteboardSource()) {
            PasteboardWritersNS writers = src->pasteboardWriters();
            if (!writers.isEmpty()) {
                PasteboardNS::general().clearContents();
                PasteboardNS::general().writeObjects(writers);
            }
        }
        return 0;
    }
    case 30024:
        return send(this, 30017);
    case cmd::exportExcel: {
        const int64_t copied = send(this, cmd::copyText);
        ExcelControl excel;
        int64_t script = 0;
        if (copied == 0) {
            const QString body = QStringLiteral("make new workbook\n%1%2").arg(QString(), QStringLiteral("set view of active window to normal view\n"));
            script = RunAppleScript(QStringLiteral("tell application \"%1\"\n%2\rend tell").arg(excel.appName, body));
        }
        if (copied != 0)
            return copied;
        if (script != 0)
            return script;
        return excel.pasteToSheet(QString(), false);
    }
    case 30030:
        if (canExportImage())
            return 0;
        return send(this, 30017) == 0 ? 0 : 270;
    case cmd::copy: {
        PasteboardNS& pb = PasteboardNS::general();
        pb.clearContents();
        if (wincNS* c = controller()) {
            PasteboardWritersNS writers = c->pasteboardWriters();
            if (!writers.isEmpty()) {
                pb.writeObjects(writers);
                return 0;
            }
        }
        int64_t text = send(this, 30017);
        if (text == 0)
            text = send(this, cmd::copyText);
        int64_t thumb = send(this, cmd::copyThumbnailValidate);
        if (thumb == 0)
            thumb = send(this, cmd::copyThumbnail);
        return (text == 0 || thumb == 0) ? 0 : 270;
    }
    case cmd::copyThumbnail: {
        ImageNS img = makeImage(nullptr);
        if (img.isNull())
            return 270;
        // The TIFF of the image as a bitmap of 100 x 100 points.
        ImageNS thumb = ImageNS::fromImage(img.toImage(1.0), QSizeF(100, 100));
        PasteboardNS& pb = PasteboardNS::general();
        pb.clearContents();
        pb.declareTypes({pbNS::TIFF});
        pb.setData(thumb.tiffRepresentation(), pbNS::TIFF);
        return 0;
    }
    case cmd::copyThumbnailValidate:
        return canExportImage() ? 0 : 270;
    case 30042:
        if (send(this, 30030) == 0)
            return 0;
        return send(this, 30036) == 0 ? 0 : 1;
    case cmd::duplicate: {
        const int64_t c = send(this, cmd::copy);
        if (c != 0)
            return c;
        return send(this, cmd::paste);
    }
    case cmd::redraw:
        invalidate(nullptr);
        return 0;
    case cmd::collectVisibleControllers: {
        WindowNS* w = window();
        if (w && w->isVisibleNS()) {
            if (auto* list = reinterpret_cast<QList<WindowControllerNS*>*>(msg->value1))
                list->append(controller());
            return 0;
        }
        return forward();
    }
    case cmd::appendToFrontLayout: {
        if (send(this, cmd::copy) != 0)
            return 270;
        if (frontLayoutPaster())
            frontLayoutPaster()();
        return 0;
    }
    default:
        return forward();
    }
}

// ---- ExcelControl ------------------------------------------------------------------------------------
namespace {
double gExcelVersion = -1.0; // not asked yet
} // namespace

ExcelControl::ExcelControl() : appName(QStringLiteral("Microsoft Excel")), creator(('X' << 24) | ('C' << 16) | ('E' << 8) | 'L') {}
ExcelControl::~ExcelControl() = default;
int64_t ExcelControl::notSupported() { return 270; }
int64_t ExcelControl::paste() { return pasteToSheet(QString(), false); }
void ExcelControl::resetCachedVersion() { gExcelVersion = -1.0; }

QString ExcelControl::pasteCommand(double version, const QString& sheetLine, const QString& range, bool transpose)
{
    if (version >= 15.0) {
        if (!range.isEmpty())
            return QStringLiteral("%1paste worksheet active sheet destination range %2").arg(sheetLine, range);
        return QStringLiteral("%1paste worksheet active sheet").arg(sheetLine);
    }
    if (!range.isEmpty())
        return QStringLiteral("%1paste special range %2 %3").arg(sheetLine, range, transpose ? QStringLiteral("transpose true") : QString());
    return QStringLiteral("%1paste special on worksheet active sheet").arg(sheetLine);
}

int64_t ExcelControl::pasteToSheet(const QString& range, bool transpose)
{
    const QString tell = QStringLiteral("tell application \"%1\"\n%2\rend tell");
    if (gExcelVersion < 0) {
        std::optional<AppleScriptReply> reply;
        RunAppleScript(tell.arg(appName, QStringLiteral("properties")), &reply);
        // A version such as "16.78.3" is 16.78 (a whole-text conversion would fail on it and fall
        // back to the old paste commands).
        gExcelVersion = reply ? leadingNumber(reply->stringValue()) : 0.0;
    }
    QString sheetLine;
    if (!sheetName.isEmpty())
        sheetLine = QStringLiteral("select %1\n").arg(QStringLiteral("sheet \"%1\"").arg(sheetName));
    return RunAppleScript(tell.arg(appName, pasteCommand(gExcelVersion, sheetLine, range, transpose)));
}
