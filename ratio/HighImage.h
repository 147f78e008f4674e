#pragma once
// The lab-format image set of the Dovek lab (DovekImage) and the off-line ratio image
// sequence (HighImage), as the document opener makes them.

#include "ratio/HighImageSettings.h"
#include "ratio/SweepElement.h"
#include "sequence/core/SeqImageOffline.h"

#include <memory>
#include <vector>

class DovekImageSimple : public SeqImageOffline {
public:
    DovekImageSimple() : SeqImageOffline(1) {}
    ~DovekImageSimple() override;
};

class DovekImage : public SeqImageOfflineHeaderInResource {
public:
    DovekImage();
    ~DovekImage() override;
    DovekImageSimple simple;
};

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
    // Whether the sweeps need element 19: averaged data sweeps, a baseline sweep file with modes
    // 4-6, an autofluorescence sweep file with a correction, or an external frame range.
    bool settingsNeedElement() const;

    // The header record: the base record, then the corrections record at its place (byte 816)
    // in the record's byte order. Reading a record whose modes are out of range keeps the
    // default corrections.
    statusT getParamRecord(uint8_t* record, bool native) override;
    statusT setParamRecord(const uint8_t* record, bool keepLayout, bool native) override;
    // Element 19 after the sequence's own; its name "image meta information".
    bool hasExternalParams() override;
    statusT writeElements(fileT* f) override;
    statusT readElement(const ExternalPrefFile& pf, size_t index) override;
    QString elementName(int32_t id) override;

    // Opening a record: its stored frames, then, when its corrections record asks for a 1stLast
    // baseline (modes 1-3, which need no other sweep), the frames become float and are corrected
    // per channel on all processors. -108 when memory runs out; a failed fit leaves the frames
    // as stored, its status kept in `correctionStatus`.
    statusT openDataFile(PacketLocation* request, bool show) override;
    statusT correctionStatus = 0;
    // The correction of the frames in memory by the settings (the step above). Its status.
    statusT correctStoredFrames(int workers);
    // A corrected image saves its stored, uncorrected frames with its settings, so that opening
    // the record again corrects them once (the corrected float frames are not written).
    statusT saveNativeRecord(const fileT& file) override;

private:
    // The planes as stored before the correction (frame by frame, channel by channel), and
    // their pixel type; empty while the frames are the stored ones.
    std::vector<uint8_t> storedPlanes_;
    int storedPixelType_ = 0;
    // Puts planes of `type` (frame by frame, channel by channel) into the image's data.
    statusT takePlanes(const std::vector<uint8_t>& planes, int type);
};
