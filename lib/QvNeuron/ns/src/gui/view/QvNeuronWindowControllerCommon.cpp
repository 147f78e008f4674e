#include "lib/QvNeuron/ns/src/gui/view/QvNeuronWindowControllerCommon.h"

#include "lib/QvNeuron/ns/src/gui/nskeys.h"

#include "lib/QvNeuron/ns/src/gui/nsdisplaywindow.h"
#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronDialog.h"
#include "lib/QvNeuron/ns/src/model/nsspines-classifier.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/gui/ViewNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/CursorNS.h"
#include "ui/menuT.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAction>
#include <QComboBox>
#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// What the job's thread and the main thread share: the sheet is touched on the main thread only,
// the cancel flag from both.
struct QvNeuronWindowControllerCommon::ProgressState {
    QPointer<QProgressDialog> sheet;
    QPointer<QPushButton> cancel;
    std::atomic<bool> attached{false};
    std::atomic<bool> cancelled{false};
};

namespace {

QvNeuronWindowControllerCommon::NoShowCommand& noShowCommand()
{
    static QvNeuronWindowControllerCommon::NoShowCommand command;
    return command;
}

QvNeuronMessageBoxAsker& messageBoxAsker()
{
    static QvNeuronMessageBoxAsker asker;
    return asker;
}

// ---- cursors ---------------------------------------------------------------------------------

// The tracer's tool pictures, 16 x 16, drawn here; a picture of the same name in the resources
// (":/qvneuron/cursors/<name>") takes precedence.
QPixmap toolPicture(const char* name)
{
    const QString resource = QStringLiteral(":/qvneuron/cursors/") + QString::fromLatin1(name);
    if (QFile::exists(resource)) {
        QPixmap p(resource);
        if (!p.isNull())
            return p;
    }
    QPixmap p(16, 16);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    const std::string n = name;
    auto outlined = [&](const QPainterPath& path) {
        g.setPen(QPen(Qt::white, 3));
        g.drawPath(path);
        g.setPen(QPen(Qt::black, 1.2));
        g.drawPath(path);
    };
    QPainterPath path;
    if (n == "cur00002.png" || n == "zoom_in_.png") {
        // Magnifier with plus (zoom in) or minus (zoom out); the lens centre is the hot spot.
        path.addEllipse(QPointF(7, 7), 5, 5);
        path.moveTo(11, 11);
        path.lineTo(15, 15);
        path.moveTo(5, 7);
        path.lineTo(9, 7);
        if (n == "cur00002.png") {
            path.moveTo(7, 5);
            path.lineTo(7, 9);
        }
    } else if (n == "cur00003.png") {
        // Seed: a ring with a dot at (11, 11).
        path.addEllipse(QPointF(11, 11), 4, 4);
        path.addEllipse(QPointF(11, 11), 1, 1);
    } else if (n == "cur00005.png") {
        // Measure: a ruler line with end ticks.
        path.moveTo(2, 12);
        path.lineTo(12, 2);
        path.moveTo(7, 3);
        path.lineTo(7, 11);
        path.moveTo(3, 7);
        path.lineTo(11, 7);
    } else if (n == "spine_to.png") {
        path.moveTo(7, 15);
        path.lineTo(7, 9);
        path.addEllipse(QPointF(7, 6), 3, 3);
    } else if (n == "cur00007.png") {
        // Neurite: a branching line.
        path.moveTo(7, 7);
        path.lineTo(14, 14);
        path.moveTo(10, 10);
        path.lineTo(14, 6);
        path.moveTo(4, 7);
        path.lineTo(10, 7);
        path.moveTo(7, 4);
        path.lineTo(7, 10);
    } else if (n == "cursor2.png") {
        // ROI: a dashed square round a cross.
        path.addRect(QRectF(2.5, 2.5, 11, 11));
        path.moveTo(7, 5);
        path.lineTo(7, 9);
        path.moveTo(5, 7);
        path.lineTo(9, 7);
    } else if (n == "cur00006.png" || n == "magnet_t.png") {
        path.moveTo(3, 4);
        path.lineTo(3, 9);
        path.arcTo(QRectF(3, 5, 8, 8), 180, 180);
        path.lineTo(11, 4);
    } else {
        // The 3-D camera modes: a cross with an arrow head.
        path.moveTo(7, 1);
        path.lineTo(7, 13);
        path.moveTo(1, 7);
        path.lineTo(13, 7);
        if (n == "cursor1.png") {
            path.moveTo(5, 3);
            path.lineTo(7, 1);
            path.lineTo(9, 3);
        } else if (n == "cur_forw.png") {
            path.moveTo(11, 5);
            path.lineTo(13, 7);
            path.lineTo(11, 9);
        } else {
            path.addEllipse(QPointF(7, 7), 3, 3);
        }
    }
    outlined(path);
    return p;
}

QCursor* pictureCursor(const NsCursorShape& shape)
{
    // Made once per picture and handed out for the run; they go with the application object,
    // while what a cursor holds can still be freed.
    using Made = std::map<std::string, std::unique_ptr<QCursor>>;
    static Made* made = [] {
        auto* m = new Made;
        qAddPostRoutine([] {
            delete made;
            made = nullptr;
        });
        return m;
    }();
    if (!made)
        return nullptr;
    const std::string key = shape.picture ? shape.picture : "";
    auto it = made->find(key);
    if (it != made->end())
        return it->second.get();
    auto c = std::make_unique<QCursor>(toolPicture(key.c_str()), shape.hotX, shape.hotY);
    return made->emplace(key, std::move(c)).first->second.get();
}

QCursor* makeCursor(const NsCursorShape& shape)
{
    static QCursor iBeam(Qt::IBeamCursor);
    static QCursor notAllowed(Qt::ForbiddenCursor);
    switch (shape.kind) {
    case NsCursorKind::None: return nullptr;
    case NsCursorKind::Arrow: return arrowCursor();
    case NsCursorKind::IBeam: return &iBeam;
    case NsCursorKind::Busy: return CursorWaitEyelashes();
    case NsCursorKind::Precision: return crosshairCursor();
    case NsCursorKind::ResizeNorth: return CursorResizenorth();
    case NsCursorKind::ResizeNorthWestSouthEast: return CursorResizenorthwestsoutheast();
    case NsCursorKind::ResizeNorthEastSouthWest: return CursorResizenortheastsouthwest();
    case NsCursorKind::ResizeEastWest: return CursorResizeeastwest();
    case NsCursorKind::ResizeNorthSouth: return CursorResizenorthsouth();
    case NsCursorKind::Move: return CursorUpDownLeftRight();
    case NsCursorKind::NotAllowed: return &notAllowed;
    case NsCursorKind::OpenHand: return openHandCursor();
    case NsCursorKind::Picture: return pictureCursor(shape);
    }
    return nullptr;
}

// ---- message boxes ---------------------------------------------------------------------------

int runMessageBox(QObject* window, const char* text, uint32_t type)
{
    const QString message = QString::fromUtf8(text);
    if (messageBoxAsker())
        return messageBoxAsker()(message, type);
    QWidget* parent = nullptr;
    if (auto* w = qobject_cast<QWidget*>(window))
        parent = w->window();
    else if (QvNeuronWindowControllerCommon* c = qvNeuronControllerOf(window))
        parent = c->window();
    QMessageBox box(parent);
    box.setWindowTitle(QStringLiteral("QvNeuron"));
    box.setText(message);
    switch (nsMessageBoxStyle(type)) {
    case NsMessageBoxStyle::Critical: box.setIcon(QMessageBox::Critical); break;
    case NsMessageBoxStyle::Warning: box.setIcon(QMessageBox::Warning); break;
    case NsMessageBoxStyle::Informational: box.setIcon(QMessageBox::Information); break;
    }
    const std::vector<NsMessageBoxButton> buttons = nsMessageBoxButtons(type);
    std::map<QAbstractButton*, int> codes;
    for (size_t i = 0; i < buttons.size(); ++i) {
        const int code = buttons[i].code;
        const QMessageBox::ButtonRole role = code == nsMb::IdCancel ? QMessageBox::RejectRole
                                             : code == nsMb::IdNo   ? QMessageBox::NoRole
                                                                    : QMessageBox::AcceptRole;
        QPushButton* b = box.addButton(QString::fromLatin1(buttons[i].title), role);
        codes[b] = code;
        if (i == 0)
            box.setDefaultButton(b);
        if (code == nsMb::IdCancel || buttons.size() == 1)
            box.setEscapeButton(b);
    }
    box.exec();
    const auto it = codes.find(box.clickedButton());
    // Closed without a button: the answer of Escape, the last button.
    return it != codes.end() ? it->second : buttons.back().code;
}

// ---- control messages ------------------------------------------------------------------------

const char* textParam(uint64_t lParam)
{
    const char* t = reinterpret_cast<const char*>(uintptr_t(lParam));
    return t ? t : "";
}

int64_t controlMessage(QObject* target, int32_t message, uint64_t wParam, uint64_t lParam)
{
    auto* combo = qobject_cast<QComboBox*>(target);
    auto* slider = qobject_cast<QAbstractSlider*>(target);
    auto* button = qobject_cast<QAbstractButton*>(target);
    switch (message) {
    case nsMsg::ComboFindString:
        return combo ? combo->findText(QString::fromUtf8(textParam(lParam)), Qt::MatchExactly) : 0;
    case nsMsg::ComboSelectString:
        if (combo) {
            const int i = combo->findText(QString::fromUtf8(textParam(lParam)), Qt::MatchExactly);
            if (i >= 0)
                combo->setCurrentIndex(i);
        }
        return 0;
    case nsMsg::ComboSetCurrent:
        if (combo && wParam < uint64_t(combo->count()))
            combo->setCurrentIndex(int(wParam));
        return 0;
    case nsMsg::SliderSetPosition:
        if (slider)
            slider->setValue(int(int64_t(lParam)));
        return 0;
    case nsMsg::ButtonGetCheck: return button && button->isChecked() ? 1 : 0;
    case nsMsg::ButtonSetCheck:
        if (button && button->isCheckable())
            button->setChecked(wParam == 1);
        return 0;
    case nsMsg::ComboAddString:
        if (combo)
            combo->addItem(QString::fromUtf8(textParam(lParam)));
        return 0;
    case nsMsg::ComboDeleteString:
        if (combo && wParam < uint64_t(combo->count()))
            combo->removeItem(int(wParam));
        return 0;
    case nsMsg::ComboGetCurrent: return combo ? combo->currentIndex() : 0;
    case nsMsg::ComboGetText:
        // The caller's buffer was sized by ComboGetTextLength: length bytes and the terminator.
        if (combo && wParam < uint64_t(combo->count()) && lParam) {
            const QByteArray t = combo->itemText(int(wParam)).toUtf8();
            char* out = reinterpret_cast<char*>(uintptr_t(lParam));
            std::memcpy(out, t.constData(), size_t(t.size()));
            out[t.size()] = '\0';
        }
        return 0;
    case nsMsg::ComboGetTextLength:
        return combo && wParam < uint64_t(combo->count()) ? combo->itemText(int(wParam)).toUtf8().size() : 0;
    default: return 0;
    }
}

int64_t bridgeSendMessage(QObject* target, int32_t message, uint64_t wParam, uint64_t lParam)
{
    if (auto* w = qobject_cast<WindowNS*>(target)) {
        if (auto* c = qobject_cast<QvNeuronWindowControllerCommon*>(w->windowController()))
            c->SendMessage(message, wParam, lParam);
        return 0;
    }
    if (auto* c = qobject_cast<QvNeuronWindowControllerCommon*>(target)) {
        c->SendMessage(message, wParam, lParam);
        return 0;
    }
    return controlMessage(target, message, wParam, lParam);
}

QWidget* contentOf(QObject* target)
{
    if (auto* w = qobject_cast<WindowNS*>(target))
        return w->contentView();
    if (auto* c = qobject_cast<WindowControllerNS*>(target))
        return c->window() ? c->window()->contentView() : nullptr;
    if (auto* v = qobject_cast<QWidget*>(target)) {
        WindowNS* w = WindowNS::windowOf(v);
        return w ? w->contentView() : v;
    }
    return nullptr;
}

void bridgeSetControlText(QObject* window, int tag, const char* text)
{
    QWidget* content = contentOf(window);
    QWidget* control = content ? viewWithTagNS(content, tag) : nullptr;
    if (!control)
        return;
    const QString t = QString::fromUtf8(text);
    if (auto* e = qobject_cast<QPlainTextEdit*>(control))
        e->setPlainText(t);
    else if (auto* te = qobject_cast<QTextEdit*>(control))
        te->setPlainText(t);
    else if (auto* l = qobject_cast<QLineEdit*>(control))
        l->setText(t);
    else if (auto* lab = qobject_cast<QLabel*>(control))
        lab->setText(t);
    else if (auto* b = qobject_cast<QAbstractButton*>(control))
        b->setText(t);
    else if (auto* c = qobject_cast<QComboBox*>(control); c && c->isEditable())
        c->setEditText(t);
}

// A tool button's view shows its button's state: 0 off, 1 on, each without the highlight; 2
// highlighted, the on/off state kept. The first button of the current main record with the
// view's tag counts; false when the view is no tool button.
bool showToolButtonState(QWidget* view)
{
    const tagMainWindow* main = mainWindowRecord();
    const int64_t tag = viewTagNS(view);
    if (!main || tag == 0)
        return false;
    for (const MainToolButton& b : main->toolButtons) {
        if (int64_t(b.tag) != tag)
            continue;
        qvNeuronShowToolButtonState(view, b.state);
        return true;
    }
    return false;
}

void bridgeInvalidateRect(QObject* handle, const int32_t* rect)
{
    if (auto* w = qobject_cast<WindowNS*>(handle)) {
        if (QWidget* content = w->contentView())
            content->update();
        return;
    }
    auto* view = qobject_cast<QWidget*>(handle);
    if (!view || showToolButtonState(view))
        return;
    if (!rect) {
        view->update();
        return;
    }
    const MainInvalidArea a = mainInvalidArea(rect[0], rect[1], rect[2], rect[3]);
    view->update(a.x, a.y, a.width, a.height);
}

void bridgeEnableWindow(QObject* handle, bool enable)
{
    if (auto* w = qobject_cast<WindowNS*>(handle))
        w->makeKeyAndOrderFront();
    else if (auto* v = qobject_cast<QWidget*>(handle))
        v->setEnabled(enable);
    else if (auto* a = qobject_cast<QAction*>(handle))
        a->setEnabled(enable);
}

QObject* bridgeGetItem(QObject* handle, int tag)
{
    QWidget* root = nullptr;
    if (auto* w = qobject_cast<WindowNS*>(handle))
        root = w->contentView();
    else if (auto* c = qobject_cast<WindowControllerNS*>(handle))
        root = c->window() ? c->window()->contentView() : nullptr;
    else if (auto* v = qobject_cast<QWidget*>(handle))
        root = v;
    return root ? viewWithTagNS(root, tag) : nullptr;
}

QObject* bridgeGetParent(QObject* handle)
{
    if (qobject_cast<WindowNS*>(handle)) {
        const tagMainWindow* main = mainWindowRecord();
        return main ? guiObjectOf(main->window) : nullptr;
    }
    auto* v = qobject_cast<QWidget*>(handle);
    if (!v)
        return nullptr;
    if (WindowNS* w = WindowNS::windowOf(v); w && w->contentView() == v)
        return w;
    return v->parentWidget();
}

// A tracer window's cursor is its main view's: it shows while the pointer is over the view, as
// the Mac's window cursor does. Other targets set the program's current cursor.
void setWindowCursor(QObject* window, const QCursor* cursor)
{
    if (!cursor)
        return;
    QvNeuronWindowControllerCommon* c = qvNeuronControllerOf(window);
    QWidget* view = c ? c->mainView() : nullptr;
    if (!view) {
        cursorSet(cursor);
        return;
    }
    if (cursor->shape() == Qt::ArrowCursor)
        view->unsetCursor();
    else
        view->setCursor(*cursor);
}

void bridgeEndDialog(QObject* window, int code)
{
    QObject* c = window;
    if (auto* w = qobject_cast<WindowNS*>(window))
        c = w->windowController();
    if (auto* d = qobject_cast<QvNeuronDialog*>(c))
        d->quit(code);
}

} // namespace

