#include "platform/gui/ApplicationNS.h"

#include "platform/gui/FontNS.h"

#include <cstring>

#include <QAbstractNativeEventFilter>
#include <QAbstractSpinBox>
#include <QAction>
#include <QActionEvent>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QTextEdit>
#include <QTimer>

#include "platform/gui/CancelKeysNS.h"
#include "platform/gui/GeometryNS.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "platform/gui/WindowPlacementNS.h"

// ---- application-defined events --------------------------------------------------------------
ApplicationDefinedEventNS::ApplicationDefinedEventNS(int16_t st, int64_t d1, int64_t d2)
    : QEvent(eventType()), subtype(st), data1(d1), data2(d2)
{
}

QEvent::Type ApplicationDefinedEventNS::eventType()
{
    static const QEvent::Type t = QEvent::Type(QEvent::registerEventType());
    return t;
}

namespace {
ApplicationNS* gShared = nullptr;

// The editing actions of Qt's text widgets, so a focused field takes Copy, Paste ... from the
// menus as the Mac's field editor does.
class TextResponderNS : public QObject, public ResponderNS {
public:
    explicit TextResponderNS(QWidget* w) : QObject(w), w_(w) { setObjectName(QStringLiteral("qvTextResponder")); }

    bool respondsToAction(std::string_view a) const override
    {
        if (a == "copy:" || a == "selectAll:")
            return true;
        if (a == "cut:" || a == "paste:" || a == "undo:" || a == "redo:" || a == "delete:")
            return !readOnly();
        return false;
    }

    void performAction(std::string_view a, QObject*) override
    {
        auto run = [&](auto* t) {
            if (a == "copy:") t->copy();
            else if (a == "cut:") t->cut();
            else if (a == "paste:") t->paste();
            else if (a == "selectAll:") t->selectAll();
            else if (a == "undo:") t->undo();
            else if (a == "redo:") t->redo();
        };
        if (auto* e = qobject_cast<QLineEdit*>(w_)) {
            if (a == "delete:") e->del();
            else run(e);
        } else if (auto* t = qobject_cast<QTextEdit*>(w_)) {
            if (a == "delete:") t->textCursor().removeSelectedText();
            else run(t);
        } else if (auto* p = qobject_cast<QPlainTextEdit*>(w_)) {
            if (a == "delete:") p->textCursor().removeSelectedText();
            else run(p);
        } else if (auto* s = qobject_cast<QAbstractSpinBox*>(w_)) {
            if (a == "selectAll:") s->selectAll();
        }
    }

private:
    bool readOnly() const
    {
        if (auto* e = qobject_cast<QLineEdit*>(w_))
            return e->isReadOnly();
        if (auto* t = qobject_cast<QTextEdit*>(w_))
            return t->isReadOnly();
        if (auto* p = qobject_cast<QPlainTextEdit*>(w_))
            return p->isReadOnly();
        return true;
    }
    QWidget* w_;
};

bool isTextWidget(QObject* o)
{
    return qobject_cast<QLineEdit*>(o) || qobject_cast<QTextEdit*>(o) || qobject_cast<QPlainTextEdit*>(o);
}

// Menus whose items we hook (actions, delegates, validation), for shortcut-time updates.
QList<QPointer<QMenu>>& hookedMenus()
{
    static QList<QPointer<QMenu>> menus;
    return menus;
}

void hookMenu(QMenu* menu)
{
    if (!menu || menu->property("qvHooked").toBool())
        return;
    menu->setProperty("qvHooked", true);
    hookedMenus().append(menu);
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] {
        if (ApplicationNS::exists())
            NSApp()->updateMenu(menu);
    });
}
} // namespace

ApplicationNS* ApplicationNS::shared()
{
    if (!gShared && qApp)
        gShared = new ApplicationNS;
    return gShared;
}

bool ApplicationNS::exists() { return gShared != nullptr; }

namespace {
void takeInFrameNews(QWidget* window);

// Takes in a window's frame news again at its next move, then goes.
class NextMoveWatch final : public QObject {
public:
    explicit NextMoveWatch(QWidget* window) : QObject(window), window_(window) { window->installEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == window_ && e->type() == QEvent::Move) {
            window_->removeEventFilter(this);
            window_->setProperty("qvNextMoveWatched", false);
            QTimer::singleShot(0, window_, [w = window_] { takeInFrameNews(w); });
            deleteLater();
        }
        return false;
    }

private:
    QWidget* window_;
};

