#include "lib/QvNeuron/ns/src/gui/view/QvNeuronDisplayWindow.h"

#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nscommands.h"
#include "lib/QvNeuron/ns/src/gui/nskeys.h"
#include "lib/QvNeuron/ns/src/gui/nsstatusbar.h"
#include "lib/QvNeuron/ns/src/gui/nsinteractor-window.h"
#include "platform/gui/EventNS.h"
#include "lib/QvNeuron/ns/src/gui/nspointtools3d.h"

#include "lib/QvNeuron/ns/src/gui/nsdisplaywindow.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronViewNS.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/gui/GeometryNS.h"
#include "platform/gui/ViewNS.h"
#include "platform/gui/WindowNS.h"
#include "platform/gui/ApplicationNS.h"
#include "ui/ViewCategoriesNS.h"
#include "ui/menuT.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-io-swc.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-passes.h"
#include "lib/QvNeuron/ns/src/std/nsconfigdb.h"
#include "core/qvStatus.h"

#include <QAction>
#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QCursor>
#include <QIcon>
#include <QToolButton>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QSet>

#include <functional>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QStandardPaths>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The library prints C texts.
void printLine(const std::string& text) { ns_println("%s", text.c_str()); }

QvNeuronDisplayWindow::OpenPanel& openPanelHook()
{
    static QvNeuronDisplayWindow::OpenPanel hook;
    return hook;
}

QString& configPathSetting()
{
    static QString path;
    return path;
}

QvNeuronDisplayWindow::MenuItemGate& menuItemGate()
{
    static QvNeuronDisplayWindow::MenuItemGate gate;
    return gate;
}

QPointer<QvNeuronDisplayWindow>& currentController()
{
    static QPointer<QvNeuronDisplayWindow> current;
    return current;
}

// The number the vertices of the next imported file get; it only rises, over the whole run.
uint32_t& importCounter()
{
    static uint32_t counter = 1;
    return counter;
}

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...)
{
    char text[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

// Both corrections, or none: the file must be one the tracer's configuration database reads, and
// each group must hold x, y and z. The database refuses a file as every other tracer command does
// (a group or key given twice, a comment after a group's keys), so a file the rest of the tracer
// cannot read moves and shrinks no imported tracing either.
bool readCorrections(std::array<float, 3>* shrinkage, std::array<float, 3>* translation)
{
    const QString path = QvNeuronDisplayWindow::configPath();
    if (path.isEmpty())
        return false;
    NsConfigDb db;
    if (ns_error_is_failure(ns_config_db_construct(&db)))
        return false;
    const QByteArray name = QFile::encodeName(path);
    bool complete = !ns_error_is_failure(ns_config_db_read(&db, name.constData(), nullptr));
    const char* const axes[3] = {"x", "y", "z"};
    for (const char* g : {"shrinkage", "translate"}) {
        complete = complete && ns_config_db_has_group(&db, g);
        for (const char* a : axes)
            complete = complete && ns_config_db_has_key(&db, g, a);
    }
    // A value that is no number (a word, true or false) counts as 0, as it always has.
    const auto number = [&db](const char* group, const char* key) {
        const uint32_t type = ns_config_db_key_type(&db, group, key);
        return type == NS_CONFIG_DB_INT || type == NS_CONFIG_DB_DOUBLE ? float(ns_config_db_get_double(&db, group, key))
                                                                        : 0.0f;
    };
    if (complete)
        for (int i = 0; i < 3; ++i) {
            (*shrinkage)[size_t(i)] = number("shrinkage", axes[i]);
            (*translation)[size_t(i)] = number("translate", axes[i]);
        }
    ns_config_db_destruct(&db);
    if (!complete)
        return false;
    // A shrinkage of 100 % or more would divide by zero or turn the model inside out: such a
    // file is taken as holding no correction at all.
    for (float s : *shrinkage)
        if (!std::isfinite(s) || s >= 100.0f)
            return false;
    for (float t : *translation)
        if (!std::isfinite(t))
            return false;
    return true;
}

// Whether two vertices at one place are linked through edges between vertices at that place: a
// neurite whose first point lies on the soma point (as most SWC writers put it) is part of one
// tree there, not a second copy of it.
bool joinedInPlace(const NsModelVertex* v, const NsModelVertex* w)
{
    const auto samePlace = [v](const NsModelVertex* u) {
        return u->position[0] == v->position[0] && u->position[1] == v->position[1] &&
               u->position[2] == v->position[2];
    };
    std::vector<const NsModelVertex*> stack{v};
    std::vector<const NsModelVertex*> seen{v};
    while (!stack.empty()) {
        const NsModelVertex* u = stack.back();
        stack.pop_back();
        for (const NsModelEdgeLink& e : u->edges) {
            const NsModelVertex* n = e.dest;
            if (!n || !samePlace(n) || std::find(seen.begin(), seen.end(), n) != seen.end())
                continue;
            if (n == w)
                return true;
            seen.push_back(n);
            stack.push_back(n);
        }
    }
    return false;
}

void logDuplicateVertices(NsModel* model)
{
    ns_println("begin ns_model_clean_dup_vertices()");
    for (const auto& [v, w] : ns_model_duplicate_vertices(model)) {
        if (joinedInPlace(v, w))
            continue;
        const float* p = v->position;
        printLine(format("duplicate vertex detected %f,%f,%f,%f,%u == %f,%f,%f,%f,%u", double(p[0]), double(p[1]),
                          double(p[2]), double(v->radius), unsigned(v->edges.size()), double(w->position[0]),
                          double(w->position[1]), double(w->position[2]), double(w->radius), unsigned(w->edges.size())));
    }
}

// The log lines of the search for self-loops and duplicate edges. An SWC file gives neither: each
// of its lines joins its own new vertex to one on an earlier line (the reader refuses any other
// parent), so no edge joins a vertex to itself and no pair of vertices is joined twice.
void logSelfLoopsAndDuplicateEdges()
{
    ns_println("begin ns_model_clean_self_loops()");
    ns_println("begin ns_model_clean_dup_edges()");
}

// Every item of a menu and its submenus.
template <class F>
void forEachItem(QMenu* menu, F&& f)
{
    if (!menu)
        return;
    for (QAction* a : menu->actions()) {
        f(a);
        if (a->menu())
            forEachItem(a->menu(), f);
    }
}

QAction* findItem(QMenu* menu, int64_t tag)
{
    if (!menu)
        return nullptr;
    for (QAction* a : menu->actions()) {
        if (!a->isSeparator() && menuItemTag(a) == tag)
            return a;
        if (a->menu())
            if (QAction* found = findItem(a->menu(), tag))
                return found;
    }
    return nullptr;
}

QvNeuronDisplayWindow* displayControllerOf(GuiWindow window)
{
    return qobject_cast<QvNeuronDisplayWindow*>(qvNeuronControllerOf(guiObjectOf(window)));
}

} // namespace

// ---- the range slider ----------------------------------------------------------------------------

QvNeuronRangeSlider::QvNeuronRangeSlider(QWidget* parent) : QWidget(parent)
{
    setMinimumWidth(80);
    setFixedHeight(18);
}

void QvNeuronRangeSlider::setMaximum(int maximum)
{
    maximum_ = std::max(0, maximum);
    setValues(low_, high_);
}

void QvNeuronRangeSlider::setValues(int low, int high)
{
    low = std::clamp(low, 0, maximum_);
    high = std::clamp(high, 0, maximum_);
    if (high < low)
        std::swap(low, high);
    if (low == low_ && high == high_)
        return;
    low_ = low;
    high_ = high;
    update();
    emit changed();
}

QSize QvNeuronRangeSlider::sizeHint() const { return {160, 18}; }

double QvNeuronRangeSlider::positionOf(int value) const
{
    const double usable = std::max(1, width() - 12);
    return 6 + (maximum_ > 0 ? usable * value / maximum_ : 0.0);
}

int QvNeuronRangeSlider::valueAt(double x) const
{
    const double usable = std::max(1, width() - 12);
    return int(std::lround(std::clamp((x - 6) / usable, 0.0, 1.0) * maximum_));
}

void QvNeuronRangeSlider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double mid = height() / 2.0;
    p.setPen(QPen(palette().mid().color(), 3));
    p.drawLine(QPointF(6, mid), QPointF(width() - 6, mid));
    p.setPen(QPen(palette().highlight().color(), 3));
    p.drawLine(QPointF(positionOf(low_), mid), QPointF(positionOf(high_), mid));
    p.setPen(palette().dark().color());
    p.setBrush(palette().button());
    for (int v : {low_, high_})
        p.drawEllipse(QPointF(positionOf(v), mid), 5, 5);
}

