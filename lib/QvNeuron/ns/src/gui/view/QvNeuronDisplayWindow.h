#pragma once
// QvNeuronDisplayWindow: the controller of a neuron-tracing display window. It keeps the
// window's model (the traced neuron shown over the image), the display record
// (tagDisplayWindow) and the workspace shown, its six menus, the status bar with its nine
// texts, the display-range slider and the slice slider, and answers the menu action
// "menuItem:" by the command number in the item's tag: the number goes to the tracer's command
// dispatch (nscommands.h), whose handlers the parts of the tracer register at start-up.
//
// Messages (SendMessage) take the display control and go to the display router
// (displayWindowProc); the wheel goes to displayWheelZoom first, and the workspace of message
// 1025 (in lParam) becomes the controller's too. The view is the window's mouse view; the
// status bar and the sliders sit under it.
//
// Import SWC reads an SWC file into a new model, marks its vertices as manually traced, logs the
// duplicate vertices, self-loops and duplicate edges it finds (removing nothing), gives the
// vertices the next import number (1, 2, 3 ... over the whole run), applies the translation and
// shrinkage of the tracer's configuration file, logs the mean distance to the window's model,
// merges it into that model (the workspace's while there is one) and redraws. A file that cannot be read is reported and nothing is
// merged. Main thread only.

#include "lib/QvNeuron/ns/src/gui/nscommands.h"
#include "lib/QvNeuron/ns/src/gui/nsjobs.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronViewNS.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronWindowControllerCommon.h"
#include "lib/QvNeuron/ns/src/model/nsmodel.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QBoxLayout;

#include <atomic>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QSlider;
struct _WorkspaceResource;
struct tagDisplayWindow;
struct tagMainWindow;

// The two-knob slider of the display range: a range [0, maximum] with a low and a high knob
// (low <= high). Dragging a knob or setting a value emits changed().
class QvNeuronRangeSlider : public QWidget {
    Q_OBJECT
public:
    explicit QvNeuronRangeSlider(QWidget* parent = nullptr);
    void setMaximum(int maximum);
    int maximum() const { return maximum_; }
    // Both values are clamped into [0, maximum] and kept in order.
    void setValues(int low, int high);
    int low() const { return low_; }
    int high() const { return high_; }
    QSize sizeHint() const override;

signals:
    void changed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int valueAt(double x) const;
    double positionOf(int value) const;

    int maximum_ = 255;
    int low_ = 0;
    int high_ = 255;
    int dragging_ = 0;   // 1 low knob, 2 high knob
};

class QvNeuronDisplayWindow : public QvNeuronWindowControllerCommon {
    Q_OBJECT
public:
    static constexpr int64_t kCmdImportSwc = 40094;
    static constexpr int kStatusFields = 9;

    QvNeuronDisplayWindow();
    ~QvNeuronDisplayWindow() override;

    // The window's model: the workspace's (the one the slice views and the 3-D view draw) while
    // the window shows a workspace, else its own; and its view.
    NsModel* model() const;
    QvNeuronViewNS* view() const { return view_; }
    // Makes the view the window's mouse view and puts the status bar and sliders under it.
    void setView(QvNeuronViewNS* view);
    QWidget* mainView() override;

    // "menuItem:" with the item as sender: the item's tag is the command, carried out only while
    // the gate (when installed) lets the window's items act.
    void menuItem(QAction* item);
    using MenuItemGate = std::function<bool(QvNeuronDisplayWindow* controller)>;
    static void setMenuItemGate(MenuItemGate gate);
    // The tracer's command dispatch: the window takes control, its main record becomes the
    // current one, and the number goes to its registered handler (notify: 1 from a tool button,
    // 0 from a menu item). False when the number is outside the display window's ranges or has
    // no handler. Afterwards the items' check marks and enabling follow their queries.
    bool mainWindowCommand(int64_t command, int notify, int fromKey = 0);
    // The context a command of this window runs in.
    NsCommandContext commandContext(int64_t command, int notify, int fromKey = 0);
    // Every item of the six menus whose command has a check-mark or enable query follows it.
    void refreshCommandStates();
    // Imports an SWC file; with an empty path the user picks it ("Import SWC", type "swc");
    // cancelling changes nothing.
    void importSwc(const QString& path);

    // A file the user picks through the open panel below (empty: cancelled; no types: any file).
    QString chooseFile(const QString& title, const QStringList& types);
    // The open panel: (window, title, allowed types) -> the chosen path, empty when cancelled.
    // Tests answer it instead of a person; an empty function restores the platform panel.
    using OpenPanel = std::function<QString(WindowNS* window, const QString& title, const QStringList& types)>;
    static void setOpenPanel(OpenPanel panel);
    // The tracer's configuration file (groups "shrinkage" and "translate" with keys x, y, z).
    static void setConfigPath(const QString& path);
    static QString configPath();
    // The number the next imported file gives its vertices.
    static uint32_t nextImportNumber();

    // ---- records --------------------------------------------------------------------------
    // Allocates the display record when there is none.
    void initInDisplayWindow();
    void dealloc_app_display();
    tagDisplayWindow* displayWindow() const { return displayWindow_; }
    void setDisplayWindow(tagDisplayWindow* record) { displayWindow_ = record; }
    tagMainWindow* mainWindowRec() const { return mainWindowRec_; }
    void setMainWindowRec(tagMainWindow* record) { mainWindowRec_ = record; }
    // The record the window's commands work on (the tracer window's own; none: the current one).
    void setCommandRecord(tagMainWindow* record) { commandRecord_ = record; }
    tagMainWindow* commandRecord() const { return commandRecord_; }
    GuiWindow HWNDholder() const { return hwndHolder_; }
    // The workspace shown (not owned unless adopted: an adopted one is freed with the
    // controller).
    void setWorkspace(_WorkspaceResource* ws);
    void adoptWorkspace(_WorkspaceResource* ws);
    void* workspace() const override;
    _WorkspaceResource* workspaceResource() const;