void qvNeuronInstallGuiBridge()
{
    if (nsGuiBridge().sendMessage)
        return;
    NsGuiBridge b;
    b.sendMessage = [](GuiWindow target, int32_t message, uint64_t wParam, uint64_t lParam) {
        return bridgeSendMessage(guiObjectOf(target), message, wParam, lParam);
    };
    b.messageBox = [](GuiWindow window, const char* text, const char*, uint32_t type) {
        return runMessageBox(guiObjectOf(window), text, type);
    };
    b.makeCursor = [](const NsCursorShape& shape) -> NsCursor { return makeCursor(shape); };
    b.setCursor = [](GuiWindow window, NsCursor c) { setWindowCursor(guiObjectOf(window), static_cast<const QCursor*>(c)); };
    b.setControlText = [](GuiWindow window, int tag, const char* text) {
        bridgeSetControlText(guiObjectOf(window), tag, text);
    };
    b.endDialog = [](GuiWindow window, int code) { bridgeEndDialog(guiObjectOf(window), code); };
    b.invalidateRect = [](GuiWindow handle, const int32_t* rect) { bridgeInvalidateRect(guiObjectOf(handle), rect); };
    b.enableWindow = [](GuiWindow handle, bool enable) { bridgeEnableWindow(guiObjectOf(handle), enable); };
    b.getItem = [](GuiWindow handle, int tag) { return guiWindowOf(bridgeGetItem(guiObjectOf(handle), tag)); };
    b.getParent = [](GuiWindow handle) { return guiWindowOf(bridgeGetParent(guiObjectOf(handle))); };
    nsSetGuiBridge(std::move(b));
}