void QvNeuronRangeSlider::mousePressEvent(QMouseEvent* e)
{
    const double x = e->position().x();
    // The nearer knob; on a tie the one the drag can move away from the other.
    const double dl = std::abs(x - positionOf(low_)), dh = std::abs(x - positionOf(high_));
    dragging_ = dl < dh || (dl == dh && x < positionOf(low_)) ? 1 : 2;
    mouseMoveEvent(e);
}

void QvNeuronRangeSlider::mouseMoveEvent(QMouseEvent* e)
{
    if (!dragging_)
        return;
    const int v = valueAt(e->position().x());
    if (dragging_ == 1)
        setValues(std::min(v, high_), high_);
    else
        setValues(low_, std::max(v, low_));
}

void QvNeuronRangeSlider::mouseReleaseEvent(QMouseEvent*) { dragging_ = 0; }

// ---- the controller --------------------------------------------------------------------------------

QvNeuronDisplayWindow::QvNeuronDisplayWindow() : model_(std::make_unique<NsModel>())
{
    qvNeuronInstallDisplayHooks();
    const char* const titles[6] = {"File", "Edit", "Run", "View", "Render", "Help"};
    for (int i = 0; i < 6; ++i)
        menus_[i] = new QMenu(QString::fromLatin1(titles[i]));
    initMenus();
    // Check marks and enabling that follow the commands' queries are set as a menu opens.
    for (QMenu* m : menus_)
        connect(m, &QMenu::aboutToShow, this, [this] { refreshCommandStates(); });
    for (int i = 0; i < kStatusFields; ++i)
        statusBarText_ << QString();
    initInDisplayWindow();
}

QvNeuronDisplayWindow::~QvNeuronDisplayWindow()
{
    dealloc_app_display();
    if (ownsWorkspace_ && workspace_) {
        workspaceFree(workspace_);
        workspace_ = nullptr;
    }
    for (QMenu*& m : joined_) {
        delete m;
        m = nullptr;
    }
    for (QMenu*& m : menus_) {
        delete m;
        m = nullptr;
    }
    if (currentController() == this)
        currentController() = nullptr;
}

NsModel* QvNeuronDisplayWindow::model() const
{
    if (workspace_)
        if (NsModel* m = workspaceModel(workspace_))
            return m;
    return model_.get();
}

void QvNeuronDisplayWindow::initInDisplayWindow()
{
    if (!displayWindow_)
        displayWindow_ = new tagDisplayWindow{};
}

void QvNeuronDisplayWindow::dealloc_app_display()
{
    if (!displayWindow_)
        return;
    displayForget(displayWindow_);
    delete displayWindow_;
    displayWindow_ = nullptr;
}

void QvNeuronDisplayWindow::setView(QvNeuronViewNS* view)
{
    view_ = view;
    if (view) {
        view->setModel(model_.get());
        // Moves without a button reach the window (and the read-out) only through a view that
        // tracks the mouse.
        view->setMouseTracking(true);
    }
    setMouseView(view);
    installAccessories();
    showMenusInMenuBar();
    // The tracer's display: control 10000, the first per-view tables, the XY plane.
    if (window()) {
        // The view is set again with each frame loaded, which makes the display afresh: the line
        // width chosen for the tracer, given to it when the image opened, stays.
        const uint32_t lineWidth = displayWindow_ ? displayWindow_->lineWidth : 0;
        displayWindowCreate(guiWindowOf(window()), DISPLAY_CONTROL_ID, 0, DISPLAY_VIEW_XY);
        if (displayWindow_) {
            displayWindow_->workspace = workspace_;
            if (lineWidth > 0)
                displayWindow_->lineWidth = lineWidth;
        }
    }
}

