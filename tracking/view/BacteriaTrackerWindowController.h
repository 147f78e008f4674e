#pragma once
// BacteriaTrackerWindowController: the bacteria tracker window of one image sequence
// ("bacteriaTracker"). The user outlines typical cells with ROIs; the window turns them into
// oriented templates, searches the current frame for particles that match them and marks them
// over the image, and tracks the particles through the frames, drawing the kept tracks and
// plotting how many each frame holds. The sequence owns the controller as its bacteria tracker
// tool: it draws the results over the image and hands its window messages on.

#include "platform/gui/WindowNS.h"   // before wincNS.h, whose inline window() needs the full class
#include "ui/wincNS.h"

#include "tracking/BacteriaTracker.h"
#include "sequence/core/SeqTrackerTool.h"

#include <QColor>
#include <QString>

#include <functional>

class BacteriaTrackerTemplateView;
class ColorWellNS;
class GraphViewNS;
class QCheckBox;
class QComboBox;
class QLabel;
class QPainter;
class QPushButton;
class SeqImageOnDisk;
class SlideTextEditNS;
class TextFieldNS;
struct messageT;

class BacteriaTrackerWindowController : public wincNS, public SeqTrackerTool {
    Q_OBJECT
public:
    static constexpr const char* kNibName = "bacteriaTracker";

    // initWithImage: keeps the image, builds the window and shows it. `closed` is told once, on
    // the main thread, when the user closed the window.
    BacteriaTrackerWindowController(SeqImageOnDisk* image, SeqTrackerFactories::Closed closed = {});
    // Stops a tracking run in progress, orders the window out and lets go of the image.
    ~BacteriaTrackerWindowController() override;

    // Registers the window's layout and installs the sequence's bacteria tracker factory.
    static void install();

    // ---- actions --------------------------------------------------------------------------
    void useRoiAsTemplates();
    void templateSizeChange() { useRoiAsTemplates(); }
    void searchParticles();
    void particleAnalysisThresChanged();
    void templateMatchMethodChagned();
    void tmplateMachingResultUpdateAction();
    void clearTrackResult();
    void trackThroughFrames();
    void setupPref();
    // Template matching and particle detection of one frame and channel; fills `map` when given.
    listT<vec2<double>> templateMatchAndParticleAnalysisOfFrame(int64_t frame, int64_t channel,
                                                                matT<double>* map);

    // ---- SeqTrackerTool -------------------------------------------------------------------
    void drawResults(QPainter& painter, int panel, const rectT<int>& source,
                     const rectT<double>& destination) override;
    std::vector<vec2<double>> particleCentres(int64_t frame, int channel) override;
    // The drawing over the image: particles (or tracks) as template-sized circles.
    void drawResultsOverImage(QPainter& painter, const rectT<int>& source, const rectT<double>& destination);

    // ---- window messages --------------------------------------------------------------------
    int64_t message(messageT* msg) override;
    // The image's own messages: 31040 as message() takes it.
    void imageMessage(int64_t code) override;

    // ---- WindowControllerNS / ResponderNS ------------------------------------------------------
    bool windowShouldClose() override;
    void windowWillClose() override;
    bool respondsToAction(std::string_view action) const override;
    void performAction(std::string_view action, QObject* sender) override;
    void awakeFromNib() override;

    // ---- properties --------------------------------------------------------------------------
    BacteriaTracker* tracker() { return &tracker_; }
    SeqImageOnDisk* img() const { return img_; }
    bool trackAllFrames() const;
    void setTrackAllFrames(bool on);
    bool tracking() const { return tracking_; }
    int64_t templateMatchFrame() const { return templateMatchFrame_; }
    const listT<vec2<double>>& particleLocs() const { return particleLocs_; }
    const matT<double>& templateMatchResult() const { return templateMatchResult_; }

    // Outlets (the nib's controls).
    BacteriaTrackerTemplateView* templatesView = nullptr;
    BacteriaTrackerTemplateView* averagedTemplateView = nullptr;
    TextFieldNS* templateRotationIntervalTE = nullptr;
    QLabel* particleN = nullptr;
    QLabel* templatesNote = nullptr;
    TextFieldNS* teShiftLimit = nullptr;
    TextFieldNS* teChunkLimit = nullptr;
    QLabel* particleAnalysisThresRecommendedRange = nullptr;
    SlideTextEditNS* templateSizeTE = nullptr;
    SlideTextEditNS* particleAnalysisThreshold = nullptr;
    QComboBox* templateMatchMethodPooup = nullptr;
    ColorWellNS* templateMachingColorwell = nullptr;
    ColorWellNS* trackColorWell = nullptr;
    QPushButton* useRoisButton = nullptr;
    QPushButton* searchButton = nullptr;
    QPushButton* trackFrameButton = nullptr;
    QCheckBox* trackAllFramesBox = nullptr;
    GraphViewNS* graphview = nullptr;

    // The selected matching measure (the pop-up's tag).
    int64_t selectedMethodTag() const;
    // The count of tracked particles in each frame of the last run, as plotted.
    const std::vector<double>& trackCounts() const { return trackCounts_; }

private:
    void redrawImage();
    void redrawTemplateViews();
    void holdControls(bool hold);
    void chooseColor(ColorWellNS* well);
    // The angle step of the rotation field; false when it is not a positive number.
    bool rotationStep(double* step) const;

    SeqImageOnDisk* img_ = nullptr;   // not owned
    BacteriaTracker tracker_;
    matT<double> templateMatchResult_;
    listT<vec2<double>> particleLocs_{0, 1000};
    int64_t templateMatchFrame_ = -1;
    bool tracking_ = false;
    bool closeAfterRun_ = false;
    bool closedTold_ = false;
    bool destroying_ = false;
    SeqTrackerFactories::Closed closed_;
    std::vector<double> trackCounts_;
};

// Installs the sequence's bacteria tracker factory (the program does this at start).
void installBacteriaTrackerFactory();