void qvNeuronShowToolButtonState(QWidget* view, uint32_t state)
{
    if (!view || state > 2)
        return;
    auto* button = qobject_cast<QAbstractButton*>(view);
    if (state <= 1) {
        if (button) {
            button->setCheckable(true);
            button->setChecked(state == 1);
            button->setDown(false);
        }
        view->setProperty("highlighted", false);
    } else {
        if (button)
            button->setDown(true);
        view->setProperty("highlighted", true);
    }
    view->update();
}

void qvNeuronSetMessageBoxAsker(QvNeuronMessageBoxAsker asker) { messageBoxAsker() = std::move(asker); }

QvNeuronWindowControllerCommon* qvNeuronControllerOf(QObject* target)
{
    if (auto* c = qobject_cast<QvNeuronWindowControllerCommon*>(target))
        return c;
    if (auto* w = qobject_cast<WindowNS*>(target))
        return qobject_cast<QvNeuronWindowControllerCommon*>(w->windowController());
    if (auto* v = qobject_cast<QWidget*>(target))
        if (WindowNS* w = WindowNS::windowOf(v))
            return qobject_cast<QvNeuronWindowControllerCommon*>(w->windowController());
    return nullptr;
}

// ---- the controller --------------------------------------------------------------------------

QvNeuronWindowControllerCommon::QvNeuronWindowControllerCommon() : progress_(std::make_shared<ProgressState>())
{
    qvNeuronInstallGuiBridge();
    contextualMenu_ = new QMenu;
    connect(contextualMenu_, &QMenu::aboutToShow, this, [this] { menuWillOpen(contextualMenu_); });
}