// The frame of a top-level window as the window system told it, taken in once Qt has (it reads
// the news after the filters have seen it).
void takeInFrameNews(QWidget* window)
{
    if (!window || !window->isWindow() || !window->isVisible())
        return;
    if (auto* ns = qobject_cast<WindowNS*>(window)) {
        ns->frameNewsArrived();
        return;
    }
    // Just taken into the window manager's frame, a window placed by its content reads for a
    // moment the content's place inside the frame (0, 0); its place on the screen comes with
    // its next move, and the news is taken in then (kept on the screen from (0, 0), it would
    // lose the place it was given).
    if (const QVariant asked = window->property(placementNS::kContentAskedAt);
        asked.isValid() && asked.toPoint() != QPoint(0, 0) && window->geometry().topLeft() == QPoint(0, 0)) {
        if (!window->property("qvNextMoveWatched").toBool()) {
            window->setProperty("qvNextMoveWatched", true);
            new NextMoveWatch(window);
        }
        return;
    }
    const QMargins border = placementNS::frameBorderOf(window);
    const QVariant known = window->property("qvKnownBorder");
    if (known.isValid() && known.value<QMargins>() == border)
        return;
    window->setProperty("qvKnownBorder", QVariant::fromValue(border));
    if (window->property("qvPlaced").toBool())
        placementNS::keepInsideScreen(window);
}

// The X events that tell of a window's frame: the window manager took the window into its frame
// (ReparentNotify), or set a property of it (the border's extents among them, PropertyNotify).
// The core protocol fixes where each names its window.
class FrameNewsFilter final : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t" || !message)
            return false;
        const auto* bytes = static_cast<const unsigned char*>(message);
        constexpr unsigned char reparentNotify = 21, propertyNotify = 28;
        quint32 id = 0;
        switch (bytes[0] & 0x7f) {
        case reparentNotify: std::memcpy(&id, bytes + 8, sizeof id); break;
        case propertyNotify: std::memcpy(&id, bytes + 4, sizeof id); break;
        default: return false;
        }
        QWidget* window = QWidget::find(WId(id));
        if (!window || !window->isWindow() || window->property("qvFrameNewsPending").toBool())
            return false;
        window->setProperty("qvFrameNewsPending", true);
        QTimer::singleShot(0, window, [window] {
            window->setProperty("qvFrameNewsPending", false);
            takeInFrameNews(window);
        });
        return false;
    }
};
} // namespace

ApplicationNS::ApplicationNS() : QObject(qApp), frameNews_(std::make_unique<FrameNewsFilter>())
{
    qApp->installEventFilter(this);
    qApp->installNativeEventFilter(frameNews_.get());
    // The Mac font names the drawings use are drawn in their installed stand-ins.
    if (qobject_cast<QGuiApplication*>(qApp))
        installFontSubstitutions();
    connect(qApp, &QObject::destroyed, [] { gShared = nullptr; });
}

ApplicationNS::~ApplicationNS()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeNativeEventFilter(frameNews_.get());
}

void ApplicationNS::setDelegate(QObject* delegate) { delegate_ = delegate; }

// ---- windows ---------------------------------------------------------------------------------
QList<WindowNS*> ApplicationNS::windows() const
{
    QList<WindowNS*> visible, hidden;
    for (const auto& w : order_) {
        if (!w || w->isClosed())
            continue;
        (w->isVisibleNS() ? visible : hidden).append(w);
    }
    return visible + hidden;
}

QList<WindowNS*> ApplicationNS::orderedWindows() const
{
    QList<WindowNS*> out;
    for (const auto& w : order_)
        if (w && !w->isClosed() && w->isVisibleNS())
            out.append(w);
    return out;
}

WindowNS* ApplicationNS::frontWindow() const
{
    auto o = orderedWindows();
    return o.isEmpty() ? nullptr : o.first();
}

void ApplicationNS::removeFromOrder(WindowNS* w)
{
    for (int i = order_.size() - 1; i >= 0; --i)
        if (order_[i] == w || order_[i].isNull())
            order_.removeAt(i);
}

