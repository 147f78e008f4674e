#include "ui/wincNS.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QTime>

#include <cmath>
#include <string_view>

#include "platform/gui/ApplicationNS.h"
#include "platform/gui/ControlActionNS.h"
#include "platform/gui/GeometryNS.h"
#include "ui/MyTextEditWindow.h"
#include "ui/SlideTextEditNS.h"
#include "platform/gui/ViewNS.h"
#include "core/cstring.h"
#include "platform/dispatch/qvDispatch.h"
#include "ui/menuT.h"
#include "ui/messageT.h"
#include "platform/dispatch/qvAppFlags.h"
#include "ui/windowList.h"
#include "ui/windowT.h"

namespace {
std::function<void(const QString&)>& logAppender()
{
    static std::function<void(const QString&)> f;
    return f;
}

// The standard actions and their records: (action, code, validation code).
struct ActionRecord {
    std::string_view action;
    int64_t code;
    int64_t validation;
};
constexpr ActionRecord kActionRecords[] = {
    {"save:", 30006, 30005},          {"saveAs:", 30008, 30007},
    {"print:", 30010, 30009},         {"cut:", 30029, 30028},
    {"copy:", 30031, 30030},          {"copyThumbnail:", 30032, 30033},
    {"copySpecial:", 30035, 30034},   {"paste:", 30037, 30036},
    {"pasteSpecialDialog:", 30039, 30038}, {"pasteSpecial:", 30041, 30040},
    {"duplicate:", 30043, 30042},     {"clear:", 30045, 30044},
    {"selectAll:", 30047, 30046},     {"duplicateInstance:", 30056, 30055},
    {"pictFormat:", 30058, 30057},    {"memoFormat:", 30062, 30061},
};

const ActionRecord* recordFor(std::string_view a)
{
    for (const auto& r : kActionRecords)
        if (r.action == a)
            return &r;
    return nullptr;
}

constexpr std::string_view kOwnActions[] = {
    "action:", "help:", "actionMenu:", "closeWindow:", "log:", "deleteBackward:",
    "appendToFrontLayout:", "undo:", "redo:",
};
} // namespace

void setLogAppender(std::function<void(const QString& text)> appender) { logAppender() = std::move(appender); }

void appendToLog(const QString& text)
{
    // The Log is a window: written on the main thread, in the order the lines came.
    qvRunOnMainOrPost([text] {
        if (logAppender())
            logAppender()(text);
    });
}

