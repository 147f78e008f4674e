#pragma once
// The line-scan indicator: a line with knobs over an image where a line scan records. Its colour
// and thickness are preferences every indicator shares ("knobForLinescanParent_color",
// "knobForLinescanParent_lineThick"), read at each drawing and edited from its contextual menu.
// The indicator on a sequence's reference image (KnobForLinescanParent) lies on the sequence's
// scan line and cannot be moved.

#include "sequence/core/view/BioImageMouseHandling.h"
#include "sequence/core/view/ImageOptionDialogs.h"
#include "sequence/core/SeqImageOffline.h"

#include <memory>

class LineScanKnob : public BioImageMouseHandlingLineKnob {
public:
    // Joins the view's mouse tools with the preferences' colour and thickness.
    explicit LineScanKnob(BioImageView* view);

    // The preferences, each stored with its default when missing: calibrated RGB (1.0, 39168/65535,
    // 1.0) with alpha 0.6, and a width of 1 point (0.1 to 100).
    static QColor colorPreference();
    static double lineWidthPreference();

    void drawInImage(QPainter& painter, vec2<double> panelOffset) override;
    // Replaces every item by "color and thickness of linescan indicator...".
    void adjustContextualMenu(QMenu* menu) override;
    // The colour and thickness dialog ("DialogKnobForLinescanParent": button 3 the colour, slide
    // field 4 the thickness, OK 1, Cancel 2). The controls change the preferences as they are
    // used; OK redraws the image, any other ending puts both preferences back. True after OK.
    bool colorAndThickness(const ImageDialogPass& pass);
};

class KnobForLinescanParent : public LineScanKnob {
public:
    // On the reference image's view, without end circles, at the sequence's scan line (binned
    // end points divided by the reference image's binning, in whole pixels).
    KnobForLinescanParent(BioImageView* view, const SeqImageOffline& parent);

    // Over the line: the menu cursor, and the move is used up.
    bool mouseMovedInImage(vec2<double> binned) override;
    // The line is not grabbed or moved.
    bool mouseDownInImage(vec2<double>) override { return false; }
    bool mouseDraggedInImage(vec2<double>) override { return false; }
    bool mouseUpInImage() override { return false; }

private:
    bool cursorShown_ = false;
};

// The reference image window's indicator: made when the sequence works with a line band
// (RefImage::wantsLineScanKnob), else null.
std::unique_ptr<KnobForLinescanParent> makeLineScanKnob(SeqImageOffline::RefImage* image, BioImageView* view);
