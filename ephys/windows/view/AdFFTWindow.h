#pragma once
// AdFFTWindowController: the spectrum window of an A/D window ("AdFFT"). It shows one magnitude
// spectrum per channel of the sweep against the bin index, the second channel on a second y
// axis at the right. The A/D window keeps a pointer to it and deletes it with itself; closing
// the spectrum window deletes the controller, which clears that pointer. Main thread only.

#include "plot/view/GraphViewNS.h"
#include "core/arrayT.h"
#include "core/refsT.h"
#include "ui/wincNS.h"

#include <QPointer>

class AdDialog;

class AdFFTWindowController : public wincNS, public GraphViewNSDelegate {
    Q_OBJECT
public:
    static constexpr const char* kNibName = "AdFFT";
    static constexpr int64_t kTagGraph = 1;

    // Loads the layout for the A/D window; null when it cannot be had.
    static AdFFTWindowController* init(AdDialog* ad);
    // Clears the A/D window's pointer to it.
    ~AdFFTWindowController() override;

    // The spectra of the sweep's channels (filtered samples where a filter is on), then the
    // window is shown and its graph loaded again. 274 (nothing done) without data or with
    // fewer than 10 samples per channel, else 0 or -108.
    int64_t calcFFT();

    AdDialog* ad() const { return ad_; }
    GraphViewNS* graphView() const { return graphView_; }
    const refsT<heapT<float>>& magnitude() const { return magnitude_; }

    // ---- graph delegate ------------------------------------------------------------------
    // One plot per channel against its bin index; the plots beyond the channel count go.
    std::optional<bool> graphViewLoadData(GraphViewNS* view) override;
    // The A/D window's own pasteboard item, so a copied spectrum carries its sweep; none
    // when the A/D window is gone.
    PasteboardWritersNS graphViewExtraPasteboardItems(GraphViewNS* view) override;

    // ---- window ---------------------------------------------------------------------------
    void awakeFromNib() override;
    void windowWillClose() override;

private:
    explicit AdFFTWindowController(AdDialog* ad) : ad_(ad) {}
    friend WindowNS* buildAdFFTWindow(WindowControllerNS* owner);
    friend class AdDialog;

    AdDialog* ad_ = nullptr;   // not owned; cleared when the A/D window goes first
    QPointer<GraphViewNS> graphView_;
    refsT<heapT<float>> magnitude_;
    bool closing_ = false;
};