QvNeuronWindowControllerCommon::~QvNeuronWindowControllerCommon()
{
    killTimer();
    progress_->attached = false;
    if (QProgressDialog* sheet = progress_->sheet)
        delete sheet;
    delete contextualMenu_;
}

// ---- the contextual menu ---------------------------------------------------------------------

namespace {

// A contextual item: its title and tag; a null title is a separator.
struct ContextItem {
    const char* title;
    int tag;
};
constexpr ContextItem kSpineItemsWithoutClassifier[] = {
    {"Stubby", 72840}, {"Thin", 72841}, {"Mushroom", 72842}, {"Other", 72843}, {nullptr, 0}, {"Delete", 72839}};
constexpr ContextItem kSpineItemsAfterClasses[] = {
    {nullptr, 0}, {"Add to Classifier", 72838}, {nullptr, 0}, {"Delete", 72839}};
constexpr ContextItem kNeuriteItems[] = {{"Soma", 72846},           {"Basal Dendrite", 72847},
                                         {"Apical Dendrite", 72848}, {"Axon", 72849},
                                         {"Unknown", 72845},         {nullptr, 0},
                                         {"Select Sub-Trees", 72850}, {"Set Order...", 72851}};
constexpr ContextItem kRoiItems[] = {{"100% Width (X)", 72845},  {"100% Height (Y)", 72846},
                                     {"100% Length (Z)", 72847}, {"100% All Dimensions", 72848},
                                     {nullptr, 0},               {"Visualize", 72849},
                                     {nullptr, 0},               {"Build Neurites", 72850},
                                     {"Build Spines", 72851}};

} // namespace