QWidget* QvNeuronDisplayWindow::mainView() { return view_; }

void QvNeuronDisplayWindow::installAccessories()
{
    WindowNS* w = window();
    if (!w || accessories_)
        return;
    // The status bar and the sliders sit under the content view, in the window's own column.
    auto* column = qobject_cast<QBoxLayout*>(w->layout());
    if (!column)
        return;
    auto* bar = new QWidget(w);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 2, 4, 2);
    sliceSliderText_ = new QLabel(QStringLiteral("0"), bar);
    sliceSlider_ = new QSlider(Qt::Horizontal, bar);
    sliceSlider_->setMaximumWidth(160);
    dispRangeSlider_ = new QvNeuronRangeSlider(bar);
    statusBar_ = new QLabel(bar);
    statusBar_->setTextInteractionFlags(Qt::NoTextInteraction);
    statusBar_->setMinimumWidth(40);
    row->addWidget(sliceSliderText_);
    row->addWidget(sliceSlider_);
    row->addWidget(dispRangeSlider_);
    row->addWidget(statusBar_, 1);
    sliceSlider_->hide();
    sliceSliderText_->hide();
    column->addWidget(bar);
    accessories_ = bar;
    installToolButtons(column);
    connect(sliceSlider_, &QSlider::valueChanged, this, [this] { sliceSliderAction(); });
    connect(dispRangeSlider_, &QvNeuronRangeSlider::changed, this, [this] { dispRangeSliderAction(); });
}

void QvNeuronDisplayWindow::installToolButtons(QBoxLayout* column)
{
    // The eleven tool buttons above the view, tagged as the tracer finds them: the eight mouse
    // tools, then the three projections (tag 11008 is not used). Each picture is its cursor's.
    static constexpr const char* kTitles[11] = {"Zoom", "Track", "Seed", "Measure", "Spine", "Neurite",
                                                "ROI",  "Magnet", "XY", "ZY", "XZ"};
    static constexpr const char* kToolTips[11] = {"Zoom",    "Track",  "Seed", "Measure", "Spine", "Neurite", "ROI",
                                                  "Magnet",  "XY Projection (Axial)", "ZY Projection (Side)",
                                                  "XZ Projection (Side)"};
    auto* bar = new QWidget(window());
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(2);
    for (size_t i = 0; i < kMainToolButtons.size(); ++i) {
        auto* button = new QToolButton(bar);
        button->setText(QString::fromLatin1(kTitles[i]));
        button->setToolTip(QString::fromLatin1(kToolTips[i]));
        button->setCheckable(true);
        button->setAutoRaise(true);
        if (const auto* cursor = static_cast<const QCursor*>(guiLoadCursor(nullptr, kMainToolButtons[i].cursorName));
            cursor && !cursor->pixmap().isNull()) {
            button->setIcon(QIcon(cursor->pixmap()));
            button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        }
        setViewTagNS(button, kMainToolButtons[i].tag);
        // A click presses the button as it asks for its command; the tracer releases the
        // others (and presses a clicked button again when its tool was chosen already).
        connect(button, &QToolButton::clicked, this, [this, button] { performAction("action:", button); });
        row->addWidget(button);
    }
    row->addStretch(1);
    column->insertWidget(0, bar);
}

void QvNeuronDisplayWindow::setOpenPanel(OpenPanel panel) { openPanelHook() = std::move(panel); }

void QvNeuronDisplayWindow::setConfigPath(const QString& path) { configPathSetting() = path; }

QString QvNeuronDisplayWindow::configPath()
{
    if (!configPathSetting().isEmpty())
        return configPathSetting();
    // The one the start-up found, else where it puts it: "QvNeuron" in the user's application data.
    if (!mainTracerState().configPath.isEmpty())
        return mainTracerState().configPath;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("QvNeuron/config"));
}

uint32_t QvNeuronDisplayWindow::nextImportNumber() { return importCounter(); }

bool QvNeuronDisplayWindow::respondsToAction(std::string_view action) const
{
    return action == "menuItem:" || action == "action:" || QvNeuronWindowControllerCommon::respondsToAction(action);
}

void QvNeuronDisplayWindow::performAction(std::string_view action, QObject* sender)
{
    if (action == "menuItem:") {
        menuItem(qobject_cast<QAction*>(sender));
        return;
    }
    // A tool button: its tag (an action's, or the "tag" property of a control) with notify 1.
    if (action == "action:") {
        if (auto* item = qobject_cast<QAction*>(sender))
            mainWindowCommand(menuItemTag(item), 1);
        else if (sender && sender->property("tag").isValid())
            mainWindowCommand(sender->property("tag").toLongLong(), 1);
        return;
    }
    QvNeuronWindowControllerCommon::performAction(action, sender);
}

void QvNeuronDisplayWindow::menuItem(QAction* item)
{
    if (!item)
        return;
    // A window whose image has no record of its frame and channel any more takes no command.
    acquireControl();
    if (menuItemGate() && !menuItemGate()(this))
        return;
    mainWindowCommand(menuItemTag(item), 0);
}

void QvNeuronDisplayWindow::setMenuItemGate(MenuItemGate gate) { menuItemGate() = std::move(gate); }

NsCommandContext QvNeuronDisplayWindow::commandContext(int64_t command, int notify, int fromKey)
{
    NsCommandContext context;
    context.window = guiWindowOf(this);
    context.record = commandRecord_ ? commandRecord_ : mainWindowRec_ ? mainWindowRec_ : mainWindowRecord();
    context.workspace = workspace_ ? workspace_ : context.record ? context.record->workspace : nullptr;
    context.command = command >= INT32_MIN && command <= INT32_MAX ? int32_t(command) : 0;
    context.notify = notify;
    context.fromKey = fromKey;
    return context;
}

