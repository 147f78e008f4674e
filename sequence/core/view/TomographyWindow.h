#pragma once
// The tomography: a line knob on the source image's view, and the section through the source's
// planes (or frames) along it, kept as a sequence image document of its own that an ordinary
// image window shows (so the user saves, exports and copies it as any image). Every drag of the
// knob samples the section again into that document; the pitch (the section window's angle
// field, control 13) tilts it in z mode, and the knob then draws the section's two edges on the
// source view. The band of the source's current plane is drawn over the section's picture.

#include "sequence/core/view/BioImageMouseHandling.h"
#include "sequence/core/Tomography.h"

#include <QPointer>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>

class BioImage;
class BioImageView;
class SeqImageOffline;
class SeqImageOnDisk;

class TomographyWindow : public BioImageMouseHandlingDelegate {
public:
    static constexpr int kPitchTag = 13;
    // The manual's page of the section's window (its Help key).
    static constexpr const char* kHelpAnchor = "imaging.html#tomography";
    static constexpr int64_t kSourceRenderedMessage = 31040;

    // The tomography of `source` shown in `sourceView`: its section document sampled along the
    // knob's first line and opened in its window, below the source's; null when the source has
    // fewer than two planes and fewer than two frames (nothing opens then).
    static std::unique_ptr<TomographyWindow> open(SeqImageOnDisk* source, BioImageView* sourceView);
    // The knob leaves the source view and the section document goes, with its window.
    ~TomographyWindow() override;
    TomographyWindow(const TomographyWindow&) = delete;
    TomographyWindow& operator=(const TomographyWindow&) = delete;

    // Samples the section again into the document and redraws it: 256 when there is too little
    // to section or the line is shorter than a quarter pixel (the document is left as it was).
    statusT resample();
    // Record 31040 naming the source: the source shows another plane or frame. True when taken.
    bool message(int64_t code, const BioImage* image);
    // The pitch typed into the angle field: it becomes the pitch and the section is sampled again.
    void setPitch(double degrees);
    // The angle field's text: the pitch as "%.1f°".
    QString pitchText() const;

    const TomographySection& section() const { return section_; }
    // The section document (owned here; its window is the window layer's).
    SeqImageOffline* image() const { return image_.get(); }
    // The section's title: the source's name and the line's ends in unbinned pixels.
    QString windowTitle() const { return section_.title; }
    // The section's window is open and not closing: its knob works, the information text names
    // its line.
    bool showsSection() const;
    BioImageMouseHandlingLineKnob* knob() const { return knob_.get(); }
    SeqImageOnDisk* source() const { return source_; }
    // The band of the current plane in the section's unbinned pixels mapped onto `dest` (the
    // whole section's picture occupying `dest`); empty in time mode.
    QRectF planeBand(const QRectF& dest) const;
    // The same band where `source` (unbinned section pixels) maps onto `destination`, as the
    // image window draws the marks of other windows over a panel.
    QRectF planeBandIn(const rectT<int>& source, const rectT<double>& destination) const;

    // The user closed the section's window: the knob stops reacting and `closed` is told (the
    // owner then lets go of the tomography on the main queue).
    void windowClosed();
    std::function<void()> closed;

    // ---- BioImageMouseHandlingDelegate --------------------------------------------------
    bool mouseHandlingAvail(BioImageMouseHandling*) override;
    void mouseHandlingDrawInImage(BioImageMouseHandling*, QPainter& painter, vec2<double> offset) override;
    void mouseHandlingMouseDragged(BioImageMouseHandling*) override { resample(); }

private:
    TomographyWindow(SeqImageOnDisk* source, BioImageView* sourceView);
    void redrawSource();
    // The section's look taken from the source, once, before its window first shows:
    // magnification, display records and mode, the source's own colour tables.
    void takeSourceDisplay();

    SeqImageOnDisk* source_;
    // The source's view may go first (the tomography is then deleted later on the main queue).
    QPointer<BioImageView> sourceView_;
    std::unique_ptr<BioImageMouseHandlingLineKnob> knob_;
    TomographySection section_;
    std::unique_ptr<SeqImageOffline> image_;
    bool displayTaken_ = false;
    bool opened_ = false;
    bool closing_ = false;
};