void QvNeuronWindowControllerCommon::menuWillOpen(QMenu* menu)
{
    if (!menu || menu != contextualMenu_)
        return;
    menu->clear();
    using Command = void (QvNeuronWindowControllerCommon::*)(QAction*);
    const auto add = [&](const QString& title, int tag, Command action) {
        QAction* item = menu->addAction(title);
        item->setData(qlonglong(tag));
        connect(item, &QAction::triggered, this, [this, item, action] { (this->*action)(item); });
    };
    const auto addAll = [&](const auto& items, Command action) {
        for (const ContextItem& i : items) {
            if (i.title)
                add(QString::fromLatin1(i.title), i.tag, action);
            else
                menu->addSeparator();
        }
    };
    switch (displayState().mouseMode) {
    case DISPLAY_TOOL_SPINE: {
        const Command cmd = &QvNeuronWindowControllerCommon::CM_eDISPLAY_WINDOW_MOUSE_MODE_SPINE;
        if (const NsSpinesClassifier* classifier = ns_spines_classifier_current()) {
            for (const NsSpinesClass& c : classifier->classes)
                add(QString::fromStdString(c.name), 72840 + c.value, cmd);
            addAll(kSpineItemsAfterClasses, cmd);
        } else {
            addAll(kSpineItemsWithoutClassifier, cmd);
        }
        break;
    }
    case DISPLAY_TOOL_NEURITE: addAll(kNeuriteItems, &QvNeuronWindowControllerCommon::CM_eDISPLAY_WINDOW_MOUSE_MODE_NEURITE); break;
    case DISPLAY_TOOL_ROI: addAll(kRoiItems, &QvNeuronWindowControllerCommon::CM_eDISPLAY_WINDOW_MOUSE_MODE_ROI); break;
    default: break;
    }
    menu->addSeparator();
    QAction* noShow = menu->addAction(QStringLiteral("QvNeuron: no show"));
    connect(noShow, &QAction::triggered, this, [this] { qvNeuronNoShow(); });
}

void QvNeuronWindowControllerCommon::runToolCommand(QAction* item, int tool)
{
    acquireControl();
    const uint32_t tag = uint32_t(menuItemTag(item));
    NsDisplayState& s = displayState();
    if (tool == DISPLAY_TOOL_SPINE)
        s.lastSpineCommand = tag;
    else if (tool == DISPLAY_TOOL_NEURITE)
        s.lastNeuriteCommand = tag;
    else
        s.lastRoiCommand = tag;
    if (const NsDisplayTool row = displayTool(tool); row.command)
        row.command(guiWindowOf(window()), static_cast<_WorkspaceResource*>(workspace()), tag);
}

void QvNeuronWindowControllerCommon::CM_eDISPLAY_WINDOW_MOUSE_MODE_SPINE(QAction* item)
{
    runToolCommand(item, DISPLAY_TOOL_SPINE);
}

void QvNeuronWindowControllerCommon::CM_eDISPLAY_WINDOW_MOUSE_MODE_NEURITE(QAction* item)
{
    runToolCommand(item, DISPLAY_TOOL_NEURITE);
}