bool QvNeuronDisplayWindow::mainWindowCommand(int64_t command, int notify, int fromKey)
{
    if (command < INT32_MIN || command > INT32_MAX || !nsCommandInScope(NsCommandScope::Display, int32_t(command)))
        return false;
    // The handlers work on the record of the window the command came from.
    acquireControl();
    if (tagMainWindow* own = commandRecord_ ? commandRecord_ : mainWindowRec_)
        setMainWindowRecord(own);
    const QPointer<QvNeuronDisplayWindow> self(this);
    const bool handled = nsDispatchCommand(NsCommandScope::Display, commandContext(command, notify, fromKey));
    if (self)
        refreshCommandStates();
    return handled;
}

void QvNeuronDisplayWindow::refreshCommandStates()
{
    // Without an image the items stay as closing it left them: none checked, only opening one
    // and the help enabled; the options' marks come back with the next image.
    if (!workspace_)
        return;
    for (QMenu* m : menus_)
        forEachItem(m, [&](QAction* a) {
            if (a->isSeparator() || a->menu())
                return;
            const NsCommandContext context = commandContext(menuItemTag(a), 0);
            if (!nsFindCommand(NsCommandScope::Display, context.command))
                return;
            if (const std::optional<bool> checked = nsCommandChecked(NsCommandScope::Display, context)) {
                a->setCheckable(true);
                a->setChecked(*checked);
            }
            // A command with an enable query is enabled as it says; the others as the window
            // set them (image open or not).
            if (nsFindCommand(NsCommandScope::Display, context.command)->enabled)
                a->setEnabled(nsCommandEnabled(NsCommandScope::Display, context));
        });
}

// ---- records and control -------------------------------------------------------------------

void QvNeuronDisplayWindow::setWorkspace(_WorkspaceResource* ws)
{
    if (ownsWorkspace_ && workspace_ && workspace_ != ws)
        workspaceFree(workspace_);
    ownsWorkspace_ = false;
    workspace_ = ws;
    if (displayWindow_)
        displayWindow_->workspace = ws;
}

void QvNeuronDisplayWindow::adoptWorkspace(_WorkspaceResource* ws)
{
    setWorkspace(ws);
    ownsWorkspace_ = ws != nullptr;
}

void* QvNeuronDisplayWindow::workspace() const { return workspace_; }

_WorkspaceResource* QvNeuronDisplayWindow::workspaceResource() const { return workspace_; }

void QvNeuronDisplayWindow::acquireControlInDisplay()
{
    initInDisplayWindow();
    hwndHolder_ = guiWindowOf(window());
    displayAcquire(displayWindow_, hwndHolder_);
}

void QvNeuronDisplayWindow::acquireControl()
{
    acquireControlInDisplay();
    currentController() = this;
}

QvNeuronDisplayWindow* QvNeuronDisplayWindow::current() { return currentController(); }

int QvNeuronDisplayWindow::currentMouseMode() const { return displayState().mouseMode; }

int64_t QvNeuronDisplayWindow::SendMessage(int32_t message, uint64_t wParam, uint64_t lParam)
{
    acquireControl();
    const GuiWindow w = guiWindowOf(window());
    if (message == nsMsg::Wheel)
        displayWheelZoom(w, message, wParam, lParam);
    if (message == nsMsg::Repaint) {
        displayState().needsRedraw = 1;
        refresh();
    }
    // The workspace the window shows is the controller's too (its menus and tools ask it).
    if (message == nsMsg::SetWorkspace) {
        auto* ws = reinterpret_cast<_WorkspaceResource*>(uintptr_t(lParam));
        if (ws != workspace_)
            setWorkspace(ws);
    }
    return displayWindowProc(w, message, wParam, lParam);
}

void QvNeuronDisplayWindow::GetClientRect(GuiRect* out) const
{
    *out = GuiRect{0, 0, 0, 0};
    if (!view_)
        return;
    // The view's frame with its origin where the mouse positions have theirs (the view's
    // top-left): the status bar under the view must not shift the centre of the image.
    const QSizeF size = geomNS::frame(view_).size();
    const double x0 = std::min(0.0, size.width()), x1 = std::max(0.0, size.width());
    const double y0 = std::min(0.0, size.height()), y1 = std::max(0.0, size.height());
    *out = GuiRect{int32_t(x0), int32_t(y0), int32_t(x1), int32_t(y1)};
}

// ---- menus ----------------------------------------------------------------------------------

void qvNeuronFillMenus(QMenu* const* menus, const std::vector<NsMenuTable>& tables, QvNeuronWindowControllerCommon* target)
{
    for (size_t m = 0; m < tables.size(); ++m) {
        QMenu* menu = menus[m];
        if (!menu)
            continue;
        std::vector<QMenu*> open{menu};
        const NsMenuTable& t = tables[m];
        for (size_t i = 0; i < t.count; ++i) {
            const NsMenuEntry& e = t.entries[i];
            QMenu* into = open.back();
            switch (e.kind) {
            case NsMenuEntry::Separator: into->addSeparator(); break;
            case NsMenuEntry::Submenu: {
                auto* sub = new QMenu(QString::fromUtf8(e.title), into);
                into->addMenu(sub);
                open.push_back(sub);
                break;
            }
            case NsMenuEntry::SubmenuEnd:
                if (open.size() > 1)
                    open.pop_back();
                break;
            case NsMenuEntry::Item: {
                QAction* item = into->addAction(QString::fromUtf8(e.title));
                item->setData(qlonglong(e.command));
                if (e.key) {
                    // The bare letter is shown; the key itself reaches the tracer's keyboard
                    // commands, which carry out the same command.
                    item->setShortcut(QKeySequence(QString(QChar::fromLatin1(e.key)).toUpper()));
                    item->setShortcutContext(Qt::WidgetShortcut);
                }
                QPointer<QvNeuronWindowControllerCommon> to(target);
                QObject::connect(item, &QAction::triggered, item, [to, item] {
                    // Qt flips a checkable item before it reports the choice; the commands
                    // read the check mark as it was and set it themselves.
                    if (item->isCheckable())
                        item->setChecked(!item->isChecked());
                    if (to)
                        to->performAction("menuItem:", item);
                });
                break;
            }
            }
        }
    }
}