statusT alertOpenRefusal(const QString& path, statusT status)
{
    if (errorMessageForCode(status) < kSeverityNote)
        return 0;
    QString text = currentErrorText();
    const QString name = QFileInfo(path).fileName();
    if (!name.isEmpty() && !text.contains(name))
        text = QStringLiteral("\"%1\" can not be opened: %2").arg(name, text);
    appendToLog(QStringLiteral("\n[%1 open: %2 (%3)]").arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")), text, path));
    return alertErrorCode(errorMessageText(text));
}

namespace {
std::function<MyTextEditWindow*()>& logWindowSourceSlot()
{
    static std::function<MyTextEditWindow*()> source;
    return source;
}
} // namespace

void setLogWindowSource(std::function<MyTextEditWindow*()> source) { logWindowSourceSlot() = std::move(source); }

MyTextEditWindow* logWindow() { return logWindowSourceSlot() ? logWindowSourceSlot()() : nullptr; }

void bringLogToFront()
{
    qvRunOnMainOrPost([] {
        if (MyTextEditWindow* log = logWindow())
            windowT::select(log);
    });
}

double OSVersion() { return 1400.0; }

// ---- wincNS -------------------------------------------------------------------------------------
wincNS::wincNS() = default;

wincNS::~wincNS()
{
    if (windowT* w = windowt_) {
        windowt_ = nullptr;
        if (w->nsWindowController == this)
            w->nsWindowController = nullptr;
        w->nsWindow = nullptr;
    }
}

wincNS* wincNS::setupWithWindowT(windowT* w)
{
    windowt_ = w;
    if (w) {
        w->nsWindowController = this;
        // A window object opened again after a close is no longer being disposed of: its
        // fields report their values again.
        w->duringDisposeProcess = false;
    }
    if (WindowNS* win = window()) {
        win->setWindowController(this);
        // Document windows carry the shared menu bar; panels and fixed-size dialogs do not.
        const uint32_t m = win->styleMask();
        if (!win->isPanel() && (m & WindowNS::Titled) && (m & WindowNS::Resizable))
            win->setShowsMenuBar(true);
    }
    return this;
}

wincNS* wincNS::initWithWindow(WindowNS* window, windowT* w)
{
    if (!WindowControllerNS::initWithWindow(window))
        return nullptr;
    return setupWithWindowT(w);
}

wincNS* wincNS::initWithWindowNibName(const char* nibName, windowT* w)
{
    // Link first, so awakeFromNib (run while the nib loads) reaches the window object.
    windowt_ = w;
    if (w)
        w->nsWindowController = this;
    if (!WindowControllerNS::initWithWindowNibName(QString::fromUtf8(nibName ? nibName : ""))) {
        if (w && w->nsWindowController == this)
            w->nsWindowController = nullptr;
        windowt_ = nullptr;
        return nullptr;
    }
    return setupWithWindowT(w);
}

void wincNS::awakeFromNib()
{
    WindowControllerNS::awakeFromNib();
    if (windowt_)
        windowt_->awake();
}

bool wincNS::refuseQuitApplication() { return windowt_ ? windowt_->refuseQuit() : false; }

void wincNS::keepAtSessionEnd()
{
    if (windowt_)
        windowt_->keepAtSessionEnd();
}

QWidget* wincNS::mainView() { return window() ? window()->contentView() : nullptr; }

int64_t wincNS::message(messageT*) { return 270; }

// ---- actions -------------------------------------------------------------------------------------
void wincNS::action(QObject* sender)
{
    if (!windowt_)
        return;
    auto* w = qobject_cast<QWidget*>(sender);
    if (w && w == windowt_->helpControl.nsid_) {
        windowt_->openHelpPage();
        return;
    }
    windowt_->action(viewTagNS(sender));
}

void wincNS::help(QObject*)
{
    if (windowt_)
        windowt_->openHelpPage();
}

void wincNS::actionMenu(QAction* item)
{
    if (!item)
        return;
    QMenu* menu = menuOfItem(item);
    if (windowt_ && windowt_->menuAction(menu, menuItemTag(item)))
        return;
    // A pop-up button's menu (its delegate is the control): the control gets action:.
    if (auto* control = qobject_cast<QWidget*>(ApplicationNS::menuDelegate(menu)))
        action(control);
    if (ApplicationNS::exists()) {
        QObject* d = NSApp()->delegate();
        if (ResponderNS* r = ApplicationNS::responderFor(d); r && r != this && r->respondsToAction("actionMenu:"))
            r->performAction("actionMenu:", item);
    }
}

void wincNS::closeWindow(QObject*)
{
    const uint64_t flags = ApplicationNS::exists() ? NSApp()->currentModifierFlags() : 0;
    if (flags & 0x80000) {
        // Option-Close closes every window; a window closed by an earlier one is skipped.
        listT<windowT*> all = allWindowTs();
        for (int64_t i = 0; i < all.count(); ++i) {
            windowT* w = *all.elementAt(i);
            listT<windowT*> now = allWindowTs();
            bool still = false;
            for (int64_t k = 0; k < now.count(); ++k)
                if (*now.elementAt(k) == w) {
                    still = true;
                    break;
                }
            if (!still)
                continue;
            w->activate(false);
            w->requestClose();
        }
        return;
    }
    if (windowT* w = windowt_) {
        w->activate(false);
        w->requestClose();
    }
}

void wincNS::log(QObject*)
{
    if (!windowt_)
        return;
    cstring text(int32_t(20002));
    messageT msg;
    msg.code = cmd::logText;
    msg.value1 = int64_t(reinterpret_cast<intptr_t>(&text));
    if (windowt_->doCommand(&msg) != 0 || text.isEmpty())
        return;
    if (logAppender())
        logAppender()(QString::fromUtf8(text.text()));
}

void wincNS::deleteBackward(QObject*)
{
    if (windowt_)
        windowt_->deleteSelection();
}

void wincNS::controlTextDidChange(QWidget* field)
{
    if (windowt_)
        action(field);
}

bool wincNS::sendActionRecord(std::string_view a)
{
    const ActionRecord* r = recordFor(a);
    if (!r)
        return false;
    if (!windowt_)
        return true;
    messageT msg;
    msg.code = r->code;
    if (r->code == 30006 || r->code == 30008)
        msg.value1 = kQvCreatorCode;
    windowt_->doCommand(&msg);
    return true;
}

// ---- window menu ------------------------------------------------------------------------------------
bool wincNS::isAppearInWindowMenuByTitle(QString* title, bool* bold, bool* hasSubmenu)
{
    return windowt_ ? windowt_->isAppearInWindowMenu(title, bold, hasSubmenu) : false;
}

void wincNS::addWindowMenuSubmenu(QMenu* menu)
{
    if (windowt_)
        windowt_->addWindowMenuItems(menu);
}

// ---- pasteboard -------------------------------------------------------------------------------------
PasteboardWritersNS wincNS::pasteboardWriters()
{
    PasteboardWritersNS writers = windowPasteboardWriters(window());
    if (!windowt_)
        return writers;
    if (writers.isEmpty()) {
        ImageNS img = windowt_->makeImage(nullptr);
        if (img.isNull())
            img = makeImageOfWidget(windowt_->mainView());
        if (!img.isNull())
            writers.append(PasteboardWriterNS::image(img));
    }
    PasteboardItemNS data = windowt_->pasteboardData();
    if (!data.isEmpty())
        writers.append(PasteboardWriterNS::item(data));
    return writers;
}

bool wincNS::windowShouldDragDocument(PasteboardNS& dragPasteboard)
{
    PasteboardWritersNS w = pasteboardWriters();
    if (!w.isEmpty())
        dragPasteboard.writeObjects(w);
    return true;
}

// ---- window notifications ----------------------------------------------------------------------------
bool wincNS::windowShouldClose()
{
    if (isQuitting() || !windowt_)
        return true;
    windowt_->requestClose();
    return false;
}

void wincNS::windowWillClose()
{
    if (isQuitting() || !windowt_)
        return;
    messageT msg;
    msg.code = cmd::willClose;
    windowt_->doCommand(&msg);
}

void wincNS::windowDidBecomeMain()
{
    if (!isQuitting() && windowt_)
        windowt_->activate(true);
}

void wincNS::windowDidResignMain()
{
    if (!isQuitting() && windowt_)
        windowt_->activate(false);
}

void wincNS::windowDidMove()
{
    if (!windowt_)
        return;
    messageT msg;
    msg.code = cmd::windowMoved;
    windowt_->doCommand(&msg);
}

void wincNS::windowDidResize()
{
    if (!windowt_)
        return;
    messageT msg;
    msg.code = cmd::windowResized;
    windowt_->doCommand(&msg);
}

void wincNS::windowDidEndLiveResize()
{
    if (!windowt_)
        return;
    messageT msg;
    msg.code = cmd::liveResizeEnded;
    windowt_->doCommand(&msg);
}

// ---- events ----------------------------------------------------------------------------------------
bool wincNS::mouseDownTI(const EventNS& event)
{
    if (windowt_) {
        WindowNS* w = window();
        QWidget* cv = w ? w->contentView() : nullptr;
        if (cv && hitTestNS(cv, event.locationInWindow) && windowt_->mouseDown(event))
            return true;
    }
    WindowControllerNS::mouseDown(event);
    return false;
}

bool wincNS::mouseDown(const EventNS& event) { return mouseDownTI(event); }

bool wincNS::mouseDraggedTI(const EventNS& event) { return windowt_ ? windowt_->mouseDragged(event) : false; }

bool wincNS::mouseDragged(const EventNS& event)
{
    if (windowt_)
        windowt_->mouseDragged(event);
    return windowt_ != nullptr;
}

bool wincNS::mouseUp(const EventNS& event)
{
    if (windowt_)
        windowt_->mouseUp(event);
    return windowt_ != nullptr;
}

bool wincNS::mouseMoved(const EventNS& event)
{
    if (windowt_)
        windowt_->mouseMoved(event);
    return windowt_ != nullptr;
}

bool wincNS::scrollWheel(const EventNS& event)
{
    if (!windowt_)
        return WindowControllerNS::scrollWheel(event);
    vec2<double> loc(event.locationInWindow.x(), event.locationInWindow.y());
    bool used = false;
    // Each axis that moved is one call, the delta truncated toward zero.
    if (event.deltaX != 0)
        used = windowt_->scrollWheel(&loc, event.modifierFlags, 0, int32_t(std::trunc(event.deltaX))) || used;
    if (windowt_ && event.deltaY != 0)
        used = windowt_->scrollWheel(&loc, event.modifierFlags, 1, int32_t(std::trunc(event.deltaY))) || used;
    if (used)
        return true;
    return WindowControllerNS::scrollWheel(event);
}

bool wincNS::keyDown(const EventNS& event)
{
    if (windowt_ && windowt_->keyDown(event))
        return true;
    return WindowControllerNS::keyDown(event);
}

void wincNS::menuNeedsUpdate(QMenu* menu)
{
    if (!windowt_)
        return;
    menuT* popup = windowt_->contextualMenu;
    if (popup && popup->nsMenu == menu) {
        popup->itemTags.resize(0);
        menu->clear();
        windowt_->addExportItems(false, popup);
        return;
    }
    windowt_->updateMenus(menu);
}

// ---- responder -------------------------------------------------------------------------------------
std::vector<wincNS::StandardFrameRule>& wincNS::standardFrameRules()
{
    static std::vector<StandardFrameRule> rules;
    return rules;
}

QRect wincNS::windowWillUseStandardFrame(const QRect& defaultFrame)
{
    QRect frame;
    if (windowt_)
        for (const StandardFrameRule& rule : standardFrameRules())
            if (rule && rule(windowt_, &frame))
                return frame;
    return defaultFrame;
}

bool wincNS::respondsToAction(std::string_view a) const
{
    if (recordFor(a))
        return true;
    for (std::string_view own : kOwnActions)
        if (own == a)
            return true;
    return false;
}

void wincNS::performAction(std::string_view a, QObject* sender)
{
    if (sendActionRecord(a))
        return;
    if (a == "action:")
        action(sender);
    else if (a == "help:")
        help(sender);
    else if (a == "actionMenu:")
        actionMenu(qobject_cast<QAction*>(sender));
    else if (a == "closeWindow:")
        closeWindow(sender);
    else if (a == "log:")
        log(sender);
    else if (a == "deleteBackward:")
        deleteBackward(sender);
    else if (a == "appendToFrontLayout:" || a == "undo:" || a == "redo:") {
        messageT msg;
        msg.code = a == "undo:" ? cmd::undo : a == "redo:" ? cmd::redo : cmd::appendToFrontLayout;
        if (WindowNS* w = window())
            deliverMessage(w, &msg);
    }
}

bool wincNS::validateMenuItem(QAction* item)
{
    if (!windowt_)
        return false;
    const QByteArray a = ApplicationNS::itemAction(item);
    const std::string_view sv(a.constData(), size_t(a.size()));
    if (sv == "closeWindow:")
        return windowt_->hasOwnClose();
    // Undo and Redo ask the window whether it has a step (30048, 30050), so that they are greyed
    // where nothing can be undone; a window that answers neither has no history of its own.
    if (sv == "undo:" || sv == "redo:") {
        messageT msg;
        msg.code = (sv == "undo:" ? cmd::undo : cmd::redo) - 1;
        return windowt_->doCommand(&msg) == 0;
    }
    if (const ActionRecord* r = recordFor(sv)) {
        int64_t zero = 0;
        messageT msg;
        msg.code = r->validation;
        if (r->code == 30035)
            msg.pointer = &zero;
        return windowt_->doCommand(&msg) == 0;
    }
    return true;
}

// ---- NoTitleBarWindowNS -------------------------------------------------------------------------------
NoTitleBarWindowNS::NoTitleBarWindowNS(const QRectF& contentRect, uint32_t) : WindowNS(contentRect, WindowNS::Borderless) {}

// ---- the window vocabulary --------------------------------------------------------------------------------
windowT* windowtOf(const WindowControllerNS* c)
{
    auto* w = qobject_cast<const wincNS*>(c);
    return w ? w->windowt() : nullptr;
}

windowT* windowtOf(const WindowNS* window) { return window ? windowtOf(window->windowController()) : nullptr; }

int64_t windowMessage(WindowNS*, messageT*) { return 270; }

int64_t controllerMessage(WindowControllerNS* c, messageT* msg)
{
    if (!c)
        return 270;
    if (auto* w = qobject_cast<wincNS*>(c))
        return w->message(msg);
    if (auto* r = dynamic_cast<ControllerMessageReceiver*>(c))
        return r->receiveMessage(msg);
    return windowMessage(c->window(), msg);
}

QWidget* windowMainView(WindowNS* window) { return window ? window->contentView() : nullptr; }

QWidget* controllerMainView(WindowControllerNS* c)
{
    if (!c)
        return nullptr;
    if (auto* w = qobject_cast<wincNS*>(c))
        return w->mainView();
    return windowMainView(c->window());
}

PasteboardWritersNS windowPasteboardWriters(WindowNS* window) { return pasteboardWritersOfWidget(windowMainView(window)); }

ImageNS windowMakeImage(WindowNS* window) { return makeImageOfWidget(windowMainView(window)); }

void controllerCopy(WindowControllerNS* c)
{
    if (!c)
        return;
    PasteboardWritersNS writers;
    if (auto* w = qobject_cast<wincNS*>(c))
        writers = w->pasteboardWriters();
    else
        writers = windowPasteboardWriters(c->window());
    if (writers.isEmpty())
        return;
    PasteboardNS::general().clearContents();
    PasteboardNS::general().writeObjects(writers);
}

void windowSetFrameSize(WindowNS* window, QSizeF size, bool display)
{
    if (!window)
        return;
    QRectF f = window->frame();
    window->setFrame(QRectF(f.topLeft(), size), display);
}

QWidget* addButtonToTitleBar(WindowNS*, const QString&) { return nullptr; }
QWidget* addDisclosureButtonToTitleBar(WindowNS* window) { return addButtonToTitleBar(window, QStringLiteral("TitlebarDisclosureButton")); }

QAction* menuItemForWindowMenuWithTitle(WindowNS* window, const QString& title)
{
    auto* item = new QAction(title.isEmpty() && window ? window->title() : title);
    ApplicationNS::setItemAction(item, "makeKeyAndOrderFront:", window);
    return item;
}

bool isMouseInCloseButton(WindowNS*) { return false; }

SlideTextEdit* windowSlideTextEdit(WindowNS* window, int64_t tag)
{
    QWidget* cv = window ? window->contentView() : nullptr;
    auto* field = qobject_cast<SlideTextEditNS*>(viewWithTagNS(cv, tag));
    return field ? field->slideTextEdit() : nullptr;
}

QMenu* windowToolbarMenu(WindowNS* window)
{
    return window ? window->property("qvToolbarMenu").value<QPointer<QMenu>>().data() : nullptr;
}

void windowSetToolbarMenu(WindowNS* window, QMenu* menu)
{
    if (!window)
        return;
    window->setProperty("qvToolbarMenu", QVariant::fromValue(QPointer<QMenu>(menu)));
    QObject::disconnect(window, &QWidget::customContextMenuRequested, nullptr, nullptr);
    if (!menu) {
        window->setContextMenuPolicy(Qt::DefaultContextMenu);
        return;
    }
    window->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(window, &QWidget::customContextMenuRequested, window, [window](const QPoint& pos) {
        if (QMenu* m = windowToolbarMenu(window))
            m->popup(window->mapToGlobal(pos));
    });
}