void QvNeuronWindowControllerCommon::CM_eDISPLAY_WINDOW_MOUSE_MODE_ROI(QAction* item)
{
    runToolCommand(item, DISPLAY_TOOL_ROI);
}

void QvNeuronWindowControllerCommon::qvNeuronNoShow()
{
    auto* ws = static_cast<_WorkspaceResource*>(workspace());
    if (ws && ws->sourceImage && noShowCommand())
        noShowCommand()(ws->sourceImage);
}

void QvNeuronWindowControllerCommon::setNoShowCommand(NoShowCommand command) { noShowCommand() = std::move(command); }

void QvNeuronWindowControllerCommon::awakeFromNib()
{
    if (WindowNS* w = window()) {
        w->setAcceptsMouseMovedEvents(true);
        w->installEventFilter(this);
    }
    wincNS::awakeFromNib();
}

QvNeuronWindowControllerCommon* QvNeuronWindowControllerCommon::initWithWindow(WindowNS* w, windowT* object)
{
    if (!wincNS::initWithWindow(w, object))
        return nullptr;
    w->setAcceptsMouseMovedEvents(true);
    // The right button's release reaches no controller method of the window layer.
    w->installEventFilter(this);
    return this;
}

int64_t QvNeuronWindowControllerCommon::SendMessage(int32_t, uint64_t, uint64_t) { return 0; }

void* QvNeuronWindowControllerCommon::workspace() const { return nullptr; }

int QvNeuronWindowControllerCommon::currentMouseMode() const { return 0; }

void QvNeuronWindowControllerCommon::acquireControl() {}

QAction* QvNeuronWindowControllerCommon::getMenuItem(int64_t) const { return nullptr; }

uint64_t QvNeuronWindowControllerCommon::mousePos(const EventNS& event) const
{
    const QPointF p = mouseView_ ? event.locationInView(mouseView_) : event.locationInWindow;
    return nsPackPosition(p.x(), p.y());
}

bool QvNeuronWindowControllerCommon::checkPos(const EventNS& event) const
{
    WindowNS* w = window();
    QWidget* content = w ? w->contentView() : nullptr;
    return content && hitTestNS(content, event.locationInWindow) != nullptr;
}

void QvNeuronWindowControllerCommon::sendMouseMessage(int32_t message, const EventNS& event)
{
    SendMessage(message, 0, mousePos(event));
}

void QvNeuronWindowControllerCommon::windowDidBecomeMain()
{
    wincNS::windowDidBecomeMain();
    acquireControl();
}

void QvNeuronWindowControllerCommon::windowDidResize()
{
    wincNS::windowDidResize();
    const QRectF f = window() ? window()->frame() : QRectF();
    SendMessage(nsMsg::Size, 0, nsPackSize(f.width(), f.height()));
}

bool QvNeuronWindowControllerCommon::mouseMessage(int32_t message, const EventNS& event,
                                                  bool (wincNS::*outside)(const EventNS&))
{
    // Outside every view the event goes on as the window layer would take it.
    if (!checkPos(event))
        return outside ? (this->*outside)(event) : false;
    sendMouseMessage(message, event);
    return true;
}

bool QvNeuronWindowControllerCommon::mouseDown(const EventNS& event)
{
    // The second click of a double click is the double-click message alone.
    return mouseMessage(event.clickCount == 2 ? nsMsg::LeftButtonDoubleClick : nsMsg::LeftButtonDown, event,
                        &wincNS::mouseDown);
}

bool QvNeuronWindowControllerCommon::mouseDragged(const EventNS& event)
{
    return mouseMessage(nsMsg::MouseMove, event, &wincNS::mouseDragged);
}

bool QvNeuronWindowControllerCommon::mouseMoved(const EventNS& event)
{
    return mouseMessage(nsMsg::MouseMove, event, &wincNS::mouseMoved);
}

bool QvNeuronWindowControllerCommon::mouseUp(const EventNS& event)
{
    return mouseMessage(nsMsg::LeftButtonUp, event, &wincNS::mouseUp);
}

bool QvNeuronWindowControllerCommon::rightMouseDown(const EventNS& event)
{
    return mouseMessage(nsMsg::RightButtonDown, event, &wincNS::rightMouseDown);
}

bool QvNeuronWindowControllerCommon::rightMouseUp(const EventNS& event)
{
    return mouseMessage(nsMsg::RightButtonUp, event, nullptr);
}

bool QvNeuronWindowControllerCommon::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window() && event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::RightButton) {
            const EventNS ev = EventNS::fromMouse(me, window());
            if (rightMouseUp(ev)) {
                me->accept();
                return true;
            }
        }
    }
    return wincNS::eventFilter(watched, event);
}