void QvNeuronDisplayWindow::showMenusInMenuBar()
{
    WindowNS* w = window();
    if (!w)
        return;
    w->setShowsMenuBar(true);
    QMenuBar* bar = w->menuBarNS();
    if (!bar)
        return;
    // The tracer's menus follow the program's; the bar is rebuilt whenever the program's
    // menus change, so they are put back after each rebuild.
    // A menu of the program with a title of the tracer's menus (File, Edit) is joined with it
    // into one menu in its place, so that no title shows twice.
    const auto append = [this, bar = QPointer<QMenuBar>(bar)] {
        if (!bar)
            return;
        for (int i = 0; i < 6; ++i) {
            QMenu* m = menus_[i];
            if (!m)
                continue;
            QAction* program = nullptr;
            for (QAction* a : bar->actions())
                if (a->menu() && a->menu() != m && a->menu() != joined_[i] && a->text() == m->title()) {
                    program = a;
                    break;
                }
            if (!program) {
                const bool shown = bar->actions().contains(m->menuAction()) ||
                                   (joined_[i] && bar->actions().contains(joined_[i]->menuAction()));
                if (!shown)
                    bar->addMenu(m);
                continue;
            }
            if (!joined_[i]) {
                joined_[i] = new QMenu(m->title());
                connect(joined_[i], &QMenu::aboutToShow, this, [this, i] { fillJoinedMenu(i, true); });
            }
            joinedProgram_[i] = program->menu();
            bar->removeAction(m->menuAction());
            bar->removeAction(joined_[i]->menuAction());
            bar->insertMenu(program, joined_[i]);
            bar->removeAction(program);
            fillJoinedMenu(i, false);
        }
    };
    append();
    if (!menuBarFollowsProgram_) {
        connect(w, &WindowNS::menuBarMade, this, append);
        menuBarFollowsProgram_ = true;
    }
}

void QvNeuronDisplayWindow::fillJoinedMenu(int i, bool validate)
{
    QMenu* joined = joined_[i];
    QMenu* own = menus_[i];
    QMenu* program = joinedProgram_[i];
    if (!joined || !own)
        return;
    // Each menu validates (and may rebuild) its items as it opens; the joined menu opens for both.
    if (validate) {
        Q_EMIT own->aboutToShow();
        if (program)
            Q_EMIT program->aboutToShow();
    }
    // The items stay their menus' own: clearing takes back only the separator made here. A title
    // both menus hold ("Close", "Open...", "Select All") shows once: the tracer's item where it
    // can be chosen, else the program's.
    joined->clear();
    const auto plain = [](QString t) {
        t.remove(QLatin1Char('&'));
        t = t.trimmed();
        while (t.endsWith(QLatin1Char('.')) || t.endsWith(QChar(0x2026)))
            t.chop(1);
        return t.trimmed();
    };
    QSet<QString> programTitles, ownChosen;
    if (program)
        for (QAction* a : program->actions())
            if (!a->isSeparator() && a->isVisible())
                programTitles.insert(plain(a->text()));
    // Separators only between items kept, never two together nor at an end.
    const auto addKept = [joined](const QList<QAction*>& items, const std::function<bool(QAction*)>& keep) {
        QList<QAction*> kept;
        for (QAction* a : items) {
            if (a->isSeparator()) {
                if (!kept.isEmpty() && !kept.back()->isSeparator())
                    kept.append(a);
            } else if (keep(a)) {
                kept.append(a);
            }
        }
        while (!kept.isEmpty() && kept.back()->isSeparator())
            kept.removeLast();
        joined->addActions(kept);
        return !kept.isEmpty();
    };
    const bool any = addKept(own->actions(), [&](QAction* a) {
        const QString t = plain(a->text());
        if (!a->isEnabled() && a->isVisible() && programTitles.contains(t))
            return false;
        ownChosen.insert(t);
        return true;
    });
    if (program) {
        QList<QAction*> rest;
        bool items = false;
        for (QAction* a : program->actions())
            if (a->isSeparator() || !ownChosen.contains(plain(a->text()))) {
                rest.append(a);
                items = items || !a->isSeparator();
            }
        if (any && items)
            joined->addSeparator();
        addKept(rest, [](QAction*) { return true; });
    }
}

void QvNeuronDisplayWindow::initMenus()
{
    if (!menus_[0] || !menus_[0]->isEmpty())
        return;
    qvNeuronFillMenus(menus_, nsDisplayMenuTables(), this);
}

QAction* QvNeuronDisplayWindow::getMenuItem(int64_t tag) const
{
    for (QMenu* m : menus_)
        if (QAction* a = findItem(m, tag))
            return a;
    return nullptr;
}

void QvNeuronDisplayWindow::EnableMenuItems(bool enabled)
{
    for (QMenu* m : menus_)
        forEachItem(m, [&](QAction* a) { a->setEnabled(enabled); });
    refreshCommandStates();
}

void QvNeuronDisplayWindow::SetMenuItemsChecked(bool checked)
{
    for (QMenu* m : menus_)
        forEachItem(m, [&](QAction* a) {
            if (a->isSeparator() || a->menu())
                return;
            a->setCheckable(true);
            a->setChecked(checked);
        });
}