void ApplicationNS::windowOrderedFront(WindowNS* w)
{
    if (!w)
        return;
    removeFromOrder(w);
    order_.prepend(w);
}

void ApplicationNS::windowOrderedOut(WindowNS* w)
{
    if (!w)
        return;
    chooseNewKeyAndMain(w);
}

void ApplicationNS::windowClosed(WindowNS* w)
{
    removeFromOrder(w);
    chooseNewKeyAndMain(w);
}

class ApplicationNS::MenuChangeHold {
public:
    explicit MenuChangeHold(ApplicationNS* app) : app_(app) { ++app_->menuChangeHolds_; }
    ~MenuChangeHold()
    {
        if (--app_->menuChangeHolds_ == 0)
            emit app_->mainMenuChanged();
    }
    MenuChangeHold(const MenuChangeHold&) = delete;
    MenuChangeHold& operator=(const MenuChangeHold&) = delete;

private:
    ApplicationNS* app_;
};

void ApplicationNS::mainMenuItemChanged()
{
    if (menuChangeHolds_ == 0)
        emit mainMenuChanged();
}

void ApplicationNS::setMain(WindowNS* w)
{
    if (mainWindow_ == w)
        return;
    const MenuChangeHold hold(this);
    QPointer<WindowNS> old = mainWindow_;
    mainWindow_ = w;
    if (old && old->windowController())
        old->windowController()->windowDidResignMain();
    if (w && w->windowController() && mainWindow_ == w)
        w->windowController()->windowDidBecomeMain();
    emit mainWindowChanged(mainWindow_);
}

void ApplicationNS::windowActivated(WindowNS* w)
{
    if (!w || w->isClosed())
        return;
    const MenuChangeHold hold(this);
    windowOrderedFront(w);
    if (w->canBecomeKeyWindow() && keyWindow_ != w) {
        QPointer<WindowNS> old = keyWindow_;
        keyWindow_ = w;
        if (old && old->windowController())
            old->windowController()->windowDidResignKey();
        if (w->windowController() && keyWindow_ == w)
            w->windowController()->windowDidBecomeKey();
        emit keyWindowChanged(keyWindow_);
    }
    if (w->canBecomeMainWindow())
        setMain(w);
}

void ApplicationNS::keyRequested(WindowNS* w)
{
    if (!w)
        return;
    keyRequests_.removeAll(w);
    keyRequests_.append(w);
    // A window system that never answers some requests leaves no unbounded list behind.
    while (keyRequests_.size() > 32)
        keyRequests_.removeFirst();
}

void ApplicationNS::windowReportedActive(WindowNS* w)
{
    if (!w)
        return;
    keyRequests_.removeIf([](const QPointer<WindowNS>& r) { return !r || r->isClosed() || !r->isVisible(); });
    const qsizetype at = keyRequests_.indexOf(w);
    const bool overtaken = at >= 0 && at < keyRequests_.size() - 1;
    if (at >= 0)
        keyRequests_.remove(0, at + 1); // the window system answers in order
    else
        keyRequests_.clear(); // a focus change of the user's own, which every request before yields to
    // The late answer to a request a later one has overtaken: the window asked for last is
    // still to come and stays key (following the answer would hand the keys back to a window
    // the program has since left).
    if (overtaken)
        return;
    windowActivated(w);
}

void ApplicationNS::chooseNewKeyAndMain(WindowNS* leaving)
{
    const bool wasKey = keyWindow_ == leaving;
    const bool wasMain = mainWindow_ == leaving;
    if (!wasKey && !wasMain)
        return;
    const MenuChangeHold hold(this);
    WindowNS* newKey = nullptr;
    WindowNS* newMain = nullptr;
    for (WindowNS* w : orderedWindows()) {
        if (w == leaving)
            continue;
        if (!newKey && w->canBecomeKeyWindow())
            newKey = w;
        if (!newMain && w->canBecomeMainWindow())
            newMain = w;
    }
    if (wasKey) {
        keyWindow_ = nullptr;
        if (leaving && leaving->windowController())
            leaving->windowController()->windowDidResignKey();
        if (wasMain)
            setMain(nullptr);
        if (newKey)
            windowActivated(newKey);
        else
            emit keyWindowChanged(nullptr);
    }
    if (mainWindow_ == leaving || (wasMain && !mainWindow_)) {
        setMain(newMain);
    }
}

