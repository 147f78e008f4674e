#pragma once
// The "SPINE_CLASSIFIER_EDITOR" window: the samples of a spine classifier one at a time, drawn by
// its view (tag 1141) from sampleEditorDrawing, with the buttons, texts and class list of the
// editor record (gui/nsclassifiereditor.h). Controls carry their tags as object names. Main thread
// only.

#include "lib/QvNeuron/ns/src/gui/nsclassifiereditor.h"

#include <QDialog>
#include <QWidget>

#include <map>

class QComboBox;
class QLabel;

class QvNeuronSampleView : public QWidget {
    Q_OBJECT
public:
    QvNeuronSampleView(QWidget* parent, SampleEditor& editor);
    int64_t tag() const { return 1141; }
    QSize sizeHint() const override { return {240, 240}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SampleEditor& editor_;
};

class QvNeuronSampleEditor : public QDialog, public SampleEditorControls {
    Q_OBJECT
public:
    QvNeuronSampleEditor(QWidget* parent, NsSpinesClassifier* classifier);
    SampleEditor& record() { return editor_; }
    // Opens modally; 0 when there was nothing to show.
    int run();
    QLabel* label(int tag) const;
    QComboBox* classList() const { return classes_; }
    QvNeuronSampleView* view() const { return view_; }

    // SampleEditorControls
    void setText(int tag, const std::string& text) override;
    void addClassName(const std::string& name) override;
    bool hasClassName(const std::string& name) const override;
    void selectClassName(const std::string& name) override;
    std::string selectedClassName() const override;
    void redraw() override;
    void quit(int code) override;

private:
    SampleEditor editor_;
    std::map<int, QLabel*> labels_;
    QComboBox* classes_ = nullptr;
    QvNeuronSampleView* view_ = nullptr;
    bool filling_ = false;
};

// The sample editor on a classifier (the classifier dialog's edit button).
void runSampleEditor(QWidget* owner, NsSpinesClassifier* classifier);
