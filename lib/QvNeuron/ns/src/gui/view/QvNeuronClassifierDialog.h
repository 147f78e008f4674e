#pragma once
// The "SPINE_CLASSIFIER" dialog and its "NEW_SPINE_CLASSIFIER" dialog. Every control carries its
// tag as its object name ("1030" ...) and hands its hits to the dialog records of
// gui/nsclassifierdialog.h, which hold the logic. Main thread only.

#include "lib/QvNeuron/ns/src/gui/nsclassifierdialog.h"

#include <QDialog>

#include <map>
#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QWidget;

class QvNeuronClassifierDialog : public QDialog, public SpineClassifierControls {
    Q_OBJECT
public:
    QvNeuronClassifierDialog(QWidget* parent, SpineClassifierContext context);
    ~QvNeuronClassifierDialog() override;
    SpineClassifierDialog& record() { return *record_; }
    // Set-up, the item loop and what it leaves behind.
    int run();

    QWidget* control(int tag) const;

    // SpineClassifierControls
    void setText(int tag, const std::string& text) override;
    std::string text(int tag) const override;
    void setEnabled(int tag, bool enabled) override;
    void setChecked(int tag, bool on) override;
    void addName(const std::string& name) override;
    void removeName(const std::string& name) override;
    bool hasName(const std::string& name) const override;
    void selectName(const std::string& name) override;
    int selectedIndex() const override;
    int messageBox(const std::string& text, uint32_t type) override;
    bool runNewClassifier(NewClassifierDialog& record) override;
    void runSampleEditor(NsSpinesClassifier* classifier) override;

protected:
    void reject() override;

private:
    void hit(int tag, int notify = 0);
    std::unique_ptr<SpineClassifierDialog> record_;
    std::map<int, QWidget*> controls_;
    QComboBox* names_ = nullptr;
    bool filling_ = false;
};

// The new-classifier dialog: name (1128) and class names (1127).
class QvNeuronNewClassifierDialog : public QDialog {
    Q_OBJECT
public:
    QvNeuronNewClassifierDialog(QWidget* parent, NewClassifierDialog& record);
    QLineEdit* field(int tag) const;

protected:
    void reject() override;

private:
    void hit(int tag);
    NewClassifierDialog& record_;
    QLineEdit* name_ = nullptr;
    QLineEdit* classes_ = nullptr;
};

// "Spine Classifier..." on the current tracer window: the dialog over the main window on the
// classifier folder of the tracer's start-up, then the display and 3-D windows redrawn.
void runSpineClassifierDialog(QWidget* owner, _WorkspaceResource* ws);