bool QvNeuronWindowControllerCommon::scrollWheel(const EventNS& event)
{
    const int64_t delta = int64_t(std::trunc(event.deltaY));
    if (delta == 0)
        return false;
    uint64_t state = 0;
    // The buttons held with this wheel event (the application's record of them when the event
    // was made by hand).
    Qt::MouseButtons buttons = QGuiApplication::mouseButtons();
    if (event.qtEvent && event.qtEvent->type() == QEvent::Wheel)
        buttons = static_cast<const QWheelEvent*>(event.qtEvent)->buttons();
    if (buttons & Qt::LeftButton)
        state |= nsKeyState::LeftButton;
    if (buttons & Qt::RightButton)
        state |= nsKeyState::RightButton;
    if (event.modifierFlags & modNS::Shift)
        state |= nsKeyState::Shift;
    // The Mac's Control is the Meta key here; asked of the keyboard itself, as the wheel event's
    // own modifiers may miss a key pressed while the pointer was elsewhere.
    if ((event.modifierFlags & modNS::Control) || (QGuiApplication::queryKeyboardModifiers() & Qt::MetaModifier))
        state |= nsKeyState::Control;
    SendMessage(nsMsg::Wheel, nsWheelWParam(double(delta), state), mousePos(event));
    return true;
}

bool QvNeuronWindowControllerCommon::flagsChanged(const EventNS& event)
{
    int vk = 0;
    uint64_t bit = 0;
    switch (event.keyCode) {
    case Qt::Key_Shift: vk = nsVk::Shift; bit = modNS::Shift; break;
    case Qt::Key_Alt: vk = nsVk::Option; bit = modNS::Option; break;
    // The Mac's Control is the Meta key; X servers report it as a Super key.
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R: vk = nsVk::Control; bit = modNS::Control; break;
    case Qt::Key_Help: vk = 0; bit = 0; break;
    default: return WindowControllerNS::flagsChanged(event);
    }
    // The X server reports a modifier key's own bit only after the event, so the event's kind
    // (press or release) says whether the key is now down; events made by hand carry the bit.
    bool down = (event.modifierFlags & bit) != 0;
    if (event.qtEvent && (event.qtEvent->type() == QEvent::KeyPress || event.qtEvent->type() == QEvent::KeyRelease))
        down = event.qtEvent->type() == QEvent::KeyPress;
    if (vk == nsVk::Option)
        SendMessage(nsMsg::MouseMove, 0, 0);
    SendMessage(down ? nsMsg::SpecialKeyDown : nsMsg::SpecialKeyUp, uint64_t(vk), 0);
    WindowControllerNS::flagsChanged(event);
    return true;
}

bool QvNeuronWindowControllerCommon::keyDown(const EventNS& event)
{
    // Function keys, page keys, forward Delete and the keypad's plus and minus have virtual keys
    // too (the keyboard commands' table); letters go as characters.
    if (const int vk = nsKeySpecialVirtualCode(event.keyCode, (event.modifierFlags & modNS::NumericPad) != 0))
        SendMessage(nsMsg::SpecialKeyDown, uint64_t(vk), 0);
    else if (const QByteArray c = event.characters.toUtf8(); !c.isEmpty() && c[0] != '\0')
        SendMessage(nsMsg::KeyDown, uint64_t(uint8_t(c[0])), 0);
    return true;
}

bool QvNeuronWindowControllerCommon::keyUp(const EventNS& event)
{
    if (const int vk = nsKeySpecialVirtualCode(event.keyCode, (event.modifierFlags & modNS::NumericPad) != 0))
        SendMessage(nsMsg::SpecialKeyUp, uint64_t(vk), 0);
    else if (const QByteArray c = event.characters.toUtf8(); !c.isEmpty() && c[0] != '\0')
        SendMessage(nsMsg::KeyUp, uint64_t(uint8_t(c[0])), 0);
    return true;
}

// ---- menu items -------------------------------------------------------------------------------

bool QvNeuronWindowControllerCommon::GetMenuItemEnabled(int64_t tag) const
{
    QAction* item = getMenuItem(tag);
    return item && item->isEnabled();
}

bool QvNeuronWindowControllerCommon::IsMenuItemChecked(int64_t tag) const
{
    QAction* item = getMenuItem(tag);
    return item && item->isChecked();
}

void QvNeuronWindowControllerCommon::SetMenuItemEnabled(int64_t tag, bool enabled)
{
    if (QAction* item = getMenuItem(tag))
        item->setEnabled(enabled);
}

void QvNeuronWindowControllerCommon::SetMenuItemChecked(int64_t tag, bool checked)
{
    if (QAction* item = getMenuItem(tag)) {
        item->setCheckable(true);
        item->setChecked(checked);
    }
}

// ---- the timer -------------------------------------------------------------------------------

void QvNeuronWindowControllerCommon::beginTimer(uint32_t milliseconds, uint64_t timerId, NsTimerCallback callback)
{
    killTimer();
    timerCallback_ = callback;
    timerId_ = timerId;
    timer_ = new QTimer(this);
    timer_->setInterval(int(std::min<uint32_t>(milliseconds, uint32_t(INT32_MAX))));
    connect(timer_, &QTimer::timeout, this, &QvNeuronWindowControllerCommon::timerFireMethod);
    timer_->start();
}

