#include "ui/windowT.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "core/saveFileCommit.h"
#include "platform/dispatch/qvAppFlags.h"
#include "platform/gui/ApplicationNS.h"
#include "platform/gui/ControlActionNS.h"
#include "platform/gui/GeometryNS.h"
#include "platform/gui/ViewNS.h"
#include "platform/gui/WindowNS.h"
#include "core/appleScript.h"
#include "ui/menuT.h"
#include "core/qvStatus.h"
#include "ui/wincNS.h"

double gLastPopupLocation[2] = {0.0, 0.0};

namespace {
rectT<double> toRect(const QRectF& r) { return rectT<double>(r.x(), r.y(), r.width(), r.height()); }

void assignRect(rectT<double>& dst, const QRectF& r)
{
    dst.o = vec2<double>(r.x(), r.y());
    dst.s = vec2<double>(r.width(), r.height());
}

// Keeps a view in a corner of its superview as the superview resizes (the autoresizing masks
// of the help button: 36 bottom-left, 9 top-right, 12 top-left, 33 bottom-right).
class CornerKeeper : public QObject {
public:
    CornerKeeper(QWidget* view, int corner) : QObject(view), view_(view), corner_(corner)
    {
        if (view->parentWidget())
            view->parentWidget()->installEventFilter(this);
        place();
    }
    void place()
    {
        QWidget* p = view_ ? view_->parentWidget() : nullptr;
        if (!p)
            return;
        QRectF b = geomNS::bounds(p); // y up unless the superview is flipped
        const double w = 12, h = 15;
        const bool flipped = geomNS::isFlipped(p);
        const double left = b.x(), right = b.x() + b.width();
        const double bottom = flipped ? b.y() + b.height() - h : b.y();
        const double top = flipped ? b.y() : b.y() + b.height() - h;
        QPointF o;
        switch (corner_) {
        case -3: o = QPointF(left, bottom); break;
        case -2: o = QPointF(right - w, top); break;
        case -1: o = QPointF(left, top); break;
        default: o = QPointF(right - w, bottom); break;
        }
        geomNS::setFrame(view_, QRectF(o, QSizeF(w, h)));
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Resize && o == (view_ ? view_->parentWidget() : nullptr))
            place();
        return false;
    }

private:
    QPointer<QWidget> view_;
    int corner_;
};

QRectF visibleRectOf(QWidget* view)
{
    if (!view)
        return QRectF();
    if (auto v = dynamic_cast<ViewNS*>(view))
        return v->visibleRectNS();
    QRect vis = view->visibleRegion().boundingRect();
    if (vis.isEmpty()) {
        // A view that is not on screen yet (a window not shown): its whole bounds.
        if (!view->isVisible())
            return geomNS::bounds(view);
        return QRectF();
    }
    return geomNS::viewRectFromWidget(view, QRectF(vis));
}
} // namespace

// ---- construction and lifecycle -------------------------------------------------------------
windowT::windowT() { moveTogether.thisWindow = this; }

windowT::windowT(const char* nibName) : windowT()
{
    auto* c = new wincNS;
    if (!c->initWithWindowNibName(nibName, this)) {
        delete c;
        return;
    }
    barWidth = 15;
    QWidget* cv = contentView();
    assignRect(totalR, cv ? geomNS::frame(cv) : QRectF());
    totalR.changed();
    totalR.changeEnded();
    fitMainView();
}

windowT::windowT(const windowT& o)
    : myRefCon(o.myRefCon),
      duringDisposeProcess(o.duringDisposeProcess),
      nsWindow(o.nsWindow),
      nsWindowController(o.nsWindowController),
      totalR(o.totalR),
      barWidth(o.barWidth),
      hScroll(this, true),
      vScroll(this, false),
      idlingEventTimerNS(o.idlingEventTimerNS),
      idlingEventTimerRef(o.idlingEventTimerRef),
      contextualMenu(o.contextualMenu),
      messenger(o.messenger),
      helpControl(o.helpControl),
      helpPartialURL(o.helpPartialURL),
      ownsPlatform_(false)
{
    hScroll.nsid_ = o.hScroll.nsid_;
    hScroll.factor = o.hScroll.factor;
    vScroll.nsid_ = o.vScroll.nsid_;
    vScroll.factor = o.vScroll.factor;
    moveTogether.thisWindow = this;
    moveTogether.linkRight = o.moveTogether.linkRight;
    moveTogether.linkBottom = o.moveTogether.linkBottom;
    moveTogether.delta = o.moveTogether.delta;
}

