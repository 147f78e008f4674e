#pragma once
// The off-line ratio image sequence (HighImage), as the document opener makes it; the Dovek
// lab's image set beside it.

#include "ratio/DovekSet.h"
#include "ratio/HighImageBaseline.h"
#include "ratio/HighImageSettings.h"
#include "ratio/SweepElement.h"
#include "sequence/core/SeqImageOffline.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// The data frames of an image: after the leading extra frames (and a first F2 frame of a
// single-channel image), before a last F2 frame.
std::pair<int64_t, int64_t> highDataFrames(SeqImageOnDisk& im);

class HighImage : public SeqImageOfflineHeaderInResource {
public:
    // Holds the sweep records of a ratio image; made by the classes derived from HighImage.
    class SweepRecords {
    public:
        virtual ~SweepRecords();
    };

    explicit HighImage(SeqImageOnDisk* firstLinked = nullptr);
    ~HighImage() override;

    // A new, empty object of the image's own class.
    virtual HighImage* newInstance();

    // The linked images and the sweep record window; all owned and deleted with the image.
    std::unique_ptr<SeqImageOnDisk> linked[3];
    std::unique_ptr<SweepRecords> sweepRecords;

    // The corrections (kept in the header's corrections record) and the sweeps they use (kept in
    // element 19 of the parameter file).
    HighImageSettings settings;
    SweepElement sweeps;
    uint16_t resourceID = 0;
    // Whether the sweeps alone make the record need a parameter file: averaged data sweeps, a
    // baseline sweep file with modes 4-6, an autofluorescence sweep file with a correction, or an
    // external frame range. Once the file is written, element 19 goes in with every sweep.
    bool settingsNeedElement() const;

    // The header record: the base record, then the corrections record at its place (byte 816)
    // in the record's byte order. Reading a record whose modes are out of range keeps the
    // default corrections.
    statusT getParamRecord(uint8_t* record, bool native) override;
    statusT setParamRecord(const uint8_t* record, bool keepLayout, bool native) override;
    // Element 19 after the sequence's own, in every parameter file; its name "image meta
    // information".
    bool hasExternalParams() override;
    statusT writeElements(fileT* f) override;
    statusT readElement(const ExternalPrefFile& pf, size_t index) override;
    QString elementName(int32_t id) override;

    // Opening a record: its stored frames, then, when a correction or averaging is in use, the
    // calculation below. -108 when memory runs out; any other status of the calculation is kept
    // in `correctionStatus` and shown, the record staying open with what could be computed.
    statusT openDataFile(PacketLocation* request, bool show) override;
    // What the A/D windows install: opens (or brings forward) the A/D record the image was
    // recorded with, by its linked data id: a window showing it, else the A/D file of the
    // image's name, else the one named after the id's experiment part. Run when a record is
    // shown; its status is not the image's.
    static std::function<statusT(HighImage*)>& linkedAdOpener();
    // 31022 (the linked A/D record changed, as the link dialog tells): the record of the new
    // linked data id is opened or brought forward; then as for any sequence.
    statusT doMenuCommand(int64_t code, int64_t value1, int64_t value2, int64_t* pointer) override;
    statusT correctionStatus = 0;
    // Whether the frames are computed: a baseline or autofluorescence correction or averaged
    // data sweeps.
    bool needsCalculation() const;
    // The frames from the stored ones by the settings, on `workers` threads: the averaged data
    // sweeps added and divided by their count, the autofluorescence (a sweep, plain or fitted
    // per pixel with a quadratic, or frames of an external image, times the factor) subtracted,
    // then the baseline corrected (1stLast modes from the data's own head and tail ranges;
    // modes 4-6 from a fit of the baseline sweep with its autofluorescence taken off). A source
    // that cannot be loaded or fitted is dropped (its location emptied, `sweepsIntact` false)
    // and its correction skipped; a baseline sweep goes with a dropped autofluorescence
    // source. An autofluorescence subtraction that fails is shown here and the calculation goes
    // on: 257 when the user cancels that alert. Else the status of the baseline correction
    // (256 for a failed frame-mean fit or no reference frame, -108, 257); 0. A dark frame is
    // zeroed, and a record at frame 0 moves to its first data frame.
    statusT calculate(int workers);
    // The calculation on every processor, its failures shown to the user (a dropped sweep by
    // its message); the status kept in `correctionStatus` and returned.
    statusT recompute();
    // The stored frames shown again as they are (nothing left to compute). 0, 256 or -108.
    statusT showStoredFrames();
    // Kept while the next calculation runs on: false when a baseline or autofluorescence sweep
    // had to be dropped.
    bool sweepsIntact = true;
    // The last fits: baseline (model 4-6, or 0), autofluorescence (5 or 0), per channel.
    int baselineFitModel = 0, autoflFitModel = 0;
    PixelFitChannel baselineFit[5], autoflFit[5];
    // The info text's correction part: the autofluorescence or fixed background and the bleach
    // correction, for computed frames; else the image's own background text.
    QString backgroundText(char separator) override;
    // Computed frames have the fixed background taken off already (with no autofluorescence
    // source, while the switch is on), and an autofluorescence source replaces it: 0 then;
    // frames shown as stored keep the image's own values.
    double fixedBackgroundValue(int c) const override;
    // The data sweep as the info text and the plots name it: "data id: " and its id, or, with
    // averaged sweeps, "averaging N sweeps: " and their ids; "" without a data file.
    QString dataIdText() const override;
    // The format of the record the frames come from (the program's own), also while they are
    // computed: the computation's code names no file format.
    QString formatName() override;
    // A corrected image saves its stored, uncorrected frames with its settings, so that opening
    // the record again corrects them once (the corrected float frames are not written).
    statusT saveNativeRecord(const fileT& file) override;
    statusT withSavedFrames(const std::function<statusT()>& write) override;

    // Moving to another packet of the file reads it as stored; the sequence then computes it
    // by that packet's own settings, or, while every parameter is kept among segments, by the
    // corrections and sweeps of the packet shown before.
    statusT stepPacket(bool forward, bool show) override;
    statusT goToPacket(int64_t index, bool show) override;

private:
    // The planes as stored before the correction (frame by frame, channel by channel), their
    // pixel type and the packet they came from; empty while the frames are the stored ones.
    std::vector<uint8_t> storedPlanes_;
    int storedPixelType_ = 0;
    int64_t storedAt_ = -1;
    QString storedFile_;
    // Whether the kept planes are those of the packet shown (another packet read in by the
    // image core leaves them behind).
    bool storedPlanesCurrent();
    // The sweeps carried over to the next packet read: those shown while every parameter is
    // kept among segments, else none (the packet brings its own).
    std::optional<SweepElement> sweepsToKeep() const;
    // After another packet was read: the kept sweeps put back, then computed when its settings
    // ask for it.
    statusT packetChanged(const std::optional<SweepElement>& kept, statusT readStatus);
    // Reads another packet by `read` with the sweeps of the packet shown cleared.
    statusT readOtherPacket(const std::function<statusT()>& read);
    // Puts planes of `type` (frame by frame, channel by channel) into the image's data.
    statusT takePlanes(const std::vector<uint8_t>& planes, int type);
};
