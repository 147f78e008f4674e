#pragma once
// LayoutWindowController: the window controller of every layout, lab-notebook and collection
// window. It owns the document (LayoutController), builds the window ("QVLayout": the zoom field
// above the scrolling page view), saves a changed lab notebook every two minutes and tells the
// user, at most once every five minutes, when that save fails. Its class methods give other
// windows a layout to append to: the frontmost visible layout window, else the general layout
// window made once per run.
//
// The layout view's actions reach the view through this controller too, so the Layout menu
// works whatever has the keyboard focus inside the window. Main thread only.

#include "layout/LayoutController.h"
#include "core/qvStatus.h"
#include "ui/wincNS.h"

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class LayoutView;
class LayoutWindowT;
class QLineEdit;
class QTimer;
class QWidget;

// The toolbar's collection button: the collection window shown when hidden, hidden when shown.
void toggleLayoutCollection();

class LayoutWindowController : public wincNS {
    Q_OBJECT
public:
    static constexpr const char* kNibName = "QVLayout";
    // Seconds between two autosaves of a changed lab notebook, and between two alerts of a
    // failing autosave.
    static constexpr double kAutosaveInterval = 120.0;
    static constexpr double kAlertInterval = 300.0;

    // Registers the "QVLayout" window layout when it is not registered yet.
    static void registerNibs();

    // The general layout window's controller, made (with its LayoutWindowT) on first use;
    // forgotten when that controller goes.
    static LayoutWindowController* generalOne();
    // The general one when it exists, without making it.
    static LayoutWindowController* existingGeneralOne();
    // The first visible layout window in the front-to-back order, shown; without one the general
    // layout window, shown. Never null.
    static LayoutWindowController* frontOne();

    LayoutWindowController();
    ~LayoutWindowController() override;

    LayoutController* layout() const { return layout_.get(); }
    LayoutView* view() const;
    QLineEdit* teMagnify() const;
    // The hosted window object as a layout window, or null.
    LayoutWindowT* layoutWindow() const;
    uint32_t toolbarFlags() const { return toolbarFlags_; }
    void setToolbarFlags(uint32_t flags) { toolbarFlags_ = flags; }
    // Stores the flags and shows the toolbar items they call for: 0x10 the text frame, 0x02
    // colour and line thickness, 0x04 the arrow switches, 0x08 arrow size and angle.
    void updateToolbar(uint32_t flags);
    // The toolbar's colour control shows the colour (a selected drawing's, or the one chosen in
    // its dialog), and its dialog opens on it; before any, the control shows none and its dialog
    // opens on red, the colour of new drawings.
    void showToolbarColor(const QColor& color);
    // The colour the control shows; invalid before any.
    QColor toolbarColorShown() const;
    // A toolbar control changed: every selected element gets it, then the view is redrawn.
    void toolbarAction(const QString& identifier, const QVariant& value);
    // The font item's choice: every selected text in that font, and new texts take it (it is
    // stored as "LayoutElementTextDefaultFont").
    void changeFont(const QFont& font);
    // The font item asks with the font dialog; replaceable (tests). Null: cancelled.
    using FontChooser = std::function<std::optional<QFont>(QWidget* parent, const QFont& initial)>;
    static void setFontChooser(FontChooser chooser);
    static std::optional<QFont> chooseFont(QWidget* parent, const QFont& initial);

    // The window's document was saved or read.
    // The document was saved or read: the folder browser starts at the folder holding the
    // document's folder (when it has no root yet); the browsers show for a lab notebook only.
    void fileWasSet();

    // ---- the lab-notebook browsers ----
    QUrl dirBrowserRoot() const { return dirBrowserRoot_; }
    QUrl fileBrowserRoot() const { return fileBrowserRoot_; }
    void setDirBrowserRoot(const QUrl& folder);
    void setFileBrowserRoot(const QUrl& folder);
    // The folder browser's header: one folder up.
    void dirBrowserUp();
    // A folder becomes the root; anything else is opened (as a document, else by the desktop).
    void doubleClickInDirBrowser(const QUrl& url);
    // A lab notebook chosen in the folder browser is loaded into this window; the file browser
    // shows the folder it lies in (or the folder chosen).
    void dirBrowserSelected(const QUrl& url);
    int fileWasSetCount() const { return fileWasSetCount_; }

    // The autosave step (the timer's action): a dirty lab notebook bound to its file in a visible
    // window is saved; a failure other than a locked file or volume or a missing permission
    // (-45, -46, -61) is shown as "file save error (<name>)" at most once per 300 s.
    void periodicAction();
    int autosaveAlertCount() const { return autosaveAlerts_; }
    // The clock of the alert throttle (seconds, monotonic); tests replace it.
    static void setClock(std::function<double()> clock);

    // The save panel: chooses a location and the kind (layout or lab notebook), then saves
    // there; a failed save is shown. With isSync it returns after the panel has ended.
    statusT runSavePanel(bool isSync);
    // Tests and scripts answer the panel instead of a person: the function gets the controller
    // and the kind offered (true for a lab notebook), answers the chosen URL (empty = cancel)
    // and may change the kind.
    using SavePanelChooser = std::function<QUrl(LayoutWindowController*, bool* labNotebook)>;
    static void setSavePanelChooser(SavePanelChooser chooser);

    // The manual's page of the window: "general.html#labnote" for a lab notebook, else
    // "general.html#layoutwindow" (the toolbar's help button and the help: action). Its status.
    statusT help();
    QString helpAnchor() const;
    // The toolbar's context menu item: hides a shown toolbar ("hide toolbar") or shows a hidden
    // one ("show toolbar"; the page's context menu offers it while the toolbar is hidden).
    void showHideToolbar();
    bool isToolbarVisible() const;

    // ---- wincNS ------------------------------------------------------------------------------
    QWidget* mainView() override;
    void awakeFromNib() override;
    void windowWillClose() override;
    bool respondsToAction(std::string_view action) const override;
    void performAction(std::string_view action, QObject* sender) override;
    bool validateMenuItem(QAction* item) override;

    // Used by the window layout while it is built.
    void setView(LayoutView* view);
    void setMagnifyField(QLineEdit* field);

private:
    void savePanelFinished(const QUrl& url, bool labNotebook);

    std::unique_ptr<LayoutController> layout_;
    QPointer<LayoutView> view_;
    QPointer<QLineEdit> teMagnify_;
    QTimer* saveTimer_ = nullptr;
    double lastSaveErrorTime_ = 0;
    uint32_t toolbarFlags_ = 0;
    int fileWasSetCount_ = 0;
    QUrl dirBrowserRoot_;
    QUrl fileBrowserRoot_;
    int autosaveAlerts_ = 0;
};