// ---- actions -----------------------------------------------------------------------------------
ResponderNS* ApplicationNS::responderFor(QObject* object)
{
    if (!object)
        return nullptr;
    if (auto r = dynamic_cast<ResponderNS*>(object))
        return r;
    if (isTextWidget(object)) {
        auto* w = static_cast<QWidget*>(object);
        if (auto* r = w->findChild<TextResponderNS*>(QStringLiteral("qvTextResponder"), Qt::FindDirectChildrenOnly))
            return r;
        return new TextResponderNS(w);
    }
    return nullptr;
}

namespace {
void appendWindowChain(QList<ResponderNS*>& chain, WindowNS* w)
{
    if (!w)
        return;
    for (QWidget* v = w->firstResponder(); v && v != w; v = v->parentWidget())
        if (ResponderNS* r = ApplicationNS::responderFor(v))
            chain.append(r);
    chain.append(w);
    if (WindowControllerNS* c = w->windowController())
        chain.append(c);
}
} // namespace

QList<ResponderNS*> ApplicationNS::responderChain(QObject* sender) const
{
    QList<ResponderNS*> chain;
    if (auto* w = qobject_cast<QWidget*>(sender)) {
        WindowNS* own = WindowNS::windowOf(w);
        if (own && own != keyWindow_ && own != mainWindow_) {
            for (QWidget* v = w; v && v != own; v = v->parentWidget())
                if (ResponderNS* r = responderFor(v))
                    chain.append(r);
            chain.append(own);
            if (WindowControllerNS* c = own->windowController())
                chain.append(c);
        }
    }
    appendWindowChain(chain, keyWindow_);
    if (mainWindow_ && mainWindow_ != keyWindow_)
        appendWindowChain(chain, mainWindow_);
    if (ResponderNS* d = responderFor(delegate_))
        chain.append(d);
    return chain;
}

ResponderNS* ApplicationNS::targetForAction(std::string_view action, QObject* target, QObject* sender) const
{
    if (target) {
        ResponderNS* r = responderFor(target);
        return r && r->respondsToAction(action) ? r : nullptr;
    }
    for (ResponderNS* r : responderChain(sender))
        if (r->respondsToAction(action))
            return r;
    return nullptr;
}

bool ApplicationNS::sendAction(std::string_view action, QObject* target, QObject* sender)
{
    ResponderNS* r = targetForAction(action, target, sender);
    if (!r)
        return false;
    r->performAction(action, sender);
    return true;
}

// ---- menus --------------------------------------------------------------------------------------
QMenu* ApplicationNS::mainMenu()
{
    if (!mainMenu_) {
        // The main menu lives as long as the program: every window's bar shows its menus, and
        // Qt gives a menu no owner but a widget. This object is a child of qApp and goes first
        // at the end, so the menu is kept in a static as well and stays reachable to the end.
        static QMenu* programMainMenu = nullptr;
        if (!programMainMenu)
            programMainMenu = new QMenu(QStringLiteral("Main Menu"));
        mainMenu_ = programMainMenu;
    }
    return mainMenu_;
}

void ApplicationNS::setItemAction(QAction* item, const char* action, QObject* target)
{
    if (!item)
        return;
    const bool first = !item->property("qvAction").isValid();
    item->setProperty("qvAction", QByteArray(action ? action : ""));
    item->setProperty("qvTarget", QVariant::fromValue(QPointer<QObject>(target)));
    if (auto* m = qobject_cast<QMenu*>(item->parent()))
        hookMenu(m);
    if (!first)
        return;
    QObject::connect(item, &QAction::triggered, item, [item] {
        if (!ApplicationNS::exists())
            return;
        QByteArray a = itemAction(item);
        if (a.isEmpty())
            return;
        QObject* t = item->property("qvTarget").value<QPointer<QObject>>();
        NSApp()->sendAction(std::string_view(a.constData(), size_t(a.size())), t, item);
    });
}

QByteArray ApplicationNS::itemAction(const QAction* item)
{
    return item ? item->property("qvAction").toByteArray() : QByteArray();
}

void ApplicationNS::setMenuDelegate(QMenu* menu, QObject* delegate)
{
    if (!menu)
        return;
    menu->setProperty("qvMenuDelegate", QVariant::fromValue(QPointer<QObject>(delegate)));
    hookMenu(menu);
}

