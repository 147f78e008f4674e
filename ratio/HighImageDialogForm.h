#pragma once
// The parameter dialog of an off-line ratio sequence ("DialogHighImageBleachParam"), without its
// window: the controls by tag over a copy of the sequence's corrections and sweeps and of the
// image settings it edits (background method, fixed values, dim-pixel cutoff, masked pixels,
// auto mask, crosstalk). The copies reach the sequence on OK, which then recomputes it or shows
// its stored frames again; Cancel leaves the sequence as it was, live crosstalk changes included.

#include "core/qvStatus.h"
#include "ratio/HighImageSettings.h"
#include "ratio/SweepElement.h"
#include "ratio/TaggedForm.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class BioImageMask;
class SeqImageOffline;
class SeqImageOnDisk;
class HighImage;

class HighImageDialogForm : public TaggedForm {
public:
    explicit HighImageDialogForm(HighImage* owner);
    ~HighImageDialogForm() override;

    // The image settings the dialog edits.
    struct State {
        bool twoChannel = false;
        int64_t channelCount = 1;
        int32_t backgroundMode = 8;     // the sequence's: 4 background frame, 5 last ROI, 6 fixed, 8 none
        double fixedBackground[4] = {0, 0, 0, 0};
        bool autoMask = false;
        float autoMaskThres[5] = {10, 10, 10, 10, 10};
        bool cutoffDimmPixel = false;
        bool ignoreMaskedPixels = false;
        int64_t firstDataFrame = 0, lastFrameIndex = 0;
    };

    HighImageSettings settings;
    SweepElement sweeps;
    // The record the sequence computes from: its own packet until another is chosen (item 21).
    SweepRef dataSweep;
    State state;
    // The background source radio in force: 38 none, 52 last ROI, 56 background frame, 36 fixed
    // values, 26 autofluorescence sweep, 63 external image.
    int backgroundSource = 38;
    // The external F0 reference image (check 10, its data id 11, its file 12): whether it is
    // used, and the record chosen for it in this dialog (empty: the one it holds). The choice is
    // read into the reference image on OK; unused, the reference image is put away.
    bool useReferenceImage = false;
    SweepRef referenceChoice;

    // The control values: on/off (check boxes, radios), numbers (edits, 1-based frames), texts.
    bool isOn(int tag) const override;
    double number(int tag) const override;
    QString text(int tag) const override;
    bool isShown(int tag) const override;
    bool isEnabled(int tag) const override;
    // A number typed into an edit; taken on OK (the crosstalk edits 200-208 at once).
    void setNumber(int tag, double value) override;
    // A click on a button, check box or radio; the controls then show the copy again.
    void click(int tag) override;
    // The frame edits' limits as they start to change: the head range starts at the first data
    // frame and ends at or after its first used frame (68 <= 48), the tail range starts at or
    // before its last used frame (50 <= 69), which is at most the last frame; 1-based.
    bool limits(int tag, double* lo, double* hi) const override;

    // What the program installs: the file panel of stored image records (one, or several with
    // `several`), appending what was chosen. 0, or 257 when cancelled.
    static std::function<statusT(bool several, std::vector<SweepRef>* chosen)>& sweepChooser();
    // While a baseline, autofluorescence or averaged sweep is chosen: the image the panel
    // compares its records with, and the geometry differences (SweepLoad's bits) that leave a
    // record out of its list; no image while the data sweep is chosen (any record will do).
    struct SweepPanelReference {
        SeqImageOnDisk* image = nullptr;
        int refused = 0;
    };
    static SweepPanelReference& sweepPanelReference();

    // A threshold edit (67, 78, 79, 82: channels 1-4) dragged: with the button down the image's
    // mask previews the threshold (the channel's display minimum + value) on the current frame;
    // released or typed, the mask from before the dialog is back.
    void previewThreshold(int tag, double value, bool buttonDown);
    // OK: the copies go to the sequence, which is computed anew (its status) or, with nothing
    // left to compute, shows its stored frames. Cancel: the live changes are put back; 257. The
    // mask is the one from before the dialog either way.
    statusT ok();
    statusT cancel();

private:
    HighImage* owner_;
    std::unique_ptr<BioImageMask> savedMask_;
    std::map<int, double> numbers_;
    bool savedUnmix_ = false;
    std::vector<double> savedCrosstalk_;
    void fillNumbers();
    // Chooses into a location: 0 when one was taken.
    statusT chooseInto(SweepLocation* loc, int mask, bool askRegion);
    void addAveraged(SweepLocation* loc, std::vector<SweepRef>* list, int mask);
    // The data sweep chosen in this dialog (item 21), read to compare the other sweeps with;
    // none while it is the sequence's own record.
    std::unique_ptr<SeqImageOffline> chosenDataSweep_;
    SeqImageOnDisk* dataSweepImage() const;
    // The format check of a record against the data sweep (SweepLoad's bits; a record that
    // cannot be read, an empty location included, is kGeomMissing). The record's data id is
    // taken from what was read.
    int checkSweep(SweepRef* ref) const;
    // Run when the dialog opens and whenever the data sweep changes: the averaged data sweeps of
    // another format are dropped, so is a baseline sweep of another format (a fit mode without
    // one falls back to no correction) and an autofluorescence sweep or image the calculation
    // cannot take (its source then falls back to none). Nothing is told.
    void validateSweeps();
    // Item 12: a record for the reference image; 0 when one was chosen.
    statusT chooseReference();
    // OK's part for the reference image: the chosen record read into it, or it put away.
    statusT applyReference();
    // Item 21: another record as the data sweep, the corrections that no longer fit it dropped
    // once the user agrees.
    void chooseDataSweep();
};