void QvNeuronDisplayWindow::menuWillOpen(QMenu* menu)
{
    QvNeuronWindowControllerCommon::menuWillOpen(menu);
    if (menu != contextualMenu() || displayState().mouseMode != DISPLAY_TOOL_ZOOM)
        return;
    const std::pair<const char*, int> items[] = {
        {"Fit Image", 76990}, {"Actual Pixels", 76991}, {"Zoom In", 76992}, {"Zoom Out", 76993}};
    for (const auto& [title, tag] : items) {
        QAction* item = menu->addAction(QString::fromLatin1(title));
        item->setData(qlonglong(tag));
        connect(item, &QAction::triggered, this, [this, item] { CM_eDISPLAY_WINDOW_MOUSE_MODE_ZOOM(item); });
    }
}

void QvNeuronDisplayWindow::CM_eDISPLAY_WINDOW_MOUSE_MODE_ZOOM(QAction* item)
{
    acquireControl();
    // The mouse location in window coordinates, each coordinate truncated.
    QPointF at;
    if (WindowNS* w = window())
        at = geomNS::windowPointFromWidget(w, w->mapFromGlobal(QCursor::pos()));
    if (view_)
        at = geomNS::convertPoint(at, nullptr, view_);
    displayZoomContext(guiWindowOf(window()), int32_t(at.x()), int32_t(at.y()), uint32_t(menuItemTag(item)));
}

// ---- status bar ------------------------------------------------------------------------------

void QvNeuronDisplayWindow::statusBarSetField(const QString& text, int field)
{
    if (field < 0 || field >= kStatusFields)
        return;
    statusBarText_[field] = text;
    if (statusBar_)
        statusBar_->setText(nsStatusBarText(statusBarText_));
}

void QvNeuronDisplayWindow::setStatusBarText(const QStringList& texts)
{
    for (int i = 0; i < kStatusFields; ++i)
        statusBarSetField(i < texts.size() ? texts[i] : QString(), i);
}

// ---- sliders ------------------------------------------------------------------------------------

void QvNeuronDisplayWindow::setupDispRangeSlider(int maximum, int low, int high)
{
    if (!dispRangeSlider_)
        return;
    QSignalBlocker block(dispRangeSlider_);
    dispRangeSlider_->setMaximum(maximum);
    dispRangeSlider_->setValues(low, high);
    rangeLow_ = dispMin();
    rangeHigh_ = dispMax();
}

void QvNeuronDisplayWindow::dispRange(int32_t* low, int32_t* high) const
{
    *low = rangeLow_;
    *high = rangeHigh_;
}

void QvNeuronDisplayWindow::dispRangeSliderAction()
{
    rangeLow_ = dispMin();
    rangeHigh_ = dispMax();
    rebuildSliceView();
    if (view_)
        view_->repaint();
}

int QvNeuronDisplayWindow::dispMin() const { return dispRangeSlider_ ? dispRangeSlider_->low() : 0; }

int QvNeuronDisplayWindow::dispMax() const { return dispRangeSlider_ ? dispRangeSlider_->high() : 255; }

void QvNeuronDisplayWindow::setupSliceSlider()
{
    if (!sliceSlider_)
        return;
    const bool on = workspaceOptions().sliceViewer;
    sliceSlider_->setVisible(on);
    sliceSliderText_->setVisible(on);
    if (!on)
        return;
    acquireControl();
    const uint64_t current = workspaceOptions().currentSlice;
    QSignalBlocker block(sliceSlider_);
    if (workspace_) {
        const NsBox3s* roi = workspaceRoi(workspace_);
        sliceSlider_->setMinimum(roi->c1.z);
        sliceSlider_->setMaximum(roi->c2.z);
    }
    sliceSlider_->setValue(int(std::min<uint64_t>(current, INT32_MAX)));
    sliceSliderText_->setText(QString::number(qulonglong(current)));
}

void QvNeuronDisplayWindow::sliceSliderAction()
{
    acquireControl();
    if (!sliceSlider_)
        return;
    int value = sliceSlider_->value();
    if (workspace_) {
        const NsBox3s* roi = workspaceRoi(workspace_);
        value = std::clamp<int>(value, std::min(roi->c1.z, roi->c2.z), std::max(roi->c1.z, roi->c2.z));
    }
    workspaceOptions().currentSlice = uint64_t(std::max(0, value));
    sliceSliderText_->setText(QString::number(std::max(0, value)));
    rebuildSliceView();
    if (view_)
        immediateDisplay(view_);
    // An open 3-D viewer shows the slice too: it follows the slider as it follows the keys.
    if (tagMainWindow* own = mainWindowRec_ ? mainWindowRec_ : mainWindowRecord(); own && workspace_ &&
        own->workspace == workspace_)
        mainRedrawThreeD(*own);
}

void QvNeuronDisplayWindow::rebuildSliceView()
{
    if (workspace_ && workspaceOptions().sliceViewer)
        workspaceBuildSlice(workspace_, workspaceOptions().currentSlice);
}

QString QvNeuronDisplayWindow::chooseFile(const QString& title, const QStringList& types)
{
    if (openPanelHook())
        return openPanelHook()(window(), title, types);
    QStringList patterns;
    for (const QString& t : types)
        patterns << QStringLiteral("*.") + t;
    return QFileDialog::getOpenFileName(window(), title, QString(),
                                        patterns.isEmpty() ? QString() : patterns.join(QLatin1Char(' ')), nullptr,
                                        QFileDialog::DontUseNativeDialog);
}