QObject* ApplicationNS::menuDelegate(const QMenu* menu)
{
    return menu ? menu->property("qvMenuDelegate").value<QPointer<QObject>>().data() : nullptr;
}

void ApplicationNS::setAutoenablesItems(QMenu* menu, bool on)
{
    if (!menu)
        return;
    menu->setProperty("qvAutoenable", on);
    hookMenu(menu);
}

bool ApplicationNS::autoenablesItems(const QMenu* menu)
{
    if (!menu)
        return false;
    QVariant v = menu->property("qvAutoenable");
    return v.isValid() ? v.toBool() : true;
}

bool ApplicationNS::validateItem(QAction* item)
{
    QByteArray a = itemAction(item);
    if (a.isEmpty())
        return item && item->isEnabled();
    std::string_view sv(a.constData(), size_t(a.size()));
    QObject* t = item->property("qvTarget").value<QPointer<QObject>>();
    ResponderNS* r = targetForAction(sv, t);
    return r && r->validateMenuItem(item);
}

void ApplicationNS::updateMenu(QMenu* menu)
{
    if (!menu)
        return;
    if (auto* d = dynamic_cast<MenuDelegateNS*>(menuDelegate(menu)))
        d->menuNeedsUpdate(menu);
    if (!autoenablesItems(menu))
        return;
    for (QAction* a : menu->actions())
        if (!a->isSeparator() && !a->menu() && !itemAction(a).isEmpty())
            a->setEnabled(validateItem(a));
}

void ApplicationNS::updateOpenMenus()
{
    const auto snapshot = hookedMenus();
    for (const QPointer<QMenu>& m : snapshot)
        if (m && m->isVisible())
            updateMenu(m);
}

// ---- state ---------------------------------------------------------------------------------------
uint64_t ApplicationNS::currentModifierFlags() const
{
    return modifierOverride_ >= 0 ? uint64_t(modifierOverride_) : EventNS::currentModifierFlags();
}
QPointF ApplicationNS::mouseLocation() const { return geomNS::mouseLocation(); }

int ApplicationNS::pressedMouseButtons() const
{
    Qt::MouseButtons b = QGuiApplication::mouseButtons();
    return ((b & Qt::LeftButton) ? 1 : 0) | ((b & Qt::RightButton) ? 2 : 0) | ((b & Qt::MiddleButton) ? 4 : 0);
}

void ApplicationNS::beep()
{
    ++beepCount_;
    QApplication::beep();
}

void ApplicationNS::postApplicationEvent(WindowNS* window, int16_t subtype, int64_t d1, int64_t d2, bool atStart)
{
    if (!window)
        return;
    QCoreApplication::postEvent(window, new ApplicationDefinedEventNS(subtype, d1, d2),
                                atStart ? Qt::HighEventPriority + 1 : Qt::HighEventPriority);
}

// A dialog or window that goes while it has the keys hands them to the key window, as the Mac
// makes the window below key: without it the window system may leave no window of the program
// active (no window manager, or one that focuses nobody), and the next key, a menu's key
// equivalent included, would reach nobody although the key window shows as key. Only a window
// that held the keys (or ran modal) hands them on: a window hidden while the user works in
// another program takes nothing from it.
void ApplicationNS::giveTheKeysBackAfter(QWidget* hidden)
{
    if (hidden->windowType() == Qt::Popup || hidden->windowType() == Qt::ToolTip)
        return;
    const bool heldTheKeys = hidden == QApplication::activeWindow() || hidden->isModal()
                             || (hidden->windowHandle() && hidden->windowHandle() == QGuiApplication::focusWindow());
    if (!heldTheKeys)
        return;
    const uint64_t shownBefore = windowsShownOrActivated_;
    QTimer::singleShot(0, this, [this, shownBefore] {
        // A window shown or activated since (by the user or the program) takes the keys itself.
        if (windowsShownOrActivated_ != shownBefore || QGuiApplication::focusWindow())
            return;
        QWidget* active = QApplication::activeWindow();
        if (active && active->isVisible())
            return;
        // A modal dialog or menu that has come since takes the keys itself.
        if (QApplication::activeModalWidget() || QApplication::activePopupWidget())
            return;
        if (WindowNS* key = keyWindow_; key && key->isVisible() && !key->isClosed()) {
            keyRequested(key);
            key->activateWindow();
        }
    });
}

