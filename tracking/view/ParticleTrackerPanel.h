#pragma once
// The particle tracker's window: the panel of its parameters, shown beside the image window as
// its child. Edits go into the tracker's parameters at once; the detection parameters detect
// again in the frame shown. "Track" (control 1) starts a run and stops it while it goes; the
// frame text (control 102) shows the detection frame or the frames tracked, and control 110
// shows that a run has made its tracks.
//
// Also the tool the image keeps (SeqTrackerTool): it owns the tracker and its panel, draws the
// tracker's overlay over the image, and tells the image when the user closed the panel.

#include "tracking/ParticleTracker.h"
#include "sequence/core/SeqTrackerTool.h"

#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QAbstractSpinBox;
class QComboBox;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTabWidget;

class ParticleTrackerPanel : public QWidget {
    Q_OBJECT
public:
    // `closed` runs when the user closed the window.
    ParticleTrackerPanel(ParticleTracker* tracker, QWidget* imageWindow, std::function<void()> closed);
    ~ParticleTrackerPanel() override;

    // The control of a tag: 1 "Track", 102 the frame text, 110 the tracks-made mark.
    QWidget* control(int tag) const;
    // The numeric control of a parameter path ("LucasK.winSize"), or null.
    QAbstractSpinBox* parameterControl(const QString& path) const;
    QComboBox* detectMethodControl() const { return detectMethod_; }
    QComboBox* trackMethodControl() const { return trackMethod_; }
    QGroupBox* cornerDetectParamBox() const { return cornerBox_; }
    QTabWidget* tabview() const { return tabs_; }
    // The tool going first: the panel no longer reaches the tracker.
    void detachTracker();

    // Runs the detection pass again (refused while a run goes).
    void needCalcAction();
    // Greys the corner parameters out for template matching, which takes its centres from the
    // image's bacteria tracker (opened when the image has none).
    void setupDetectMethodUI();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void addNumber(QWidget* page, const QString& label, const QString& path, bool integer, double step, double min,
                   double max, int decimals, bool detects);
    void trackClicked();

    ParticleTracker* tracker_;
    std::function<void()> closed_;
    QTabWidget* tabs_ = nullptr;
    QComboBox* trackMethod_ = nullptr;
    QComboBox* detectMethod_ = nullptr;
    QCheckBox* gaussSw_ = nullptr;
    QGroupBox* cornerBox_ = nullptr;
    QPushButton* track_ = nullptr;
    QLabel* frames_ = nullptr;
    QLabel* tracked_ = nullptr;
    std::vector<std::pair<QString, QAbstractSpinBox*>> numbers_;
    QPoint ownerAt_;   // the image window's frame position the panel last followed
};

class ParticleTrackerTool : public SeqTrackerTool {
public:
    ParticleTrackerTool(SeqImageOnDisk* image, SeqTrackerFactories::Closed closed, QWidget* imageWindow);
    ~ParticleTrackerTool() override;

    // Shows the panel and detects in the frame shown. 0.
    statusT open();
    void drawResults(QPainter& painter, int panel, const rectT<int>& source, const rectT<double>& destination) override;

    ParticleTracker& tracker() { return *tracker_; }
    ParticleTrackerPanel* panel() const { return panel_; }

private:
    std::unique_ptr<ParticleTracker> tracker_;
    QPointer<ParticleTrackerPanel> panel_;
};

// The factory the program installs: the tracker of `image` with its panel beside `imageWindow`
// (null: a window of its own), opened. Never null; *status 0.
std::unique_ptr<SeqTrackerTool> makeParticleTrackerTool(SeqImageOnDisk* image, SeqTrackerFactories::Closed closed,
                                                        statusT* status, QWidget* imageWindow);

// Paints what the overlay of the tracker holds for a panel.
void drawParticleTrackerOverlay(const ParticleTracker& tracker, QPainter& painter, int panel,
                                const rectT<int>& source, const rectT<double>& destination, bool dark);
