#pragma once
// BioImageDialog: a camera panel (index 0 or 1), made at launch and deleted at quit. The
// acquisition itself is not part of the program yet; the panel has no window and never refuses
// to quit.

#include <memory>

#include "BioImageOnline.h"
#include "SeqImage.h"

class BioImageDialog {
public:
    // The panel's sequence image: an image sequence that is also a camera image.
    //
    // SeqImage is named first on purpose: bases are destroyed in the reverse order, so taking
    // one down runs, in turn, the release of its own members, the camera-image part, the
    // sequence part and, last, the shared BioImage base.
    class SeqImageT : public SeqImage, public BioImageOnline {
    public:
        SeqImageT();
        SeqImageT(const SeqImageT&) = delete;
        SeqImageT& operator=(const SeqImageT&) = delete;
        ~SeqImageT() override;

        // A platform object the sequence holds one reference to; the reference is given up
        // when the sequence is destroyed (before any base part goes).
        std::shared_ptr<void> retainedObject;
    };

    explicit BioImageDialog(int panelIndex);
    BioImageDialog(const BioImageDialog&) = delete;
    BioImageDialog& operator=(const BioImageDialog&) = delete;
    virtual ~BioImageDialog();

    int panelIndex() const { return index_; }
    // True while the panel records.
    virtual bool refuseQuit();
    // True when the panel is not busy.
    bool isControlAllowed(int tag) const;

    // What spoken words do with the panel ("ccd", "full", "seq", "focus").
    enum class Part { Panel, FullImage, Sequence };
    virtual void bringToFront(Part) {}
    virtual bool isWindowVisible() const { return false; }
    // Presses the panel's control `tag` (34 is focus).
    virtual void action(int) {}

private:
    int index_;
};