bool ApplicationNS::eventFilter(QObject* watched, QEvent* e)
{
    trackCommandPeriodNS(*e);
    switch (e->type()) {
    case QEvent::ShortcutOverride: {
        // A key equivalent is about to be matched: bring the menus that carry it up to date
        // first (delegate update, then validation), as the Mac does before it fires an item.
        auto* k = static_cast<QKeyEvent*>(e);
        QKeySequence seq(QKeyCombination(k->modifiers() & ~Qt::KeypadModifier, Qt::Key(k->key())));
        auto& menus = hookedMenus();
        for (int i = menus.size() - 1; i >= 0; --i)
            if (menus[i].isNull())
                menus.removeAt(i);
        const auto snapshot = menus;
        for (const QPointer<QMenu>& m : snapshot) {
            if (!m)
                continue;
            for (QAction* a : m->actions())
                if (!a->shortcut().isEmpty() && a->shortcut().matches(seq) == QKeySequence::ExactMatch) {
                    updateMenu(m);
                    break;
                }
        }
        break;
    }
    case QEvent::WindowActivate:
        if (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
            ++windowsShownOrActivated_;
        break;
    case QEvent::MouseButtonPress:
        // A click is the user's choice of window: the focus it brings is followed whatever the
        // program asked for before.
        keyRequests_.clear();
        break;
    case QEvent::Show:
        if (watched->isWidgetType())
            if (auto* w = static_cast<QWidget*>(watched);
                w->isWindow() && w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip)
                ++windowsShownOrActivated_;
        // Windows of the window layer place themselves; the other top-level windows (Qt's
        // dialogs and the program's own) follow the same rule when they first show.
        if (watched->isWidgetType() && !e->spontaneous() && !qobject_cast<WindowNS*>(watched))
            if (auto* w = static_cast<QWidget*>(watched); w->isWindow())
                placementNS::placeOnFirstShow(w);
        // A submenu opens beside its parent, clear of the menus that led to it.
        if (!e->spontaneous() && qobject_cast<QMenu*>(watched))
            placementNS::placeSubmenu(static_cast<QWidget*>(watched));
        break;
    case QEvent::Resize:
        // A dialog of Qt's kind that grows while up (more fields shown) stays whole on the
        // screen, as the windows of the window layer do (WindowNS sees to its own).
        if (watched->isWidgetType() && !qobject_cast<WindowNS*>(watched))
            if (auto* w = static_cast<QWidget*>(watched); w->isWindow() && w->isVisible() &&
                                                           w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip &&
                                                           w->windowType() != Qt::SplashScreen && w->windowType() != Qt::Desktop) {
                const auto* r = static_cast<QResizeEvent*>(e);
                if ((r->size().width() > r->oldSize().width() || r->size().height() > r->oldSize().height()) &&
                    r->oldSize().isValid() && !w->property("qvKeepInsidePending").toBool()) {
                    w->setProperty("qvKeepInsidePending", true);
                    QTimer::singleShot(0, w, [w] {
                        w->setProperty("qvKeepInsidePending", false);
                        placementNS::keepInsideScreen(w);
                    });
                }
            }
        break;
    case QEvent::Hide:
        if (watched->isWidgetType() && !e->spontaneous())
            if (auto* w = static_cast<QWidget*>(watched); w->isWindow())
                giveTheKeysBackAfter(w);
        break;
    case QEvent::ActionAdded:
    case QEvent::ActionRemoved:
    case QEvent::ActionChanged:
        if (watched == mainMenu_) {
            const QAction* a = static_cast<QActionEvent*>(e)->action();
            if (e->type() == QEvent::ActionRemoved) {
                mainMenuTitles_.remove(a);
            } else {
                // Any other change of an item (its enabling) leaves the bars as they are.
                const auto at = mainMenuTitles_.constFind(a);
                if (e->type() == QEvent::ActionChanged && at != mainMenuTitles_.constEnd() && *at == a->text())
                    break;
                mainMenuTitles_.insert(a, a->text());
            }
            mainMenuItemChanged();
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, e);
}
