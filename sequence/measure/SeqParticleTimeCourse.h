#pragma once
// The particle time courses of a sequence: the Analyze report counts the particles of every ROI
// in every frame and fills, per channel slot, four plots (particle number, mean area, mean pixel
// sum, mean intensity), keeps the particle map of every frame as bit planes, and can make a new
// one-channel image holding the particles of every frame. The plots' windows are made by the
// window layer through SeqParticlePlotSet::windowMaker; without one the set keeps stand-ins
// that only remember whether they are shown.

#include "sequence/core/SeqImage.h"
#include "core/geometry.h"
#include "core/qvStatus.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class SeqImageOnDisk;
struct SeqImageAnalyzeParam;

// The values of one particle plot: ROI r at frame f at f x roiCount + r, and the smallest and
// largest finite value stored.
struct SeqParticlePlotTable {
    int64_t roiCount = 0, frameCount = 0;
    std::vector<float> values;
    double rangeMin = 0, rangeMax = 0;
    // rois x frames zeros, the range reset; false (the table empty) when memory runs out.
    bool allocate(int64_t rois, int64_t frames);
    // 0 outside the table.
    float at(int64_t frame, int64_t roi) const;
    // Stores v; the first cell (frame 0, ROI 0) sets both ends of the range (0 when v is not
    // finite), every later finite value widens it, infinite and not-a-number values do not.
    void put(int64_t frame, int64_t roi, float v);
};

// The window of one particle plot, as the window layer makes it.
class SeqParticlePlotWindow {
public:
    virtual ~SeqParticlePlotWindow() = default;
    virtual void setVisible(bool visible) = 0;
    virtual bool isVisible() const = 0;
    // The window's frame (origin and size; the size may be negative).
    virtual rectT<double> frame() const = 0;
    // The table was refilled: the value axis is fitted to its range, the axes laid out and the
    // window redrawn.
    virtual void refresh() = 0;
};

// The twenty particle plots of a sequence: index 5 m + c for measure m (0 particle number,
// 1 area, 2 pixel sum, 3 intensity) and channel slot c (0 F1, 1 F2, 2 F3, 3 F4, 4 ratio).
class SeqParticlePlotSet {
public:
    static constexpr int kMeasures = 4, kSlots = 5, kCount = 20;
    static int index(int measure, int slot) { return kSlots * measure + slot; }
    // "particleN[f1]", "particleArea[F3]", "particlePixMean[ratio]", ...
    static QString name(int measure, int slot);

    explicit SeqParticlePlotSet(SeqImageOnDisk* owner);
    ~SeqParticlePlotSet();
    SeqParticlePlotSet(const SeqParticlePlotSet&) = delete;
    SeqParticlePlotSet& operator=(const SeqParticlePlotSet&) = delete;

    SeqImageOnDisk* owner() const { return owner_; }
    // Where window k opens: origin (100 + 10 m + 50 c) on both axes and size 100 x 80 until a
    // close remembers the window's own frame.
    rectT<int> place(int k) const { return places_[size_t(k)]; }
    SeqParticlePlotTable& table(int k) { return tables_[size_t(k)]; }
    const SeqParticlePlotTable& table(int k) const { return tables_[size_t(k)]; }
    SeqParticlePlotWindow* window(int k) const { return windows_[size_t(k)].get(); }

    // Makes every missing window, hidden, at the lesser corner of its place; open ones stay. 0.
    statusT open();
    // Every window goes, its frame remembered as its place (edges truncated and kept within
    // -32768 .. 32767) for the next open.
    void close();
    // The windows that exist and are shown get their axes fitted and redraw.
    void refreshShown();

    // What the window layer installs: a window for plot k titled `name`, its top-left corner at
    // `corner`. Without one (or when it gives none) a stand-in is kept.
    using WindowMaker = std::function<std::unique_ptr<SeqParticlePlotWindow>(SeqParticlePlotSet*, int k,
                                                                             const QString& name, vec2<int> corner)>;
    static WindowMaker& windowMaker();

private:
    SeqImageOnDisk* owner_;
    std::array<rectT<int>, kCount> places_;
    std::array<SeqParticlePlotTable, kCount> tables_;
    std::array<std::unique_ptr<SeqParticlePlotWindow>, kCount> windows_;
};

// Bytes of one frame column of a bit plane of a map of `pixels` pixels: pixels / 8 + 1.
int64_t particlePlaneColumnBytes(int64_t pixels);
// Packs a map (0 on particle pixels, anything else outside) eight pixels to a byte, the first
// in the most significant bit, 1 outside a particle and 0 on one; the spare low bits of the last
// byte holding pixels and the spare last byte are 0.
void packParticleMap(const uint8_t* map, int64_t pixels, uint8_t* column);

// What the measurements keep with a sequence for its particle time courses: the plots, and per
// channel slot one bit plane per ROI holding that ROI's particle map of every frame (one column
// of particlePlaneColumnBytes(width x height) bytes per frame, the size of the ROI's map at frame
// 0 in mapSizes).
class SeqParticleTimeCourses : public SeqAnalysisCompanion {
public:
    explicit SeqParticleTimeCourses(SeqImageOnDisk* owner) : plots(owner) {}
    SeqParticlePlotSet plots;
    std::array<std::vector<std::vector<uint8_t>>, SeqParticlePlotSet::kSlots> planes;
    std::vector<vec2<int>> mapSizes;
    int64_t planeFrames = 0;
    // Whether pixel i (x + width y) of ROI r's map at frame f of slot c lay on a particle.
    bool onParticle(int slot, int64_t roi, int64_t frame, int64_t i) const;

    // The sequence's own, made on first use.
    static SeqParticleTimeCourses& of(SeqImageOnDisk* seq);
    // The same, or null when the sequence has none yet.
    static SeqParticleTimeCourses* find(SeqImageOnDisk* seq);
};

// What the window layer installs: the new particle image becomes an open document, shown in a
// window with the title. Without one the image made is dropped.
std::function<void(std::unique_ptr<SeqImageOnDisk>, const QString& title)>& particleImageShower();

// ---- steps of the Analyze report ----
// Start of a run with particle analysis: the planes emptied and sized for the ROI count (one
// empty plane per ROI and slot when a plot switch is on), then the plot windows made when a plot
// switch is on, else closed (their places kept). Without particle analysis the windows close.
statusT seqParticleTimeCourseSetUp(SeqImageOnDisk* seq, const SeqImageAnalyzeParam& p);
// The time course of channel slot `slot` (display mode `dispMode`) of a sequence of two or more
// frames with a plot switch on: the switched-on plots of the slot sized ROIs x frames and shown,
// the others hidden; with makeParticleImage a new image (8-bit, float for ratio modes) whose
// frame f holds, on the particles of every ROI, how far their pixels lie above the threshold
// (saturated at 255 in the 8-bit image). Every frame and ROI counted with the particle
// preferences; the maps packed into the planes. 0; 257 when Command-period is down before a
// count; -108 when a table, a plane or the particle image cannot be had (then no image); the
// engine's status. After a stop or a failure the particle image made so far is still shown,
// titled "<data ID>_particle", its frames not yet counted left at zero.
statusT seqParticleTimeCourse(SeqImageOnDisk* seq, const SeqImageAnalyzeParam& p, int slot, int dispMode);
// End of a run with particle analysis and a plot switch on: the shown plots fit their ranges
// and redraw.
void seqParticleTimeCourseRefresh(SeqImageOnDisk* seq, const SeqImageAnalyzeParam& p);
