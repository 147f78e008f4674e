#pragma once
// The plot area of an event-ensemble window: a graph view with a grid of plots (the total and
// one column per cluster; the histogram or dot plot of the main parameter, then the waveforms
// of each channel shown), the two parameter pop-ups, the histogram and error-bar controls and
// the waveform and clustering switches. The ensemble window owns it and tells it to update on
// every change of ensemble, selection or setting. Main thread only.

#include "events/eventEnsemblePlotData.h"
#include "plot/view/GraphViewNS.h"

#include <QObject>

#include <vector>

class EventEnsembleController;
class EventEnsemble;
class QCheckBox;
class QComboBox;
class QPushButton;
class QRadioButton;
class QWidget;
class SlideTextEditNS;

class EventEnsemblePlotController : public QObject, public GraphViewNSDelegate {
    Q_OBJECT
public:
    explicit EventEnsemblePlotController(EventEnsembleController* owner);
    ~EventEnsemblePlotController() override;

    // The widget holding the graph and the controls, for the window to place.
    QWidget* widget() const { return widget_; }
    GraphViewNS* graphView() const { return graphView_; }
    EventEnsemble* ensemble() const;

    // Rebuilds the grid and fills it (recalculating the clustering when asked).
    void updateWithClusterRecalc(bool recalc);
    void update() { updateWithClusterRecalc(true); }
    // The whole window: the plots and what shows their results (the cluster summary).
    void refreshWindow();
    // The last grid drawn.
    const EventEnsemblePlotGrid& grid() const { return grid_; }
    // Bin width from the range of the last histogram (and the start too unless the bin count
    // was edited).
    void optimizeHistogram(bool fromBinCount);

    QComboBox* mainParamPopup() const { return mainParam_; }
    QComboBox* comparedParamPopup() const { return comparedParam_; }
    QComboBox* mainSetPopup() const { return mainSet_; }
    QCheckBox* showsWaveformCheckbox() const { return showsWaveform_; }
    QCheckBox* paramClusterCheckbox() const { return paramCluster_; }
    QCheckBox* waveformClusterCheckbox() const { return waveformCluster_; }
    QCheckBox* cumulativeCheckbox() const { return cumulative_; }
    QCheckBox* normalizeCheckbox() const { return normalize_; }
    SlideTextEditNS* binNField() const { return binN_; }
    SlideTextEditNS* binWField() const { return binW_; }
    SlideTextEditNS* binStartField() const { return binStart_; }
    QPushButton* optimizeButton() const { return optimize_; }
    const std::vector<QCheckBox*>& waveformCheckboxes() const { return waveformCheckboxes_; }
    const std::vector<QCheckBox*>& periodShowCheckboxes() const { return periodCheckboxes_; }
    QRadioButton* errorSDButton() const { return errorSD_; }

    // The statistics menu: texts to the Log window, the values to the pasteboard.
    void doStatOut(int tag);
    void statisticsWithAnotherEnsemble(EventEnsembleController* other);

    // The histogram's text: tab-separated onto the pasteboard and into a new workbook.
    statusT toExcel();

    // Graph view delegate.
    std::optional<QString> csvOfGraphView(GraphViewNS* view) override;
    void graphViewAddMenuItem(GraphViewNS* view, QMenu* menu) override;
    void graphViewDrawPost(GraphViewNS* view, graph::Canvas* canvas) override;
    void graphViewAxisChanged(GraphViewNS* view, graph::Axis* axis) override;
    // The waveforms are cut again when their time axis shows another range than they were cut
    // for (any other range while clustering by waveform, else a range reaching outside it).
    std::optional<bool> graphViewLoadDataNeeded(GraphViewNS* view) override;
    std::optional<bool> graphViewLoadData(GraphViewNS* view) override;
    // A width picked for a plot becomes the ensemble's width of that kind of plot.
    void graphViewLineWidthChanged(GraphViewNS* view, double width) override;
    // A light grey line at time 0 of every waveform plot.
    void graphViewDrawPre(GraphViewNS* view, graph::Canvas* canvas) override;
    // The data set of the waveform plot under the pointer, else -1.
    int64_t hoveredWaveformSet(const graph::Graph* g) const;

private:
    void build();
    void showSettings();
    void controlChanged();
    void fillWaveformBox();
    void waveformCheckboxAction();
    void waveformHiddenCheckboxAction(QCheckBox* box);
    // The user picked a parameter from one of the two pop-ups.
    void parameterChosen(QComboBox* popup);
    EventEnsemblePlotColors plotColors() const;
    // The rows' vertical spans in the graph and the main row's x axes under the first.
    void layoutRows();
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The plots filled again for the settings shown, without showing the controls again.
    void refillWithClusterRecalc(bool recalc);
    // The grid's plots made and filled. After a rebuild the axes show their automatic ranges
    // and the view is asked to draw; a refill keeps the ranges shown and asks for nothing.
    void fillGraph(bool rebuilt);
    void drawHoveredWaveform(graph::Graph* g) const;

    EventEnsembleController* owner_;
    QWidget* widget_ = nullptr;
    GraphViewNS* graphView_ = nullptr;
    QComboBox* mainParam_ = nullptr;
    QComboBox* comparedParam_ = nullptr;
    QComboBox* mainSet_ = nullptr;
    QComboBox* comparedSet_ = nullptr;
    SlideTextEditNS* binN_ = nullptr;
    SlideTextEditNS* binW_ = nullptr;
    SlideTextEditNS* binStart_ = nullptr;
    QCheckBox* cumulative_ = nullptr;
    QCheckBox* normalize_ = nullptr;
    QCheckBox* showsWaveform_ = nullptr;
    QCheckBox* paramCluster_ = nullptr;
    QCheckBox* waveformCluster_ = nullptr;
    QCheckBox* averageInEachCell_ = nullptr;
    QCheckBox* averageInEachExp_ = nullptr;
    QCheckBox* averageExps_ = nullptr;
    QRadioButton* errorSD_ = nullptr;
    QRadioButton* errorSEM_ = nullptr;
    QPushButton* optimize_ = nullptr;
    class QHBoxLayout* waveformBox_ = nullptr;
    std::vector<QCheckBox*> waveformCheckboxes_;
    std::vector<QCheckBox*> periodCheckboxes_;
    EventEnsemblePlotGrid grid_;
    // The bin fields' texts as last shown.
    QString shownBinN_, shownBinW_, shownBinStart_;
    bool showing_ = false;
};