void QvNeuronWindowControllerCommon::killTimer()
{
    if (timer_) {
        timer_->stop();
        timer_->deleteLater();
        timer_ = nullptr;
    }
}

bool QvNeuronWindowControllerCommon::timerRunning() const { return timer_ != nullptr; }

void QvNeuronWindowControllerCommon::timerFireMethod()
{
    if (timerCallback_)
        timerCallback_(window(), 0, 0, 0);
    else
        SendMessage(nsMsg::Timer, timerId_, 0);
}

// ---- the progress sheet ----------------------------------------------------------------------

void QvNeuronWindowControllerCommon::beginProgressSheet(const QString& title)
{
    if (progress_->attached.exchange(true))
        return;
    progress_->cancelled = false;
    // From a job's thread the sheet is made on the main queue; the job's later updates are
    // queued behind it, so none is lost.
    std::weak_ptr<ProgressState> weak = progress_;
    QPointer<WindowNS> parent = window();
    qvRunOnMainOrPost([weak, parent, title] {
        auto state = weak.lock();
        if (!state || !state->attached || state->sheet)
            return;
        auto* sheet = new QProgressDialog(parent);
        sheet->setWindowModality(Qt::WindowModal);
        sheet->setWindowTitle(QStringLiteral("QvNeuron"));
        sheet->setLabelText(title);
        sheet->setRange(0, 100);
        sheet->setMinimumDuration(0);
        sheet->setAutoClose(false);
        sheet->setAutoReset(false);
        auto* cancel = new QPushButton(QStringLiteral("Cancel"));
        cancel->setCheckable(true);
        sheet->setCancelButton(cancel);
        // The dialog's own cancel would hide it at once; the job decides when the sheet goes.
        disconnect(sheet, &QProgressDialog::canceled, sheet, nullptr);
        QObject::connect(cancel, &QPushButton::clicked, sheet, [weak, cancel] {
            if (auto s = weak.lock())
                s->cancelled = true;
            cancel->setChecked(true);
            cancel->setEnabled(false);
        });
        // Escape or the window manager's close button mean Cancel too.
        const auto cancelled = [weak] {
            if (auto s = weak.lock())
                s->cancelled = true;
        };
        QObject::connect(sheet, &QProgressDialog::canceled, sheet, cancelled);
        QObject::connect(sheet, &QDialog::rejected, sheet, cancelled);
        state->sheet = sheet;
        state->cancel = cancel;
        sheet->setValue(0);
        sheet->show();
    });
}

void QvNeuronWindowControllerCommon::endProgressSheet()
{
    progress_->attached = false;
    std::weak_ptr<ProgressState> weak = progress_;
    qvRunOnMainOrPost([weak] {
        auto state = weak.lock();
        if (!state || state->attached)
            return;
        if (QProgressDialog* sheet = state->sheet) {
            state->sheet = nullptr;
            state->cancel = nullptr;
            sheet->hide();
            sheet->deleteLater();
        }
    });
}

QProgressDialog* QvNeuronWindowControllerCommon::progressSheet() const { return progress_->sheet; }

QPushButton* QvNeuronWindowControllerCommon::progressCancel() const { return progress_->cancel; }

// Off the main thread a value is queued whether or not the sheet is made yet: a sheet whose
// making was queued before it is there when it arrives.
void QvNeuronWindowControllerCommon::updateProgress(float value)
{
    std::weak_ptr<ProgressState> state = progress_;
    const auto apply = [state, value] {
        if (auto s = state.lock())
            if (s->sheet) {
                const float v = std::isfinite(value) ? std::clamp(value, 0.0f, 100.0f) : 0.0f;
                s->sheet->setValue(int(std::lround(v)));
            }
    };
    if (qvIsMainThread())
        apply();
    else
        dispatch_async(dispatch_get_main_queue(), apply);
}

void QvNeuronWindowControllerCommon::setProgressTitle(const char* title)
{
    std::weak_ptr<ProgressState> state = progress_;
    const QString text = QString::fromUtf8(title ? title : "");
    const auto apply = [state, text] {
        if (auto s = state.lock())
            if (s->sheet)
                s->sheet->setLabelText(text);
    };
    if (qvIsMainThread())
        apply();
    else
        dispatch_async(dispatch_get_main_queue(), apply);
}

int QvNeuronWindowControllerCommon::wasProgressCancelled() const { return progress_->cancelled ? 1 : 0; }

bool QvNeuronWindowControllerCommon::respondsToAction(std::string_view action) const
{
    return action == "cancelProgress:" || wincNS::respondsToAction(action);
}

void QvNeuronWindowControllerCommon::performAction(std::string_view action, QObject* sender)
{
    if (action == "cancelProgress:") {
        progress_->cancelled = true;
        return;
    }
    wincNS::performAction(action, sender);
}
