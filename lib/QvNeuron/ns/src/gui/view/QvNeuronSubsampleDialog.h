#pragma once
// The tracer's filter dialogs: "SUBSAMPLE" (new size per axis as a count or a percentage, with
// the x-y and all-axes locks and the memory sizes), "BRIGHTNESS_CONTRAST" and "DYNAMIC_RANGE".
// Each is a modal dialog whose controls carry their tags as object names ("1010" ...) and hand
// their events to the dialog records of gui/nsworkspacefilters.h, which hold the logic.
// Main thread only.

#include "lib/QvNeuron/ns/src/gui/nsworkspacefilters.h"

#include <QDialog>

#include <map>

class QCheckBox;
class QLabel;
class QLineEdit;
class QSlider;
class QWidget;

class QvNeuronSubsampleDialog : public QDialog {
    Q_OBJECT
public:
    QvNeuronSubsampleDialog(QWidget* parent, const NsImage* volume);
    SubsampleDialog& record() { return record_; }
    QLineEdit* field(int tag) const;
    QCheckBox* lockXYBox() const { return lockXY_; }
    QCheckBox* lockAllBox() const { return lockAll_; }
    QLabel* sizeLabel(int tag) const;

private:
    void refreshControls(int except);
    SubsampleDialog record_;
    std::map<int, QLineEdit*> fields_;
    std::map<int, QLabel*> labels_;
    QCheckBox* lockXY_ = nullptr;
    QCheckBox* lockAll_ = nullptr;
    QLabel* markerXY_ = nullptr;
    QLabel* markerAll_ = nullptr;
    bool updating_ = false;
};

// 1 on OK with the percentages in result, 0 on Cancel with result (-1, -1, -1).
int subsampleDialogRun(QWidget* owner, const NsImage* volume, double result[3]);

class QvNeuronBrightnessContrastDialog : public QDialog {
    Q_OBJECT
public:
    explicit QvNeuronBrightnessContrastDialog(QWidget* parent);
    BrightnessContrastDialog& record() { return record_; }
    QSlider* slider(int tag) const;
    QLineEdit* field(int tag) const;

private:
    void refreshControls();
    BrightnessContrastDialog record_;
    QSlider* brightness_ = nullptr;
    QSlider* contrast_ = nullptr;
    QLineEdit* brightnessText_ = nullptr;
    QLineEdit* contrastText_ = nullptr;
    bool updating_ = false;
};

class QvNeuronDynamicRangeDialog : public QDialog {
    Q_OBJECT
public:
    explicit QvNeuronDynamicRangeDialog(QWidget* parent);
    DynamicRangeDialog& record() { return record_; }
    QSlider* slider(int tag) const;
    QLineEdit* field(int tag) const;

private:
    void refreshControls();
    DynamicRangeDialog record_;
    QSlider* minimum_ = nullptr;
    QSlider* maximum_ = nullptr;
    QLineEdit* minimumText_ = nullptr;
    QLineEdit* maximumText_ = nullptr;
    bool updating_ = false;
};

// Installs the three dialogs as the workspace filters' askers (the tracer's start-up calls it).
void qvNeuronInstallFilterDialogs();