void QvNeuronDisplayWindow::importSwc(const QString& givenPath)
{
    QString path = givenPath;
    if (path.isEmpty()) {
        const QString title = QStringLiteral("Import SWC");
        const QStringList types{QStringLiteral("swc")};
        if (openPanelHook()) {
            path = openPanelHook()(window(), title, types);
        } else {
            path = QFileDialog::getOpenFileName(window(), title, QString(), QStringLiteral("SWC (*.swc)"), nullptr,
                                                QFileDialog::DontUseNativeDialog);
        }
        if (path.isEmpty())
            return;
    }

    auto imported = std::make_unique<NsModel>();
    NsSwcHeader header;
    int64_t line = 0;
    const QByteArray name = QFile::encodeName(path);
    const NsError error = ns_model_read_swc(imported.get(), &header, name.constData(), 0, &line);
    if (ns_error_is_failure(error)) {
        // A file read only in part is not merged: the user learns where it went wrong.
        if (line > 0)
            alertCritical(QString(), 0, "An error was found on line %lld.", static_cast<long long>(line));
        else
            alertCritical(QString(), 0, "%s", ns_error_code_to_string(error));
        return;
    }
    ns_print("\n");
    ns_println("read swc OK");
    ns_println("marking manually traced...");
    // The duplicates are looked for where the file put the vertices, before they are moved.
    logDuplicateVertices(imported.get());

    const uint32_t number = importCounter()++;
    std::array<float, 3> shrinkage{0, 0, 0}, translation{0, 0, 0};
    if (!readCorrections(&shrinkage, &translation))
        shrinkage = translation = {0, 0, 0};
    const float fx = 100.0f / (100.0f - shrinkage[0]);
    const float fy = 100.0f / (100.0f - shrinkage[1]);
    const float fz = 100.0f / (100.0f - shrinkage[2]);
    // One walk for what the import does to each vertex: marked as traced by hand, the file number
    // set, translated and then shrunk. It need not look at the edges (see the log lines below).
    for (const auto& v : imported->vertices) {
        v->flags |= NS_MODEL_VERTEX_FLAG_EDITED;
        v->file_num = number;
        for (int i = 0; i < 3; ++i)
            v->position[i] += translation[size_t(i)];
        v->position[0] *= fx;
        v->position[1] *= fy;
        v->position[2] *= fz;
        v->radius *= (fx + fy) / 2.0f;
    }
    logSelfLoopsAndDuplicateEdges();
    ns_println("setting file number...");
    printLine(format("translating vertices by %f, %f, %f", double(translation[0]), double(translation[1]),
                      double(translation[2])));
    printLine(format("applying SHRINKAGE %f%%, %f%%, %f%%", double(shrinkage[0]), double(shrinkage[1]),
                      double(shrinkage[2])));

    ns_println("adding imported model to existing model...");
    ns_print("Calculating error...");
    // The imported edges carry depth-first sections from here on (the file's own columns are
    // replaced), as when the model is sectioned for a save.
    const NsError sectioned = ns_model_section(imported.get(), NS_MODEL_SECTIONING_DEPTH_FIRST, nullptr);
    if (ns_error_is_failure(sectioned))
        ns_println("%s", ns_error_code_to_string(sectioned));
    NsModel* into = model();
    const double error2d = ns_model_mean_error_2d(imported.get(), into);
    const double error3d = ns_model_mean_error_3d(imported.get(), into);
    printLine(format(" 2D=%f 3D=%f", error2d, error3d));

    // The imported model is not kept: its vertices move into the window's model (the merge's
    // result without copying each vertex).
    // The window's components keep the first numbers and the imported ones follow in their list
    // order, as a numbering of the joined list finds them (no edge joins the two): the sectioning
    // numbered the imported components already, so only the window's are counted again.
    const bool numbered = !ns_error_is_failure(sectioned);
    NsModelRenumber renumber;
    if (numbered) {
        renumber.offset = ns_model_number_components(into);
        renumber.colour = 1;
    }
    ns_model_absorb(into, imported.get(), numbered ? &renumber : nullptr);
    if (!numbered)
        ns_model_number_components(into);
    // The 3-D view draws the same model.
    if (tagMainWindow* r = mainWindowRecord(); r && workspace_ && r->workspace == workspace_)
        mainRedrawThreeD(*r);
    imported.reset();
    ns_print("\n");
    refresh();
}

void QvNeuronDisplayWindow::refresh()
{
    if (view_)
        view_->update();
}

// ---- the display window's side of the router and of the job runner -------------------------------

namespace {

// The key handlers the display falls back on: Option switches the zoom tool to zooming out
// while it is held, and releasing it cancels a band being dragged. Keys are ignored while a band
// is dragged.
int64_t tracerOptionKeyDown(uint64_t key)
{
    NsDisplayState& s = displayState();
    if (s.buttonDown || key != uint64_t(nsVk::Option))
        return 0;
    s.optionDown = 1;
    if (s.mouseMode == DISPLAY_TOOL_ZOOM)
        displayZoomOutCursor();
    return 1;
}

int64_t tracerOptionKeyUp(uint64_t key)
{
    NsDisplayState& s = displayState();
    if (key != uint64_t(nsVk::Option))
        return 0;
    tagDisplayWindow* r = s.currentDisplay;
    if (!r || !r->workspace)
        return 1;
    displayCancelBand();
    // A band dragged in the 3-D view goes with the key too.
    oglCancelBand();
    s.optionDown = 0;
    if (s.mouseMode == DISPLAY_TOOL_ZOOM)
        displayZoomInCursor();
    return 1;
}

// Called on the job's thread; the sheet itself is made and removed on the main queue.
void jobShowProgress(GuiWindow window)
{
    if (QvNeuronWindowControllerCommon* c = qvNeuronControllerOf(guiObjectOf(window)))
        c->beginProgressSheet(QString());
}

void jobHideProgress(GuiWindow window)
{
    if (QvNeuronWindowControllerCommon* c = qvNeuronControllerOf(guiObjectOf(window)))
        c->endProgressSheet();
}

} // namespace

