#pragma once
// The focus control's window: the drive's on-line button, the current height and the focus
// series fields, the series switches, the variable-exposure switch and formula, the drive's own
// buttons, the power levels and coefficients with the power plot, and the box of the panel's
// autofocus controls. Every control carries its tag as object name; edits and clicks go to the
// model (`FocusControl`), which refreshes the controls through its change hook. The wheel of the
// serial pointing board moves the focus while the window exists.

#include "devices/ArduinoMouse.h"
#include "devices/FocusControl.h"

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

// The power plot: the curve from the start to the end height, y from 0 to 100.
class FocusPowerPlot : public QWidget {
public:
    explicit FocusPowerPlot(FocusControl* model, QWidget* parent = nullptr);
    // The polyline drawn in the widget's coordinates, one point per column.
    QPolygonF curvePoints() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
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
