#pragma once
// The cluster analysis window of a sequence: its settings, one histogram per analysed channel,
// the belt chart of the cluster sizes and up to three scatter plots of one channel against
// another, coloured by cluster once a Gaussian mixture model is trained. One window per
// sequence; the option menu's "cluster analysis..." makes it or brings it forward.

#include "plot/view/GraphViewNS.h"
#include "sequence/measure/SeqImageClusterAnalysis.h"
#include "plot/plotXY.h"

#include <QColor>
#include <QWidget>

#include <array>
#include <memory>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class SeqImageOnDisk;

class SeqImageClusterAnalysisWindow : public QWidget, public GraphViewNSDelegate {
public:
    SeqImageClusterAnalysisWindow(SeqImageOnDisk* seq, const QString& title, QWidget* parent = nullptr);
    ~SeqImageClusterAnalysisWindow() override;

    SeqImageClusterAnalysis& model() { return model_; }
    GraphViewNS* histogramView() const { return histView_; }
    GraphViewNS* beltView() const { return beltView_; }
    GraphViewNS* scatterView(int k) const { return scatter_[size_t(k)].view; }
    QPushButton* updateButton() const { return update_; }
    QCheckBox* gmmSwitch() const { return gmmButton_; }
    QCheckBox* targetBox(int c) const { return target_[size_t(c)]; }
    QComboBox* seedMenu() const { return seedMode_; }
    // Covariance: 0 full, 1 diagonal.
    QComboBox* methodMenu() const { return method_; }
    QComboBox* xAxisMenu(int k) const { return scatter_[size_t(k)].x; }
    // Background mode: 0 fixed value per channel, 1 second peak.
    QButtonGroup* backModeGroup() const { return backMode_; }
    QLineEdit* channelTitle(int c) const { return title_[size_t(c)]; }
    QLineEdit* fixedBackField(int c) const { return fixBack_[size_t(c)]; }
    QLineEdit* secondPeakField(int c) const { return secPeak_[size_t(c)]; }
    QLineEdit* rangeFromField(int c) const { return rangeFrom_[size_t(c)]; }
    QLineEdit* expandField() const { return expand_; }
    QLineEdit* histBinsField() const { return histWinN_; }
    QLineEdit* clusterCountField() const { return clusterN_; }
    QAbstractButton* colourWell(int c) const { return colourWell_[size_t(c)]; }
    // The colour of channel c's well: its histogram, and the samples of the scatter plots while
    // no model is trained, are drawn in it.
    QColor channelColour(int c) const;
    // What choosing a colour in the well does.
    void setChannelColour(int c, const QColor& colour);
    // The channel pair of scatter view k (-1: no channel).
    vec2<int> channels(int k) const;

    // A click on a scatter plot: in every scatter plot the cluster drawn first moves to the end,
    // so it is drawn on top; each cluster keeps its colour. Reloading restores the order.
    void rotateGmmOrder();

    // The cluster under point p (view coordinates) of scatter view k, or -1: the radius is two
    // view points in x-axis units.
    int testCluster(int k, vec2<double> p) const;

    // The image window's mouse: frame, channel and sub-region -1 over no pixel. Pixel mode
    // marks the sample under it in the scatter plots.
    void mouseMovedInBioImage(int64_t frame, int64_t chan, int64_t subregion, vec2<double> pos);
    // The sample marked in the scatter plots (the selected ROI, or the bin under the image
    // window's mouse), or -1.
    int64_t markerSample() const;
    void graphViewDrawPost(GraphViewNS* view, graph::Canvas* canvas) override;

    // A control changed (the model waits for "update" while it is on).
    void controlChanged(QObject* sender);
    // A command record from the sequence: the blink step of its selected ROI (31057) redraws the
    // scatter plots in ROI mode, so the marker blinks with the ROI; 0 in either mode. Other codes
    // are not the window's (270).
    int64_t message(int64_t code);
    // Scatter plot redraws since the window was made (the blink test counts them).
    int scatterRedraws() const { return scatterRedraws_; }

    std::optional<bool> graphViewLoadData(GraphViewNS* view) override;
    void graphViewLineWidthChanged(GraphViewNS* view, double width) override;
    std::optional<QString> csvOfGraphView(GraphViewNS* view) override;
    // Scatter plots: "log of all clusters" at the top of the plot menu.
    void graphViewAddMenuItem(GraphViewNS* view, QMenu* menu) override;
    // The placard names the cluster under the mouse.
    void graphViewMouseMoved(GraphViewNS* view) override;
    // To the Log and the clipboard, unless empty.
    void logText(const QString& text);

private:
    struct Scatter {
        GraphViewNS* view = nullptr;
        graph::PlotXY<double, double>* plot = nullptr;
        QComboBox* x = nullptr;
        QComboBox* y = nullptr;
    };
    void readControls();
    void loadHistogram();
    void loadScatter(int k);
    void redrawAll();
    void redrawScatterPlots();
    int scatterIndex(const GraphViewNS* view) const;
    // "keep existing" is offered only with a model of the covariance kind the method menu shows
    // to keep.
    void updateSeedMenu();
    SeqImageOnDisk* seq_;
    struct MouseInImage {
        bool valid = false;
        int64_t frame = -1, chan = -1, subregion = -1;
        vec2<int> pos{0, 0};
    } mouse_;
    SeqImageClusterAnalysis model_;
    GraphViewNS* histView_ = nullptr;
    GraphViewNS* beltView_ = nullptr;
    graph::PlotBelt* belt_ = nullptr;
    std::array<Scatter, 3> scatter_{};
    QButtonGroup* pixelOrRoi_ = nullptr;
    QButtonGroup* backMode_ = nullptr;
    std::array<QLineEdit*, 3> title_{};
    std::array<QLineEdit*, 3> secPeak_{};
    std::array<QAbstractButton*, 3> colourWell_{};
    std::array<QColor, 3> colour_{};
    int scatterRedraws_ = 0;
    QLineEdit* pixelBin_ = nullptr;
    QLineEdit* histWinN_ = nullptr;
    QLineEdit* expand_ = nullptr;
    std::array<QLineEdit*, 3> fixBack_{};
    std::array<QLineEdit*, 3> rangeFrom_{};
    std::array<QLineEdit*, 3> rangeTo_{};
    QCheckBox* gmmButton_ = nullptr;
    QPushButton* update_ = nullptr;
    std::array<QCheckBox*, 3> target_{};
    QLineEdit* clusterN_ = nullptr;
    QLineEdit* kmIter_ = nullptr;
    QLineEdit* emIter_ = nullptr;
    QLineEdit* varFloor_ = nullptr;
    QComboBox* method_ = nullptr;
    QComboBox* distLearn_ = nullptr;
    QComboBox* distAssign_ = nullptr;
    QComboBox* seedMode_ = nullptr;
};

// The sequence's cluster analysis window, made when it has none (with at least two channels),
// then shown and raised; null for fewer than two channels. Closed, the window is hidden and
// kept with its settings, samples and model until its image window goes.
SeqImageClusterAnalysisWindow* createOrActivateClusterAnalysis(SeqImageOnDisk* seq, const QString& title,
                                                               QWidget* parent);
// The open window of a sequence, or null; closing the sequence's image window closes it.
SeqImageClusterAnalysisWindow* clusterAnalysisOf(const SeqImageOnDisk* seq);
void closeClusterAnalysis(const SeqImageOnDisk* seq);