windowT::~windowT()
{
    if (!ownsPlatform_)
        return; // a copy shares everything and releases nothing
    stopIdleTimer();
    windowT::close();
    delete contextualMenu;
    contextualMenu = nullptr;
    leaveAttachment();
}

void windowT::leaveAttachment()
{
    MoveTogether& mt = moveTogether;
    if (windowT* p = mt.parent_) {
        listT<windowT*>& pc = p->moveTogether.children;
        for (int64_t i = 0; i < pc.count(); ++i)
            if (*pc.elementAt(i) == this) {
                for (int64_t k = i + 1; k < pc.count(); ++k)
                    *pc.elementAt(k - 1) = *pc.elementAt(k);
                pc.resize(pc.count() - 1);
                break;
            }
        mt.parent_ = nullptr;
    }
    for (int64_t i = 0; i < mt.children.count(); ++i)
        if (windowT* c = *mt.children.elementAt(i))
            c->moveTogether.parent_ = nullptr;
    mt.children.resize(0);
}

void windowT::detachFromRelatives() { leaveAttachment(); }

void windowT::attachTo(windowT* parent, bool linkRight, bool linkBottom, vec2<double> delta)
{
    if (parent == this)
        return;
    if (moveTogether.parent_) {
        // Leave the present parent only (children stay attached to this window).
        listT<windowT*>& pc = moveTogether.parent_->moveTogether.children;
        for (int64_t i = 0; i < pc.count(); ++i)
            if (*pc.elementAt(i) == this) {
                for (int64_t k = i + 1; k < pc.count(); ++k)
                    *pc.elementAt(k - 1) = *pc.elementAt(k);
                pc.resize(pc.count() - 1);
                break;
            }
        moveTogether.parent_ = nullptr;
    }
    if (!parent)
        return;
    listT<windowT*>& pc = parent->moveTogether.children;
    int64_t n = pc.count();
    if (pc.resize(n + 1) != 0)
        return;
    *pc.elementAt(n) = this;
    moveTogether.parent_ = parent;
    moveTogether.linkRight = linkRight;
    moveTogether.linkBottom = linkBottom;
    moveTogether.delta = delta;
}

void windowT::close()
{
    duringDisposeProcess = true;
    WindowNS* win = window();
    // The main window that goes takes down what being main put up (its menus in the bar): the
    // controller lets go of this object below, so the window's resigning would reach nobody.
    if (win && !isQuitting() && win->isMainWindow())
        activate(false);
    if (win && win->isSheet()) {
        win->endSheet();
        hide();
    }
    leaveAttachment();
    wincNS* c = controller();
    if (c)
        c->cleanupOnClose();
    if (win)
        win->closeNS();
    // Release the controller (and with it the window). Later, not now: close often runs from
    // inside one of the window's own event handlers.
    if (c && ownsPlatform_)
        c->deleteLater();
    nsWindow = nullptr;
    nsWindowController = nullptr;
}

// ---- access --------------------------------------------------------------------------------------
WindowNS* windowT::window() const
{
    if (nsWindow)
        return nsWindow;
    return nsWindowController ? nsWindowController->window() : nullptr;
}

wincNS* windowT::controller() const
{
    if (nsWindowController)
        return nsWindowController;
    return nsWindow ? qobject_cast<wincNS*>(nsWindow->windowController()) : nullptr;
}

QWidget* windowT::controlRoot() const
{
    WindowNS* w = window();
    return w ? w->contentView() : nullptr;
}

QWidget* windowT::viewWithTag(int64_t tag) const { return viewWithTagNS(controlRoot(), tag); }

// ---- default virtual bodies ----------------------------------------------------------------------
void windowT::awake() {}
bool windowT::refuseQuit() { return false; }
bool windowT::isOpen() { return controller() != nullptr; }

QWidget* windowT::contentView()
{
    WindowNS* w = window();
    return w ? w->contentView() : nullptr;
}

QWidget* windowT::mainView()
{
    wincNS* c = controller();
    return c ? c->mainView() : nullptr;
}

QWidget* windowT::imageView() { return mainView(); }
bool windowT::fitsMainViewToFrame() { return false; }
bool windowT::takesFrameFromContent() { return false; }
double windowT::toolPanelHeight() { return 0.0; }
double windowT::toolPanelWidth() { return 0.0; }

void windowT::fitMainView()
{
    if (!isOpen())
        return;
    if (takesFrameFromContent()) {
        QWidget* cv = contentView();
        assignRect(totalR, cv ? geomNS::frame(cv) : QRectF());
    }
    if (fitsMainViewToFrame()) {
        if (QWidget* mv = mainView())
            geomNS::setFrameSize(mv, QSizeF(totalR.s.x, totalR.s.y));
    }
}

