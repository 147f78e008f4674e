#pragma once
// The focus control's window: the drive's on-line button, the current height and the focus
// series fields, the series switches, the variable-exposure switch and formula, the drive's own
// buttons, the power levels and coefficients with the power plot, and the box of the panel's
// autofocus controls. Every control carries its tag as object name; edits and clicks go to the
// model (`FocusControl`), which refreshes the controls through its change hook. The wheel of the
// serial pointing board moves the focus while the window exists.

#include "devices/ArduinoMouse.h"
#include "devices/FocusControl.h"
#include "plot/view/GraphViewNS.h"

#include <QDialog>
#include <QWidget>

#include <map>

class QAbstractButton;
class QCheckBox;
class QDoubleSpinBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTimer;

// The power plot: a graph of the power curve, its x axis from the series' start to its end
// height, its y axis from 0 to 100, one value per column of the view. It is its own delegate and
// fills the curve whenever the view finds it empty.
class FocusPowerPlot : public GraphViewNS, private GraphViewNSDelegate {
public:
    explicit FocusPowerPlot(FocusControl* model, QWidget* parent = nullptr);
    ~FocusPowerPlot() override;
    // The curve or the range changed: the curve is dropped and drawn anew.
    void reload();

private:
    std::optional<bool> graphViewLoadData(GraphViewNS* view) override;

    FocusControl* model_;
};

class FocusControlDialog : public QDialog, public ArduinoMouseReceiver {
public:
    // The model stays the caller's; `mouse` (may be null) is the pointing-board watcher.
    FocusControlDialog(FocusControl* model, ArduinoMouse* mouse, QWidget* parent = nullptr);
    ~FocusControlDialog() override;

    // From the watcher's thread: the wheel moves the focus on the main thread.
    void arduinoMouseEvent(const ArduinoMouseEvent& event) override;

    QWidget* control(int tag) const;
    QGroupBox* autofocusBox() const { return autofocusBox_; }
    FocusPowerPlot* powerPlot() const { return plot_; }
    // The controls from the model.
    void refresh();

private:
    void numberEdited(int tag);
    // Control 3 shows the height the drive stands at, unless a height is being typed into it.
    void showCurrentHeight();
    void add(int tag, QWidget* w);

    FocusControl* model_;
    ArduinoMouse* mouse_;
    std::map<int, QWidget*> controls_;
    QGroupBox* autofocusBox_ = nullptr;
    FocusPowerPlot* plot_ = nullptr;
    QTimer* idleTimer_ = nullptr;
    bool refreshing_ = false;
    bool typingHeight_ = false;
};