void qvNeuronInstallDisplayHooks()
{
    qvNeuronInstallGuiBridge();
    // The window's own answers; what other parts installed (the depth finder, the key handlers,
    // fit and actual pixels) stays.
    NsDisplayHooks h = displayHooks();
    h.acquire = [](GuiWindow window) {
        if (QvNeuronDisplayWindow* c = displayControllerOf(window))
            c->acquireControlInDisplay();
    };
    h.invalidate = [](GuiWindow window) {
        if (QvNeuronDisplayWindow* c = displayControllerOf(window))
            if (c->view())
                c->view()->update();
    };
    h.clientRect = [](GuiWindow window, GuiRect* out) {
        QvNeuronDisplayWindow* c = displayControllerOf(window);
        if (!c)
            return false;
        c->GetClientRect(out);
        return true;
    };
    h.statusField = [](const char* text, int field) {
        if (QvNeuronDisplayWindow* c = QvNeuronDisplayWindow::current())
            c->statusBarSetField(QString::fromUtf8(text ? text : ""), field);
    };
    h.drawBand = [](GuiWindow window, int32_t sx, int32_t sy, int32_t x, int32_t y, bool show) {
        QvNeuronDisplayWindow* c = displayControllerOf(window);
        if (!c || !c->view())
            return;
        if (show)
            c->view()->showBand(QRect(QPoint(std::min(sx, x), std::min(sy, y)),
                                      QSize(std::abs(x - sx), std::abs(y - sy))));
        else
            c->view()->hideBand();
    };
    if (!h.keyDown)
        h.keyDown = tracerOptionKeyDown;
    if (!h.keyUp)
        h.keyUp = tracerOptionKeyUp;
    displaySetHooks(h);

    // The job runner's sheet and menu hooks: only those nothing else has installed yet.
    GuiJobHooks j;
    j.showProgress = jobShowProgress;
    j.hideProgress = jobHideProgress;
    j.updateProgress = [](GuiWindow window, float percent) {
        if (QvNeuronWindowControllerCommon* c = qvNeuronControllerOf(guiObjectOf(window)))
            c->updateProgress(percent);
    };
    j.setProgressTitle = [](GuiWindow window, const char* title) {
        if (QvNeuronWindowControllerCommon* c = qvNeuronControllerOf(guiObjectOf(window)))
            c->setProgressTitle(title);
    };
    j.wasProgressCancelled = [](GuiWindow window) {
        QvNeuronWindowControllerCommon* c = qvNeuronControllerOf(guiObjectOf(window));
        return c && c->wasProgressCancelled() != 0;
    };
    j.setStatusField = [](const char* text, int field) {
        const QString t = QString::fromUtf8(text ? text : "");
        qvRunOnMainOrPost([t, field] {
            if (QvNeuronDisplayWindow* c = QvNeuronDisplayWindow::current())
                c->statusBarSetField(t, field);
        });
    };
    GuiJobHooks present = guiJobHooks();
    const auto fill = [](auto& slot, auto value) {
        if (!slot)
            slot = value;
    };
    fill(present.showProgress, j.showProgress);
    fill(present.hideProgress, j.hideProgress);
    fill(present.updateProgress, j.updateProgress);
    fill(present.setProgressTitle, j.setProgressTitle);
    fill(present.wasProgressCancelled, j.wasProgressCancelled);
    fill(present.setStatusField, j.setStatusField);
    guiSetJobHooks(&present);

    // The workspace's questions about the window's display range, and its answer after a read.
    WorkspaceHooks w = workspaceHooks();
    w.displayRange = [](GuiWindow window, int32_t* low, int32_t* high) {
        QvNeuronDisplayWindow* c = displayControllerOf(window);
        if (!c)
            return false;
        c->dispRange(low, high);
        return true;
    };
    w.setDisplayRange = [](GuiWindow window, uint64_t maximum, uint64_t low, uint64_t high) {
        QPointer<QObject> target(guiObjectOf(window));
        const auto clip = [](uint64_t v) { return int(std::min<uint64_t>(v, INT32_MAX)); };
        qvRunOnMainOrPost([target, maximum = clip(maximum), low = clip(low), high = clip(high)] {
            if (QvNeuronDisplayWindow* c = displayControllerOf(guiWindowOf(target.data())))
                c->setupDispRangeSlider(maximum, low, high);
        });
    };
    workspaceSetHooks(&w);

    GuiMenuHooks m;
    m.setEnabled = [](GuiWindow window, int id, bool flag) {
        if (QvNeuronWindowControllerCommon* c = qvNeuronControllerOf(guiObjectOf(window)))
            c->SetMenuItemEnabled(id, flag);
    };
    m.setChecked = [](GuiWindow window, int id, bool flag) {
        if (QvNeuronWindowControllerCommon* c = qvNeuronControllerOf(guiObjectOf(window)))
            c->SetMenuItemChecked(id, flag);
    };
    m.isChecked = [](GuiWindow window, int id) {
        QvNeuronWindowControllerCommon* c = qvNeuronControllerOf(guiObjectOf(window));
        return c && c->IsMenuItemChecked(id);
    };
    m.enableAll = [](GuiWindow window, bool flag) {
        if (QvNeuronDisplayWindow* c = displayControllerOf(window))
            c->EnableMenuItems(flag);
    };
    m.checkAll = [](GuiWindow window, bool flag) {
        if (QvNeuronDisplayWindow* c = displayControllerOf(window))
            c->SetMenuItemsChecked(flag);
    };
    guiSetMenuHooks(&m);
}

void qvNeuronInstallKeyCommands()
{
    qvNeuronInstallDisplayHooks();
    NsDisplayHooks h = displayHooks();
    h.keyDown = appKeyDown;
    h.keyUp = appKeyUp;
    displaySetHooks(h);
    NsKeyHooks& k = nsKeyHooks();
    // The keys' commands go where the current display window's menu items go.
    k.sendCommand = [](int32_t command) {
        if (QvNeuronDisplayWindow* c = QvNeuronDisplayWindow::current())
            c->mainWindowCommand(command, 0, 1);
    };
    k.controlDown = [] {
        ApplicationNS* app = ApplicationNS::shared();
        return app && (app->currentModifierFlags() & modNS::Control) != 0;
    };
    k.startSpin = [] {
        if (_OpenGLWindow* r = oglState().current)
            oglWindowStartSpin(r, 20);
    };
    k.stopSpin = [] {
        if (_OpenGLWindow* r = oglState().current)
            oglWindowStopSpin(r);
    };
}
