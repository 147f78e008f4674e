#pragma once
// The tomography's own window: the section through the source image's planes (or frames) along
// a line knob on the source, the band of the source's current plane over it, and the pitch field
// (control 13) that tilts the section in z mode. The knob draws on the source view, with the
// two edges of a tilted section, and every drag samples the section again.

#include "sequence/core/view/BioImageMouseHandling.h"
#include "sequence/core/Tomography.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class BioImage;
class BioImageView;
class ColorLut;
class QAbstractButton;
class QLineEdit;
class SeqImageOnDisk;

class TomographyWindow : public QWidget, public BioImageMouseHandlingDelegate {
public:
    static constexpr int kPitchTag = 13;
    // The manual's page of the window (its help button).
    static constexpr const char* kHelpAnchor = "imaging.html#tomography";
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
    // Open and not closing: the window shows a section (its knob works, the information text
    // names its line).
    bool showsSection() const;
    BioImageMouseHandlingLineKnob* knob() const { return knob_.get(); }
    QLineEdit* pitchField() const { return pitch_; }
    QWidget* sectionView() const { return sectionView_; }
    SeqImageOnDisk* source() const { return source_; }
    // The section as drawn with the source's display as it was when the window first showed:
    // in the RGB mode channels 0–2 as red, green and blue, otherwise the mode's channel through
    // its colour table (grey without one); each through its display range, each binned row
    // repeated for its binning, the current plane's band over it (unbinned section pixels).
    QImage sectionPicture() const;
    // The size of the section on screen: a quarter of the source's magnification, the rows at
    // their binning and the section's y-ratio. The window is sized to it when it opens.
    QSize displaySize() const;
    QAbstractButton* helpButton() const { return help_; }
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
    // The source's display, taken when the window first shows: its mode, each of the first
    // three channels' range and inversion, and a copy of the colour table.
    struct ChannelDisplay {
        double min = 0, max = 0;
        bool inverted = false;
    };
    bool rgb_ = false;
    int shownChannel_ = 0;
    ChannelDisplay display_[3];
    std::shared_ptr<ColorLut> lut_;
    QAbstractButton* help_ = nullptr;
    bool displayTaken_ = false;
    bool closing_ = false;
};
