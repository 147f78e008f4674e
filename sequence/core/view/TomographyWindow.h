#pragma once
// The tomography's own window: the section through the source image's planes (or frames) along
// a line knob on the source, the band of the source's current plane over it, and the pitch field
// (control 13) that tilts the section in z mode. The knob draws on the source view, with the
// two edges of a tilted section, and every drag samples the section again.

#include "BioImageMouseHandling.h"
#include "Tomography.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class BioImage;
class BioImageView;
class QLineEdit;
class SeqImageOnDisk;

class TomographyWindow : public QWidget, public BioImageMouseHandlingDelegate {
public:
    static constexpr int kPitchTag = 13;
    static constexpr int64_t kSourceRenderedMessage = 31040;

    // A window for `source` shown in `sourceView`, or null when the source has fewer than two
    // planes and fewer than two frames (nothing opens then).
    static std::unique_ptr<TomographyWindow> open(SeqImageOnDisk* source, BioImageView* sourceView);
    ~TomographyWindow() override;

    // Samples the section again and redraws: 256 when there is too little to section or the line
    // is shorter than a quarter pixel (the picture is left as it was).
    statusT resample();
    // Record 31040 naming the source: the source shows another plane or frame. True when taken.
    bool message(int64_t code, const BioImage* image);
    // The pitch field was edited: its value becomes the pitch and the section is sampled again.
    void pitchEdited();

    const TomographySection& section() const { return section_; }
    BioImageMouseHandlingLineKnob* knob() const { return knob_.get(); }
    QLineEdit* pitchField() const { return pitch_; }
    QWidget* sectionView() const { return sectionView_; }
    SeqImageOnDisk* source() const { return source_; }
    // The section as drawn: first channel through the display range, each binned row repeated
    // for its binning, the current plane's band over it (unbinned section pixels).
    QImage sectionPicture() const;
    // The band of the current plane in the section's unbinned pixels mapped onto `dest` (the
    // picture occupying `dest`); empty in time mode.
    QRectF planeBand(const QRectF& dest) const;

    // Told when the user closes the window: the owner lets go of it (on the main queue).
    std::function<void()> closed;

    // ---- BioImageMouseHandlingDelegate --------------------------------------------------
    bool mouseHandlingAvail(BioImageMouseHandling*) override;
    void mouseHandlingDrawInImage(BioImageMouseHandling*, QPainter& painter, vec2<double> offset) override;
    void mouseHandlingMouseDragged(BioImageMouseHandling*) override { resample(); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    TomographyWindow(SeqImageOnDisk* source, BioImageView* sourceView);
    void showPitch();
    void redrawSource();

    SeqImageOnDisk* source_;
    // The source's view may go first (the window is then deleted later on the main queue).
    QPointer<BioImageView> sourceView_;
    std::unique_ptr<BioImageMouseHandlingLineKnob> knob_;
    TomographySection section_;
    QWidget* sectionView_ = nullptr;
    QLineEdit* pitch_ = nullptr;
    double dispMin_ = 0, dispMax_ = 0;
    bool displayTaken_ = false;
    bool closing_ = false;
};
