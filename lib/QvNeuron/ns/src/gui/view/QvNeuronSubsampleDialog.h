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

// A dialog of two rows of a slider and its text (brightness and contrast, the range's bounds).
class QvNeuronTwoSliderDialog : public QDialog {
    Q_OBJECT
public:
    QSlider* slider(int tag) const;
    QLineEdit* field(int tag) const;

protected:
    struct Row {
        int sliderTag, textTag;
        const char* label;
        int maximum;
    };
    QvNeuronTwoSliderDialog(QWidget* parent, const char* name, const char* title, Row first, Row second);
    // Connects the controls; called by the subclass once its record is ready.
    void wire();
    virtual void sliderMoved(int tag, int position) = 0;
    virtual void textEdited(int tag, const std::string& text) = 0;
    virtual void confirmed() = 0;
    virtual void cancelled() = 0;
    virtual int sliderPosition(int tag) const = 0;
    virtual std::string textOf(int tag) const = 0;
    void refreshControls();

private:
    Row rows_[2];
    QSlider* sliders_[2] = {nullptr, nullptr};
    QLineEdit* texts_[2] = {nullptr, nullptr};
    class QDialogButtonBox* box_ = nullptr;
    bool updating_ = false;
};

class QvNeuronBrightnessContrastDialog : public QvNeuronTwoSliderDialog {
    Q_OBJECT
public:
    explicit QvNeuronBrightnessContrastDialog(QWidget* parent);
    BrightnessContrastDialog& record() { return record_; }

private:
    void sliderMoved(int tag, int position) override { record_.sliderMoved(tag, position); }
    void textEdited(int tag, const std::string& text) override { record_.textEdited(tag, text); }
    void confirmed() override { record_.ok(); }
    void cancelled() override { record_.cancelled = true; }
    int sliderPosition(int tag) const override { return tag == 1151 ? record_.brightnessSlider : record_.contrastSlider; }
    std::string textOf(int tag) const override { return tag == 1126 ? record_.brightnessText : record_.contrastText; }
    BrightnessContrastDialog record_;
};

class QvNeuronDynamicRangeDialog : public QvNeuronTwoSliderDialog {
    Q_OBJECT
public:
    explicit QvNeuronDynamicRangeDialog(QWidget* parent);
    DynamicRangeDialog& record() { return record_; }

private:
    void sliderMoved(int tag, int position) override { record_.sliderMoved(tag, position); }
    void textEdited(int tag, const std::string& text) override { record_.textEdited(tag, text); }
    void confirmed() override { record_.ok(); }
    void cancelled() override { record_.cancelled = true; }
    int sliderPosition(int tag) const override { return tag == 1155 ? record_.minimum : record_.maximum; }
    std::string textOf(int tag) const override { return tag == 1154 ? record_.minimumText : record_.maximumText; }
    DynamicRangeDialog record_;
};

// Installs the three dialogs as the workspace filters' askers (the tracer's start-up calls it).
void qvNeuronInstallFilterDialogs();
