#pragma once
// The shared A/D windows whose record is made from other windows' sweeps: AdDialogPlus, the
// "Average" window AdDialogMean (a running average of every sweep handed to it) and the
// "MultiSweep" window AdDialogMultiSweep (an overlay of handed sweeps, held in groups). One of
// each exists for the run (sharedAdDialogMean, sharedAdDialogMultiSweep); closing their window
// only empties and hides it.
//
// Sweep groups: AdMeanT is one group, an ordered list of A/D records (full copies) with their
// mean; AdMultiT is an ordered list of groups (an overlay). Both own what they hold.

#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/AdWindowSettings.h"
#include "core/cstring.h"
#include "core/linkListT.h"
#include "core/matT.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// The nodes of record lists (a record browser holds one record per packet of its file, some
// 3.6 KB each) come from blocks of many nodes shared by every list: one allocation per block
// rather than per record, and a block given back once its last node is.
template <>
struct linkListT<AdDialog>::Container {
    Container* prev = nullptr;
    Container* next = nullptr;
    int32_t mark = 0; // set to 1 to have removeMarked remove the container
    AdDialog item;

    // The two ways the list makes its nodes (spelt out: a constructor template here is more than
    // some compilers take).
    Container() = default;
    explicit Container(const AdDialog& x) : item(x) {}
    static void* operator new(std::size_t bytes);
    static void operator delete(void* node, std::size_t bytes) noexcept;
};

// One group of sweeps and their mean.
class AdMeanT : public linkListT<AdDialog> {
public:
    cstring name;
    bool rowOpen = false;        // the group's row of the record browser is expanded
    bool sweepBySweep = false;   // listed sweep by sweep instead of by its mean
    int32_t currentSweep = -1;   // the record shown for the group; -1 (or out of range): the mean
    matT<short> mean;            // one row per channel, one column per sample

    AdMeanT() = default;
    // A copy with an empty name and current sweep -1: copies of the records, the mean and the
    // two flags.
    AdMeanT(const AdMeanT& src);
    // Record-list assignment: the own records are replaced by copies of the source's.
    AdMeanT& operator=(const AdMeanT& src);
    ~AdMeanT() override;

    // Appends a copy of the record; with `open` the row-open flag is set first (even when the
    // append then fails). 256 when the group's first record has another interval step.
    statusT appendRecord(AdDialog& record, bool open);
    // The mean of the records, aligned by sample index, truncated toward zero. 256 without a
    // record, -108 without memory.
    statusT computeMean();
    AdDialog* first() const { return data(); }
};

// One overlay: an ordered list of groups.
class AdMultiT : public linkListT<AdMeanT> {
public:
    cstring name;
    bool rowOpen = false;

    AdMultiT() = default;
    // A copy with an empty name: copies of the groups and the row-open flag.
    AdMultiT(const AdMultiT& src);
    AdMultiT& operator=(const AdMultiT& src);
    ~AdMultiT() override;

    // Appends a copy of the group; 256 when the first records of the overlay and of the group
    // differ in interval step. With `open` the overlay's row-open flag is set on success.
    statusT appendGroup(const AdMeanT& group, bool open);
    // A new group holding a copy of the record.
    statusT addRecordAsGroup(AdDialog& record, bool open);
    // Both hold the same record objects in the same places.
    bool isSameOverlay(const AdMultiT& other) const;
    // Splits a single sweep-by-sweep group into single-record groups, then sorts the records
    // of every group and the groups by data ID.
    void normalise();
    // Destroys every group.
    void clear() { deleteAll(); }
    // 256 for an index outside the list.
    statusT removeAt(int64_t index);
    statusT remove(Container* node, bool destroy);
};

// The order of two data IDs: letters a-z folded to upper case, signed bytes, a prefix first.
int compareDataIDs(const char* a, const char* b);
// Whether two records match for one group: equal interval steps (NaN never matches).
bool sameIntervalStep(AdConv& a, AdConv& b);

class AdDialogPlus : public AdDialog {
public:
    rectT<double> windowRect{50, 70, 250, 200};   // stored frame of the window
    int32_t firstSweepNumber = 0;
    AdDialog* lastSource = nullptr;                // not owned
    bool returnToSource = true;

    AdDialogPlus();
    ~AdDialogPlus() override;

    // Empties the window (its data and comment) and hides it.
    void hide() override;
    // Empties and hides the window, then brings its last source forward when that window still
    // exists and is open.
    void hideAndReturnToSource();
    void requestClose() override;
    bool hasOwnClose() override { return true; }

    // The launch step of the shared windows: opens the side panels; on success titles the
    // window, moves it to the minimum corner of the stored frame and keeps it on screen.
    int64_t openAtLaunch(const QString& title);
};