rectT<double> windowT::visibleRect()
{
    if (!isOpen())
        return rectT<double>();
    QWidget* mv = mainView();
    return mv ? toRect(visibleRectOf(mv)) : rectT<double>();
}

void windowT::setMainViewOrigin(vec2<double> p)
{
    if (QWidget* mv = mainView())
        geomNS::setFrameOrigin(mv, QPointF(p.x, p.y));
}

void windowT::show()
{
    if (!isOpen())
        return;
    WindowNS* w = window();
    if (w && !w->isVisibleNS())
        controller()->showWindow(nullptr);
}

void windowT::hide()
{
    if (!isOpen())
        return;
    WindowNS* w = window();
    if (!w || !w->isVisibleNS())
        return;
    if (windowT* p = moveTogether.parent_)
        if (WindowNS* pw = p->window())
            pw->removeChildWindow(w);
    w->orderOut();
}

void windowT::moveTo(vec2<double> p, bool)
{
    WindowNS* w = window();
    if (!w)
        return;
    // The content's offset inside the frame (the border and title bar the window manager draws,
    // the menu bar), measured as getRect reads the content's place: the content, not the
    // border, lands on the point, and a place read is the place set.
    const QRectF f = geomNS::globalRectFromScreen(w->frame()).normalized();
    QWidget* content = w->contentView();
    const QPointF offset = content ? QPointF(content->mapToGlobal(QPoint(0, 0))) - f.topLeft() : QPointF();
    w->setFrameTopLeftPoint(QPointF(p.x - offset.x(), std::abs(geomNS::mainScreenHeight()) - (p.y - offset.y())));
}

void windowT::invalidate(const rectT<double>* r)
{
    QWidget* mv = mainView();
    if (!mv)
        return;
    auto* v = dynamic_cast<ViewNS*>(mv);
    if (!r) {
        if (v)
            v->setNeedsDisplay();
        else
            mv->update();
        return;
    }
    QRectF rr(r->o.x, r->o.y, r->s.x, r->s.y);
    if (v)
        v->setNeedsDisplayInRect(rr);
    else
        mv->update(geomNS::widgetRectFromView(mv, rr).toAlignedRect());
}

void windowT::resizeContent(vec2<double>& size, bool display)
{
    size.x = std::max(size.x, 20.0);
    size.y = std::max(size.y, 20.0);
    WindowNS* w = window();
    if (!w)
        return;
    QRectF f = w->frame();
    QWidget* cv = w->contentView();
    QRectF c = cv ? w->contentViewFrame() : QRectF();
    const double cw = c.width(), ch = c.height();
    QRectF nf(f.x(), f.y() + std::abs(ch) - size.y, f.width() + size.x - cw, f.height() + size.y - ch);
    w->setFrame(nf, display);
}

void windowT::requestClose() {}
bool windowT::hasOwnClose() { return false; }
bool windowT::mouseMoved(const EventNS&) { return false; }
bool windowT::mouseDown(const EventNS&) { return false; }
bool windowT::mouseDragged(const EventNS&) { return false; }
void windowT::mouseUp(const EventNS&) {}
void windowT::valueChanged(QWidget*) {}
rectT<double> windowT::zoomRect() { return rectT<double>(totalR.o, totalR.s); }
bool windowT::activate(bool) { return false; }
void windowT::idle() {}

bool windowT::scrollWheel(const vec2<double>*, uint64_t, int16_t axis, int32_t delta)
{
    LocalScrollT* m = axis == 0 ? &hScroll : axis == 1 ? &vScroll : nullptr;
    // A member acts only while its scroller is there, visible and enabled.
    if (!m || !m->nsid_ || m->nsid_->isHidden() || !m->nsid_->isEnabled())
        return false;
    const double step = double(delta) * 8.0;
    rectT<double> vr = visibleRect();
    double x = vr.o.x + (vr.s.x < 0 ? vr.s.x : 0);
    double y = vr.o.y + (vr.s.y < 0 ? vr.s.y : 0);
    QWidget* cv = contentView();
    QRectF cf = cv ? geomNS::frame(cv) : QRectF();
    double limit, v;
    if (axis == 0) {
        limit = std::abs(totalR.s.x) - std::abs(cf.width());
        v = x - step;
    } else {
        limit = std::abs(totalR.s.y) - std::abs(cf.height());
        v = y - step;
    }
    v = std::clamp(v, std::min(0.0, limit), std::max(0.0, limit));
    if (axis == 0)
        x = v;
    else
        y = v;
    setMainViewOrigin(vec2<double>(x, y));
    command(cmd::scrolled);
    return true;
}

