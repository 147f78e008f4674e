#pragma once
// The window side of a camera panel: the panel window (controls by tag, 28 take and 34 focus
// among them), the full-frame image window and the sequence window. A panel gets it when it is
// first shown; `installCameraPanelWindows` attaches this window layer to the panels.

#include "acquisition/BioImageDialog.h"
#include "ui/dialogT.h"

#include <QLabel>
#include <QPointer>

#include <array>
#include <memory>

namespace qv {
class CorrelationUIonline;
}
class QLabel;
class QMenu;
class QPushButton;

// The panel window: its controls act on the panel, it answers the quit question of the panel,
// and closing it only hides it.
class BioImageDialogWindowT : public dialogT {
public:
    explicit BioImageDialogWindowT(BioImageDialog* panel);
    ~BioImageDialogWindowT() override;

    bool refuseQuit() override;
    void keepAtSessionEnd() override;
    bool action(int64_t tag) override;
    // A slide of a number field begins: the panel's limits, step and format for the field.
    void valueChanged(QWidget* sender) override;
    void requestClose() override;
    bool hasOwnClose() override { return true; }
    // Showing a hidden panel shows it whole (BioImageDialog::showPanel).
    void show() override;
    // Listed in the Window menu in bold, under its own title ("CCD", "CCD 2").
    bool isAppearInWindowMenu(QString* title, bool* bold, bool* hasSubmenu) override;
    // The idle timer's tick is the panel's idle step.
    void idle() override;
    // 31005 (stop) sets the program-wide stop request and wakes this panel's run; then, as
    // every record, the window's own handling.
    int64_t doCommand(messageT* msg) override;
    // The run controls of a busy or idle camera (BioImageDialog::Window::enableRunControls);
    // with ownRun false those of the other panel (enableOtherPanelRunControls).
    void enableRunControls(bool busy, bool ownRun = true);
    // Shows the panel's state: the take and focus buttons, the readouts, the cut-off button and
    // the auto-run group.
    void updateControls();
    // The pop-ups (options 95, channel 67, parameter sets 5, history 62) are rebuilt from the
    // panel as they open, and their items act on the panel.
    void updateMenus(QMenu* menu) override;
    bool menuAction(QMenu* menu, int64_t tag) override;

    BioImageDialog* panel;

private:
    QPushButton* popupWithMenu(QMenu* menu) const;
};

// An image window part of a panel (the full-frame image or the sequence).
class CameraImageWindowT : public windowT {
public:
    // `background` 0 to 7: the window of that background image ("back<k + 1>").
    CameraImageWindowT(BioImageDialog* panel, BioImageDialog::Part part, int background = -1);
    ~CameraImageWindowT() override;
    void requestClose() override;
    bool hasOwnClose() override { return true; }
    // The full frame and the sequence are listed in the Window menu under their own titles:
    // otherwise only spoken words ("full", "seq") bring them forward.
    bool isAppearInWindowMenu(QString* title, bool* bold, bool* hasSubmenu) override;
    int64_t doCommand(messageT* msg) override;
    // Coming to the front: the image side panel follows the window's image.
    bool activate(bool becameMain) override;
    // The image this window shows.
    BioImageOnline* image() const;
    // Redraws the image's current frame (blank while the image holds no data).
    void redraw();
    // Command-K on the full frame edits its mask (its option item 4065); its other keys without
    // Command go to the sequence image's key handling (Shift and an arrow step its active ROI).
    bool keyDown(const EventNS& event) override;

    BioImageDialog* panel;
    BioImageDialog::Part part;
    int background;

    QLabel* view() const { return view_.data(); }
    // The full frame's status line under its picture: what lies under the mouse (null for the
    // other image windows).
    QLabel* statusLine() const { return statusLine_; }
    // A mouse position on the full frame's picture (its pixels, all panels of the display mode
    // one below the other) as its region editor takes it: in the window's points at the full
    // frame's zoom, with the panel under it.
    BioImageDialog::FullImageT::RegionMouse frameMouse(const vec2<double>& p, bool shift) const;

private:
    // The status line's text, in the window and in the side panel while it shows the frame.
    void showStatusLine(const QString& text);

    QPointer<QLabel> view_;
    QLabel* statusLine_ = nullptr;
    int knobEnd_ = -1;   // the end of the scan line the mouse drags
    double knobPanelTop_ = 0;   // the top of the panel the knob was pressed in
};

// The window side handed to a panel.
class BioImageDialogWindows : public BioImageDialog::Window {
public:
    explicit BioImageDialogWindows(BioImageDialog* panel);
    ~BioImageDialogWindows() override;

    bool isOpen() const override;
    bool isVisible() const override;
    void frame(double* x, double* y, double* w, double* h) const override;
    void bringToFront(BioImageDialog::Part part) override;
    void showImageWindow(BioImageDialog::Part part) override;
    void refresh() override;
    void showSidePanel() override;
    void setPanelVisible(bool on) override;
    void showBackground(int k, bool on) override;
    void setIdleInterval(double ms) override;
    void showImageWindows(bool on) override;
    void setControlText(int tag, const QString& text) override;
    void setControlWarning(int tag, bool warning) override;
    void setControlEnabled(int tag, bool on) override;
    void setControlHighlighted(int tag, bool on) override;
    void enableRunControls(bool busy) override;
    void enableOtherPanelRunControls(bool busy) override;
    QObject* sheetParent() const override;
    CameraImageWindowT* backgroundWindow(int k) const;
    // The correlation window of the sequence's stream: opened set to correlate, or an open one
    // shown again and set to correlate; null while none is open.
    void openCorrelationWindow();
    qv::CorrelationUIonline* correlationWindow() const;
    void closeCorrelationWindow();

    BioImageDialogWindowT* panelWindow() const { return panelWindow_.get(); }
    CameraImageWindowT* imageWindow(BioImageDialog::Part part) const;

private:
    BioImageDialog* panel_;
    std::unique_ptr<BioImageDialogWindowT> panelWindow_;
    std::unique_ptr<CameraImageWindowT> fullWindow_, seqWindow_;
    std::array<std::unique_ptr<CameraImageWindowT>, 8> backWindows_;
    qv::CorrelationUIonline* correlationWindow_ = nullptr;   // deletes itself when closed
};

// Registers the panel window layouts and lets every panel make its windows from now on.
void installCameraPanelWindows();
