#pragma once
// The menus of the menu bar, in their order: the application menu (About, Quit), File with its
// New, Import and Export submenus, Edit, Layout, Misc Option, Window and the help menu
// "Manual". Each is a menu object of the window layer registered in the global menu list; the
// application delegate routes chosen items and menu updates to them.

#include "ui/menuT.h"
#include "app/model/textImages.h"

#include <QMenu>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QObject;
class WindowNS;

// The menu objects of the menu bar live until the process ends (they are never deleted): kept
// in a list that is never destroyed, so that they stay reachable to the end.
void keepMenuForTheRun(menuT* menu);
template <class M>
M* keptForTheRun(M* menu)
{
    keepMenuForTheRun(menu);
    return menu;
}

// ---- File ----------------------------------------------------------------------------------
class FileMenu : public menuT {
public:
    void build(QObject* delegate);
};

class FileMenuNewSubmenu : public menuT {
public:
    void build();
    int64_t doMenuCommand(int64_t tag) override;
};

class FileMenuImportSubmenu : public menuT {
public:
    void update() override;
    int64_t doMenuCommand(int64_t tag) override;
};

class FileMenuExportSubmenuT : public menuT {
public:
    void update() override;
    int64_t doMenuCommand(int64_t tag) override;
};

FileMenuNewSubmenu& fileNewSubmenu();
FileMenuImportSubmenu& fileImportSubmenu();
FileMenuExportSubmenuT& fileExportSubmenu();

// ---- Edit, Layout, Window, Manual, Misc Option ----------------------------------------------
class EditMenu : public menuT {
public:
    void build(QObject* delegate);
    void update() override;
    int64_t doMenuCommand(int64_t tag) override;

    struct Row {
        int32_t tag, validation, command;
    };
    static const Row kTable[15];
};

class LayoutMenu : public QMenu {
    Q_OBJECT
public:
    LayoutMenu();
    void doOptionDialog();
};

class WindowMenu : public menuT {
public:
    class Submenu : public menuT {
    public:
        WindowNS* window = nullptr;
        void update() override;
    };
    void build(QObject* delegate);
    void update() override;
    int64_t doMenuCommand(int64_t tag) override;

    std::vector<std::unique_ptr<Submenu>> submenus;
};

// One entry of the window list.
struct WinListUnit {
    WindowNS* win = nullptr;
    QString title;
    bool hasSubmenu = false;
};
// The windows that want a Window-menu entry (only visible ones when asked), the bold ones in
// their own list when one is given; both sorted by title.
void createDataWindowList(std::vector<WinListUnit>* list, std::vector<WinListUnit>* boldList, bool onlyVisible);

// Rearranging: the top-left corners (platform coordinates, y up) of the grid cells of n windows
// over a screen frame, row after row from the top edge down.
struct GridPlacement {
    int columns = 1, rows = 1;
    std::vector<QPointF> corners;
};
GridPlacement rearrangeGrid(const QRectF& screenFrame, int windowCount, int columnsAnswer);

class HelpMenu : public menuT {
public:
    void build(QObject* delegate);
    int64_t doMenuCommand(int64_t tag) override;
    // The page of a tag 1-11 ("" outside).
    static QString pageFor(int64_t tag);
};

class MiscOptionMenu : public menuT {
public:
    void build(QObject* delegate);
    void update() override;
    int64_t doMenuCommand(int64_t tag) override;
};

MiscOptionMenu& miscOptionMenu();

// The rig's scanning dialogs: the acousto-optic scan controller (33200) and the scan-mirror
// two-photon panel (33201) and its configuration (33204); the rig's serial devices (33202), the
// stage window (33203) and camera panel 0's focus control (33205).
class DevicesMenu : public menuT {
public:
    static constexpr int64_t kAodScanController = 33200;
    static constexpr int64_t kMirror2Pcontrol = 33201;
    static constexpr int64_t kRigDevices = 33202;
    static constexpr int64_t kStageController = 33203;
    static constexpr int64_t kMirror2Pconfig = 33204;
    static constexpr int64_t kFocusControl = 33205;
    void build(QObject* delegate);
    int64_t doMenuCommand(int64_t tag) override;
};

// Speech recognition on or off (the Misc Option item), storing the preference.
void toggleSpeechRecognition();
// Starts speech recognition (when off) and says in the Log what keeps it from hearing.
void startSpeechRecognition();