bool windowT::addExportItems(bool testOnly, menuT* menu)
{
    QPointF m = geomNS::mouseLocation();
    gLastPopupLocation[0] = m.x();
    gLastPopupLocation[1] = m.y();
    if (!menu)
        return false;
    struct Item {
        int64_t code;
        const char* title;
    };
    static const Item items[] = {{30020, "Export to Igor"}, {30025, "Export to Excel"}, {30018, "Copy as text"}};

    auto hasTag = [](QMenu* menuNS, int64_t tag) {
        std::function<bool(QMenu*)> search = [&](QMenu* mm) {
            if (!mm)
                return false;
            for (QAction* a : mm->actions()) {
                if (menuItemTag(a) == tag)
                    return true;
                if (a->menu() && search(a->menu()))
                    return true;
            }
            return false;
        };
        return search(menuNS);
    };
    auto hasExport = [](QMenu* menuNS) {
        if (!menuNS)
            return false;
        for (QAction* a : menuNS->actions())
            if (a->text() == QLatin1String("Export"))
                return true;
        return false;
    };

    bool any = false;
    for (const Item& it : items) {
        if (hasTag(menu->nsMenu, it.code) || hasExport(menu->nsMenu))
            continue;
        messageT msg;
        msg.code = it.code - 1;
        if (doCommand(&msg) != 0)
            continue;
        any = true;
        if (!testOnly)
            menu->appendItemf(it.code, it.title);
    }
    return any;
}

bool windowT::command(int64_t code)
{
    messageT msg;
    msg.code = code;
    return doCommand(&msg) == 0;
}

bool windowT::menuAction(QMenu*, int64_t tag) { return command(tag); }
void windowT::updateMenus(QMenu*) {}

bool windowT::keyDown(const EventNS& event)
{
    const char16_t c = event.keyChar();
    if (c == keyNS::Delete || c == keyNS::Backspace) {
        if (deleteSelection())
            return true;
        if (ApplicationNS::exists())
            NSApp()->beep();
        return false;
    }
    return false;
}

rectT<double> windowT::contentBounds() { return rectT<double>(totalR.o, totalR.s); }
bool windowT::canExportImage() { return isOpen(); }

ImageNS windowT::makeImage(QWidget* view)
{
    QWidget* v = view ? view : imageView();
    return v ? makeImageOfWidget(v) : ImageNS();
}

bool windowT::isAppearInWindowMenu(QString*, bool*, bool*) { return false; }
void windowT::addWindowMenuItems(QMenu*) {}

bool windowT::action(int64_t tag)
{
    QWidget* c = viewWithTag(tag);
    if (c && c == helpControl.nsid_) {
        openHelpPage();
        return true;
    }
    return false;
}

bool windowT::deleteSelection() { return false; }
bool windowT::canCopyText() { return false; }
PasteboardSourceNS* windowT::textPasteboardSource() { return nullptr; }
bool windowT::canExportPDF() { return canExportImage(); }

int64_t windowT::writeToURL(const QUrl& url)
{
    if (!canExportImage())
        return 270;
    ImageNS img = makeImage(nullptr);
    if (img.isNull())
        return 270;
    QByteArray pdf = img.pdfRepresentation();
    if (pdf.isEmpty())
        return 256;
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.toString();
    // A writable file there is replaced by the rename that ends the save, so a write that fails
    // (a full disk) leaves it as it was. Whatever the rename cannot replace (a link, which it
    // would follow, a read-only file) is removed first.
    const QFileInfo existing(path);
    const bool replacedByRename = existing.isFile() && !existing.isSymLink() && existing.isWritable();
    bool removeFailed = false;
    if ((existing.exists() || existing.isSymLink()) && !replacedByRename && !QFile::remove(path)) {
        errorMessageText(QStringLiteral("Could not remove the existing file \"%1\".").arg(path));
        removeFailed = true;
    }
    // A new file renamed over the old one, so a failed write leaves nothing half-written.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        // What stood in the way is what the user is told, when its removal failed.
        return removeFailed ? kErrMessage : kErrGeneral;
    // The write's own error is read before the unfinished file is thrown away: a disk that takes
    // no more (or a file that may not grow) is said as such rather than as a general failure.
    errno = 0;
    const bool written = f.write(pdf) == pdf.size() && f.flush();
    const int writeErrno = errno;
    const bool full = f.error() == QFileDevice::ResourceError || writeErrno == ENOSPC || writeErrno == EDQUOT ||
                      writeErrno == EFBIG;
    if (!written) {
        f.cancelWriting();
        return full ? kErrDiskFull : kErrGeneral;
    }
    if (!commitSaveFile(f))
        return f.error() == QFileDevice::ResourceError ? kErrDiskFull : kErrGeneral;
    return 0;
}