class AdDialogMean : public AdDialogPlus {
public:
    heapT<int> sums[8];
    uint32_t count = 0;
    bool clearAfterTransfer = true;
    bool clearAfterLog = false;

    AdDialogMean();
    ~AdDialogMean() override;

    statusT clearWindowData() override;
    void updateLegend(bool rerender) override;
    // Adds the source's sweep to the average. 0; 256 when it does not match the average (other
    // interval, sample count or channel count) or the source shows a sweep shorter than its
    // sample count; -108 without memory.
    statusT addSweep(AdDialog& source, bool redraw);
    // Record 2115.
    std::vector<uint8_t> getSettings();
    int64_t setSettings(const std::vector<uint8_t>& record);

protected:
    int64_t logCommand(messageT* msg) override;

private:
    statusT allocData();
};

class AdDialogMultiSweep : public AdDialogPlus {
public:
    // One trace: a group and a sweep of it (-1: the group's mean).
    struct SweepParam {
        int32_t group = 0;
        int32_t sweep = -1;
    };

    int32_t savedGroup = 0;
    int32_t savedSweep = -1;
    int32_t currentGroup = 0;
    AdMultiT groups;

    AdDialogMultiSweep();
    // Destroys the groups (their records, names and means), then the window.
    ~AdDialogMultiSweep() override;

    statusT clearWindowData() override;
    // Empties the window as the average window's hide does, its groups with it, so the next
    // sweep handed over starts a new overlay (the record browser keeps its groups).
    void hide() override;
    void updateLegend(bool rerender) override;
    int64_t sampleCount() const override;
    // The measures read the current trace's samples: the window holds none of its own.
    int64_t heldSampleCount() const override { return sampleCount(); }
    const short* channelData(int channel) override;

    // Hands the source's sweep to the window as a new group. 0, 256 when it does not match.
    statusT addSweep(AdDialog& source, bool redraw);
    // Adds the source's sweep to an existing group. 256 without data, for a bad index or when
    // the source does not match (as for addSweep).
    statusT addToGroup(AdDialog& source, int32_t groupIndex);

    // The traces, from the last group down: the listed ones into `first` (a group's mean, or its
    // sweeps when it is listed sweep by sweep) and, when asked, the dimmed sweeps into `second`.
    void listTraces(std::vector<SweepParam>* first, std::vector<SweepParam>* second = nullptr);
    void makeTraceCurrent(const SweepParam& t);
    // Every shown channel through drawChannelTrace, so that each draws all its traces.
    void drawTraces(QPainter& painter, const QRectF& r) override;
    // The channel's traces overlaid: the dimmed ones first at a third of the colour's opacity,
    // then the listed ones in the colour, each from its own samples (the window holds none).
    void drawChannelTrace(int channel, QPainter& painter, const QRectF& r, const QColor& colour, double lineWidth,
                          bool yDown = true) override;
    // Runs `draw` once per listed trace with that trace current: the peak marks of each trace.
    // With several groups each is measured on its own samples (`several`); the current trace,
    // the measures and their results are as they were afterwards.
    void forEachListedTrace(const std::function<void(bool several)>& draw);
    // The measures evaluated on the first listed trace; with several groups the peak panel's
    // table lists every trace, else the table is hidden.
    void showPeakValue(int64_t unused = 0) override;
    // The peak table as tab-separated text: one row per group (its data ID, then each usable
    // measure's value and second value), evaluated on each group in turn.
    QString peakTableText();
    // The peak log of every group, one value row per group (its mean or its shown sweep), or one
    // per record of a group listed sweep by sweep, whose mean is shown afterwards; the title row
    // only before the first. Every measure is evaluated again on each trace.
    QString peakLogText(bool withHeader) override;

    // The overlay window shows every trace; the record browser narrows the choice.
    virtual bool isTraceListed(const SweepParam&) const { return true; }
    virtual bool isTraceDimmed(const SweepParam&) const { return false; }
    virtual bool selectsSingleSweeps() const { return false; }

protected:
    int64_t logCommand(messageT* msg) override;
    // The record that answers for the current trace, or null.
    AdDialog* currentTraceRecord() const;
    // Same interval units, samples per channel and channel count as the window's record.
    bool matchesSweep(const AdDialog& source) const;
};

// The two shared windows of the run (made on first use, kept until the process ends).
AdDialogMean& sharedAdDialogMean();
AdDialogMultiSweep& sharedAdDialogMultiSweep();

// The number in a data ID before (or after) its first "-"; 0 without one.
int dataIDNumber(const char* id, bool before);