    // ---- control --------------------------------------------------------------------------
    void acquireControlInDisplay();
    void acquireControl() override;
    int currentMouseMode() const override;
    int64_t SendMessage(int32_t message, uint64_t wParam, uint64_t lParam) override;
    // The current display controller (the one that took control last), or null.
    static QvNeuronDisplayWindow* current();

    // ---- geometry ---------------------------------------------------------------------------
    // The view's frame as left, top, right, bottom (all 0 without a view).
    void GetClientRect(GuiRect* out) const;

    // ---- menus ------------------------------------------------------------------------------
    QMenu* fileMenu() const { return menus_[0]; }
    QMenu* editMenu() const { return menus_[1]; }
    QMenu* runMenu() const { return menus_[2]; }
    QMenu* viewMenu() const { return menus_[3]; }
    QMenu* renderMenu() const { return menus_[4]; }
    QMenu* helpMenu() const { return menus_[5]; }
    // Fills the six menus from the tracer's menu tables (once; later calls do nothing) and
    // shows them in the window's menu bar when it has a window.
    void initMenus();
    // The first item with the tag in the six menus, in order, submenus included.
    QAction* getMenuItem(int64_t tag) const override;
    void EnableMenuItems(bool enabled);
    void SetMenuItemsChecked(bool checked);

    // ---- contextual menu ------------------------------------------------------------------
    // Rebuilds the contextual menu for the current tool (see menuWillOpen of the base).
    void menuWillOpen(QMenu* menu) override;
    void CM_eDISPLAY_WINDOW_MOUSE_MODE_ZOOM(QAction* item);

    // ---- status bar -------------------------------------------------------------------------
    // Field 0..8 of the status texts; the status bar shows them joined by blanks.
    void statusBarSetField(const QString& text, int field);
    QStringList statusBarText() const { return statusBarText_; }
    void setStatusBarText(const QStringList& texts);
    QLabel* statusBar() const { return statusBar_; }

    // ---- sliders ----------------------------------------------------------------------------
    void setupDispRangeSlider(int maximum, int dispMin, int dispMax);
    void dispRangeSliderAction();
    int dispMin() const;
    int dispMax() const;
    // The same two values for a job's thread (kept as the slider changes).
    void dispRange(int32_t* low, int32_t* high) const;
    QvNeuronRangeSlider* dispRangeSlider() const { return dispRangeSlider_; }
    // Shows the slice slider while the XY slice viewer is on.
    void setupSliceSlider();
    void sliceSliderAction();
    QSlider* sliceSlider() const { return sliceSlider_; }
    QLabel* sliceSliderText() const { return sliceSliderText_; }
    // The slice image of the current slice when the slice viewer is on (rebuildSliceView).
    void rebuildSliceView();

    // ResponderNS
    bool respondsToAction(std::string_view action) const override;
    void performAction(std::string_view action, QObject* sender) override;

private:
    void refresh();
    void installAccessories();
    void installToolButtons(QBoxLayout* column);
    void showMenusInMenuBar();
    // The bar's menu `i` joined with the program's menu of the same title.
    void fillJoinedMenu(int i, bool validate);

    std::unique_ptr<NsModel> model_;
    QPointer<QvNeuronViewNS> view_;
    tagDisplayWindow* displayWindow_ = nullptr;
    tagMainWindow* mainWindowRec_ = nullptr;
    tagMainWindow* commandRecord_ = nullptr;
    GuiWindow hwndHolder_ = nullptr;
    _WorkspaceResource* workspace_ = nullptr;
    bool ownsWorkspace_ = false;
    QMenu* menus_[6] = {};
    // Where a menu of the tracer and one of the program share a title (File, Edit), the bar
    // shows one menu of that title holding the tracer's items, then the program's.
    QMenu* joined_[6] = {};
    QPointer<QMenu> joinedProgram_[6];
    bool menuBarFollowsProgram_ = false;
    QStringList statusBarText_;
    QPointer<QWidget> accessories_;
    QLabel* statusBar_ = nullptr;
    QvNeuronRangeSlider* dispRangeSlider_ = nullptr;
    QSlider* sliceSlider_ = nullptr;
    QLabel* sliceSliderText_ = nullptr;
    std::atomic<int32_t> rangeLow_{0}, rangeHigh_{255};
};

// Fills menus (one per table, in order) with the tables' items: each item carries its command
// as its tag, shows its key equivalent (a bare letter) and sends "menuItem:" to `target`. A
// submenu is an item of its title holding a menu of that title.
void qvNeuronFillMenus(QMenu* const* menus, const std::vector<NsMenuTable>& tables, QvNeuronWindowControllerCommon* target);

// Installs the display window's side of the display router, the job runner and the workspace
// (repaint, client rectangle, status bar, rubber band, progress sheet, menus, display range),
// keeping what other parts installed there (the depth finder, key handlers, sheet hooks). Each
// display controller does it; the tracer's start-up calls it too. Idempotent.
void qvNeuronInstallDisplayHooks();

// The tracer's keyboard commands in both windows: the display router's key handlers become
// appKeyDown and appKeyUp, whose commands go through the current display window's dispatch;
// Control is the platform's Control flag; F11 and F12 turn the 3-D view's rotation on and off.
void qvNeuronInstallKeyCommands();