// ---- creation, help -----------------------------------------------------------------------------
int64_t windowT::createController(const char* nibName, wincNS* c, const char* helpAnchor, int32_t helpPosition)
{
    const bool made = c == nullptr;
    // Without a layout of that name a controller made here would only be deleted again: what
    // it leaves is the window without one. Record copies that never open a window (the record
    // browser makes one per packet) come this way.
    if (made && !nibNS::hasNib(QString::fromUtf8(nibName ? nibName : ""))) {
        nsWindowController = nullptr;
        return 256;
    }
    if (!c)
        c = new dialogNS;
    if (!c->initWithWindowNibName(nibName, this)) {
        if (made)
            delete c;
        return 256;
    }
    barWidth = 15;
    QWidget* cv = contentView();
    assignRect(totalR, cv ? geomNS::frame(cv) : QRectF());
    totalR.changed();
    totalR.changeEnded();
    fitMainView();
    if (helpAnchor)
        addHelpButton(helpAnchor, helpPosition);
    return 0;
}

int64_t windowT::addHelpButton(const char* helpAnchor, int32_t position)
{
    if (!isOpen())
        return 256;
    helpPartialURL = cstring();
    if (helpAnchor)
        helpPartialURL.append(helpAnchor);
    QWidget* button = nullptr;
    if (position >= 1) {
        button = viewWithTag(position);
    } else {
        QWidget* cv = contentView();
        if (cv) {
            auto* b = new QPushButton(QStringLiteral("?"), cv);
            b->setFlat(false);
            b->setFocusPolicy(Qt::NoFocus);
            b->setToolTip(QStringLiteral("Help"));
            b->setStyleSheet(QStringLiteral("QPushButton { padding: 0px; font-size: 9px; }"));
            b->resize(12, 15);
            new CornerKeeper(b, position == -3 || position == -2 || position == -1 ? position : 0);
            setControlActionNS(b, "help:", controller());
            b->show();
            button = b;
        }
    }
    helpControl.nsid_ = button;
    return 0;
}

int64_t windowT::openHelpPage()
{
    if (helpPartialURL.isEmpty())
        return 256;
    // The help button's callers go on without an answer: a page that cannot be shown is said here.
    const int64_t st = openManualPage(QString::fromUtf8(helpPartialURL.text()));
    if (st != 0)
        alertErrorCode(st);
    return st;
}

void windowT::setControlActionsV(int32_t firstTag, va_list tags)
{
    for (int32_t tag = firstTag; tag != 0; tag = va_arg(tags, int32_t)) {
        if (QWidget* c = viewWithTag(tag))
            setControlActionNS(c, "action:", nullptr);
    }
}

void windowT::setControlActions(int32_t firstTag, ...)
{
    va_list ap;
    va_start(ap, firstTag);
    setControlActionsV(firstTag, ap);
    va_end(ap);
}

void windowT::setupPopupMenu(QWidget* view)
{
    if (!contextualMenu) {
        contextualMenu = new menuT;
        contextualMenu->create(QString(), controller());
    }
    QWidget* v = view ? view : mainView();
    if (!v || !contextualMenu->nsMenu)
        return;
    v->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::disconnect(v, &QWidget::customContextMenuRequested, nullptr, nullptr);
    QPointer<QMenu> menu = contextualMenu->nsMenu;
    QObject::connect(v, &QWidget::customContextMenuRequested, v, [v, menu](const QPoint& pos) {
        if (menu)
            menu->popup(v->mapToGlobal(pos));
    });
}

// ---- windowToolPanelT -----------------------------------------------------------------------------
windowToolPanelT::~windowToolPanelT() = default;

double windowToolPanelT::toolPanelWidth()
{
    double sum = 0;
    for (int64_t i = 0; i < widthTools.count(); ++i) {
        long tag = *widthTools.elementAt(i);
        if (!isControlHidden(tag))
            sum += std::abs(getControlFrame(tag).s.x);
    }
    return sum;
}

double windowToolPanelT::toolPanelHeight()
{
    double sum = 0;
    for (int64_t i = 0; i < heightTools.count(); ++i) {
        long tag = *heightTools.elementAt(i);
        if (!isControlHidden(tag))
            sum += std::abs(getControlFrame(tag).s.y);
    }
    return sum;
}
