#pragma once
// The small windows of a camera panel: the auto-gain cut-off button, the objective list, the
// parameter-set dialog and the mark-command dialog.

#include "acquisition/BioImageDialog.h"
#include "ui/dialogT.h"

#include <QPointF>
#include <QPushButton>

class QTableWidget;

// The button (tag 126) whose title shows the full image's auto-gain cut-offs "low/high".
// Dragging on it with the left button moves both (left raises the low one, down the high one); a
// left click without a drag sends its action to the panel. Other buttons do neither.
class FullAutoGainCutoffButtonNS : public QPushButton {
    Q_OBJECT
public:
    explicit FullAutoGainCutoffButtonNS(QWidget* parent = nullptr);

protected:
    // A greyed-out button still takes drags (its title follows them); a click does nothing.
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    BioImageDialog* panel() const;
};

// Shows the cut-offs on the panel's button and enables it only while auto gain is on.
void updateCutoffButton(BioImageDialog& panel, windowT& panelWindow);

// The objective list of a panel: a table of names and pixel sizes, run modally from the panel's
// objective button.
class DialogListObjective : public dialogT {
public:
    explicit DialogListObjective(BioImageDialog* panel);
    ~DialogListObjective() override;
    // Runs the window modally until OK or Cancel; the answer is 1 after OK, else 0.
    int run();
    // OK: stores the rows; with exactly one row selected its pixel size becomes the sequence
    // image's and every window hears that the field of view changed (command 31070).
    void ok();
    // Cancel: the stored list stays as it was.
    void cancel() {}
    QTableWidget* table() const;

    BioImageDialog* panel;
};

// Installs the panel's dialogs (title prompt, parameter-set dialog, mark-command dialog, W-View
// offsets, the questions before an unsaved run is replaced and before a segment series without
// auto-save) and registers their layouts.
void installCameraPanelDialogs();
