#pragma once
// The line intensity profile window of an image: a graph of the pixel values along a line drawn
// on the image (one curve per channel shown, averaged over a band of adjustable width) and the
// two-knob line tool on the image. Moving the mouse along the line marks the place in the graph,
// and moving it in the graph marks the point on the line. The image window's profile button
// opens it and closes it again; the window holds no reference to the image once the image lets
// go of it.
//
// Controls by tag: 1 the graph view, 2 the band width (1 to 65535 binned pixels).

#include "sequence/core/view/BioImageMouseHandling.h"
#include "plot/view/GraphViewNS.h"
#include "sequence/plots/IntensityProfile.h"
#include "ui/dialogT.h"

#include <functional>
#include <memory>

class BioImageView;
class QWidget;
class SeqImageOnDisk;
class IntensityProfileWindow;

// The line tool of the profile: a line knob that tells the window of every mouse move first.
class IntensityProfileKnob : public BioImageMouseHandlingLineKnob {
public:
    IntensityProfileKnob(BioImageView* view, IntensityProfileWindow* owner);
    bool mouseMovedInImage(vec2<double> binned) override;
    bool mouseDraggedInImage(vec2<double> travel) override;
    IntensityProfileWindow* owner;
};

class IntensityProfileWindow : public dialogT, public GraphViewNSDelegate, public BioImageMouseHandlingDelegate {
public:
    static constexpr int64_t kGraphTag = 1, kWidthTag = 2;

    // Opens the window for the image shown in `view`, its top-right corner at the bottom-left
    // corner of the image's window; the line tool joins the view's mouse tools.
    IntensityProfileWindow(SeqImageOnDisk* image, BioImageView* view);
    ~IntensityProfileWindow() override;

    // Told when the window goes while its image still holds it (the image window switches its
    // profile button off and redraws).
    std::function<void()> closedWhileAttached;

    // The image lets go (null) or a new one is given.
    void setImg(SeqImageOnDisk* image);
    SeqImageOnDisk* img() const { return img_; }
    IntensityProfileKnob* knob() const { return knob_.get(); }
    GraphViewNS* graphView() const;

    double width() const { return width_; }
    void setWidth(double w);
    // The data is dropped and loaded again at the next drawing; every plot refits.
    void resetPlot();
    // After a display-range change: every plot forgets its data and y range.
    void resetDisprange();

    // The shared marker update: P in binned image pixels, `inside` whether the mouse is in the
    // visible part of the view it moves in.
    void mouseMovedLocal(vec2<double> P, bool inside);
    bool markerShown() const { return showMousePos_; }
    vec2<double> markerInImage() const { return curPosInBar_; }
    double markerInGraph() const { return xInGraph_; }

    // ---- windowT -----------------------------------------------------------------------
    bool action(int64_t tag) override;
    void requestClose() override;
    bool hasOwnClose() override { return true; }

    // ---- GraphViewNSDelegate -----------------------------------------------------------
    std::optional<bool> graphViewLoadData(GraphViewNS* view) override;
    void graphViewDrawPost(GraphViewNS* view, graph::Canvas* canvas) override;
    void graphViewMouseMoved(GraphViewNS* view) override;

    // ---- BioImageMouseHandlingDelegate --------------------------------------------------
    bool mouseHandlingAvail(BioImageMouseHandling*) override { return img_ != nullptr; }
    void mouseHandlingDrawInImage(BioImageMouseHandling*, QPainter& painter, vec2<double> offset) override;
    void mouseHandlingMouseDragged(BioImageMouseHandling*) override;

private:
    ProfileLine line() const;
    void redrawImage();
    // The x extent of the first plot's x axis and the y extent of its y axis in the graph view.
    bool graphExtent(double* gx0, double* gx1, double* gy0, double* gy1) const;

    SeqImageOnDisk* img_;
    std::unique_ptr<IntensityProfileKnob> knob_;
    double width_ = 1.0;
    bool showMousePos_ = false;
    vec2<double> curPosInBar_{0, 0};
    double xInGraph_ = 0;
    rectT<double> invalRectInImage_{0, 0, 0, 0};
    rectT<double> invalRectInGraph_{0, 0, 0, 0};
};

// The dendrite fit's dialog ("DialogFitToAStructureModel"): number fields 11, 12 and 13 edit the
// preferences "fitToAStructureModel_Rxy", "fitToAStructureModel_S" and
// "fitToAStructureModel_back"; text 20 reads "for chan %d" when the graph holds two plots or
// more. It hangs as a sheet from the window that shows the plot's graph (the profile window).
// `pass` waits for the next item (1 OK, 2 Cancel). True unless cancelled.
bool dendriteFitDialogWith(IntensityPlot* plot, const std::function<int64_t(dialogT&)>& pass);
// Installs it (with the dialog's own modal loop) as the profile plots' dendrite dialog.
void installDendriteFitDialog();
