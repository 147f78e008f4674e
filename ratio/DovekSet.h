#pragma once
// The Dovek lab's image sets: per recording run a ".pic" image file (a lab header and 16-bit
// frames) and an ".elc" A/D file of the same base name. The set's document (DovekImage) computes
// float frames from the raw run: averaging of runs, subtraction of the dark background and of the
// autofluorescence, bleach correction, and an F0 image that the ratio display divides by.

#include "core/qvStatus.h"
#include "sequence/core/SeqImageOffline.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class AdConv;
class fileT;

// The lab header of a ".pic" file, as the set uses it.
struct DovekHeader {
    QString comment;
    int32_t frameIntervalMs = 1, shutterDelayMs = 0, runs = 1, runIntervalSec = 0, frameCount = 1;
    int32_t littleEndian = 1, gainCode = 2;
    int32_t originX = 0, originY = 0, binX = 1, binY = 1, width = 0, height = 0;
    int32_t shutterFrame = 0, firstFrame = 2;
};
// Reads the header of a ".pic" file. 0; 256 for a file too short, a Bio-Rad file, or sizes,
// interval or run count that cannot describe frames; 266 "token in comment too much!".
statusT readDovekHeader(const QString& path, DovekHeader* out);
// 2 when any of binX, binY, frameIntervalMs, frameCount differ; else 1 when the origin or size
// differ; else 0.
int compareDovekHeaders(const DovekHeader& a, const DovekHeader& b);
// The local path of a file reference.
QString dovekFilePath(const fileT& f);
// The file an alias record names, resolved relative to `base`; "" when it cannot be found.
QString resolveDovekAlias(const QByteArray& alias, const fileT& base);
// Whether the bytes begin a Bio-Rad PIC file (its file identifier 12345 at byte 54).
bool isBioRadPicHeader(const uint8_t* bytes, size_t size);

// 0 for a missing file or an extension other than "pic"; 1 for a ".pic" without an ".elc" of
// the same base name beside it; 2 for both.
int classifyDovekFile(const QString& path);
// The ".elc" path of a ".pic" path; empty for another extension.
QString elcPathOf(const QString& picPath);

// The run's A/D file into the record: one or two channels of 16-bit samples (word 0 = 2 marks
// two), an '@' at length - 2 marks a trailer word; the timing, run count and gain from the
// header. 0; 256 for a file under 2 bytes, a header with no run or a file without one sample per
// run; 260 for a short read; -108; the file's status.
statusT readElcFile(AdConv* record, const QString& elcPath, const DovekHeader& header);
// Display low/high below -32766 become -32767, the two in order, span and offset following.
void normaliseChannelRange(int16_t* low, int16_t* high, uint16_t* span, int16_t* offset);

// The 290-byte settings record of a set (native byte order).
struct DovekSettings {
    int16_t baselineMode = 4, f0First = 0, f0Count = 4, useF0Range2 = 0, showDifference = 1, f0Range2First = 0,
            f0Range2Count = 1, autoflSource = 0, autoflFitted = 1;
    float autoflFactor = 1.0f, autoflFixedValue = 1000.0f;
    int16_t markFailedBaselinePixels = 0, markUnfittedAutoflPixels = 0, base1stLastSqFr0 = 0, base1stLastSqFr1 = 1;
    uint8_t reserved[256] = {};
    static constexpr size_t kBytes = 290;
    void write(uint8_t* out) const;
    void read(const uint8_t* in);
    // The record new sets start with; OK of the dialog and a read record replace it.
    static DovekSettings& last();
};

// One ".pic" file read as a sequence of unsigned 16-bit frames, with its header; the fitted
// form keeps a per-pixel fit of its frames over time.
class DovekImageSimple : public SeqImageOffline {
public:
    DovekImageSimple() : SeqImageOffline(1) {}
    ~DovekImageSimple() override;
    DovekHeader header;
    // 0 or the reader's status.
    statusT loadPic(const QString& path);
    int fitModel = 0;
    std::vector<uint8_t> fitValid;
    std::vector<float> fitA, fitB, fitC;
};

// The baseline run of a set: its per-pixel fit with what the fit was made from, so that a new
// computation with the same baseline and autofluorescence settings reuses it.
class DovekImageBaseline : public DovekImageSimple {
public:
    DovekImageBaseline();
    ~DovekImageBaseline() override;
    // All zero until the first fit: no settings match it.
    DovekSettings fittedSettings;
    // The autofluorescence file subtracted from the baseline run before the fit.
    QString fittedAutoflFile;
    // Whether the fit was made with `s` and, for an autofluorescence image, with the file
    // `autoflFile` (compared with links resolved).
    bool fitMadeWith(const DovekSettings& s, const QString& autoflFile) const;
};

class DovekImage : public SeqImageOfflineHeaderInResource {
public:
    DovekImage();
    ~DovekImage() override;

    DovekImageSimple raw;
    // The F0 image (one float frame) the ratio display divides by.
    std::unique_ptr<SeqImageOffline> f0Frame;
    std::unique_ptr<DovekImageBaseline> baselineImage;
    std::unique_ptr<DovekImageSimple> autoflImage;
    std::unique_ptr<AdConv> adRecord;
    QStringList averagedFiles;
    int32_t runCount = 1;
    DovekSettings settings;

    // What the program installs: a new A/D record of the set's window class (shown by the A/D
    // windows); without it a plain record.
    static std::function<AdConv*()>& adRecordMaker();
    // What the program installs: shows the record's window once it is read.
    static std::function<void(AdConv*)>& adRecordShower();

    // A ".pic" file with its ".elc": a set, with what its parameter file keeps; a Bio-Rad file
    // or a lone ".pic": 256, for the opener's other readers.
    statusT openDataFile(PacketLocation* request, bool show) override;
    // The raw run, its A/D record and the frame geometry. "Failed loading seq file "%@"!" or
    // "Failed loading an .ELC file." (266) on failure.
    statusT loadSeries(const QString& picPath);
    // The settings record the lab's program left in the ".pic" file's resources ('qvhd' 2000:
    // 290 bytes, then the alias blocks of the full frame, baseline and autofluorescence files,
    // each an int32 length and the alias record). 0 when read; 256 without such a resource.
    statusT readStoredSettings();
    QByteArray fullFrameAlias, baselineAlias, autoflAlias;
    // The baseline and autofluorescence images the settings name, found by their aliases next
    // to the raw file; one of another format is dropped with its correction ("Format
    // incompatible. Baseline and/or autofluorescence information was detouched.", 266).
    statusT loadCompanions();
    // The full frame image (a lone ".pic", typically the whole chip before a sub-region run)
    // as the set's reference image, shown in its own window titled by its file name. 0, or
    // "Failed loading the full frame image file "%@"." (266).
    statusT loadFullFrame(const QString& path);
    // A companion already loaded from the same file is kept with its fit.
    statusT loadBaselineImage(const QString& path);
    statusT loadAutoflImage(const QString& path);
    // The whole computation (assemble, autofluorescence, bleach correction, F0 image). The
    // baseline run is fitted only when its fit was made with other baseline or autofluorescence
    // settings, so OK and stepping through a series reuse it. 0; 256 when a division would have
    // no frames to divide by or a source is missing (also a fit made with an autofluorescence
    // image that is gone); 266 with a message; -108.
    statusT correctBaseline();
    // The per-pixel fits of the baseline run this set has made; a computation that reuses the
    // fit leaves it as it was.
    int64_t baselineFitsMade = 0;
    statusT assembleData(bool useBaseline);
    statusT subtractAutofluorescence();
    statusT fitAutofluorescence();
    // The names after a computation: the raw run's data id, with "av" when runs are averaged,
    // on the image and its A/D record, which is the image's linked A/D record; the companions'
    // window titles "<run> raw image", "<run> full frame", "<run> baseline image" and "<run>
    // autofluorescence image"; the ROI time courses measured again and the plot windows told
    // that the frames changed.
    void finishLoading();
    // The runs of the series from number 1 on, one line "<name> : <comment>" each (lone
    // pictures passed over), until a number has no ".pic".
    QString seriesListing() const;
    // What the program installs: appends text to the Log window and brings it forward.
    static std::function<void(const QString& text)>& logWriter();
    statusT makeF0Image(bool useRange2);
    QString formatName() override { return QStringLiteral("Dovek Lab format (seq)"); }
    // The image's info text, then what the set computed: the ratio kind, the runs averaged, the
    // shutter interval, the baseline and the autofluorescence corrections.
    QString infoText(const MemoOutOption* options) override;
    // With the second F0 range on, the window divides by (or, with showDifference, subtracts)
    // the F0 image of that range; plots and exports keep the first.
    statusT renderDisplayBuffer(int mode, int64_t frame, int region, int plane, heapT<float>& out, const int* point,
                                float* valueOut) override;
    // A set's records are the numbered runs of its series (cell001.pic, cell002.pic, ...): the
    // index is the number less one (-1 without one); stepping moves to the next or previous
    // number that has a ".pic" with its ".elc" (lone pictures are passed over) and computes it
    // with the settings that run stores (the same ones when it stores none, or while "Keep params
    // among segments" keeps all parameters) and the companions they name. 261 (a beep) past the
    // end of the series.
    // The side panel offers the set's settings dialog (control 16) while the image holds a
    // computed set.
    void fillUtilPanel(UtilPanelControls& panel) override;
    bool doUtilDialogEvent(int64_t tag, UtilPanelControls& panel) override;
    int64_t packetIndex() override;
    int64_t packetCount() override;
    statusT stepPacket(bool forward, bool show) override;
    // The raw1 and raw2 plots fit their value axis from the first F0 frame on: the dark frames
    // before the shutter opened do not widen it. The ratio plots fit all their frames.
    int64_t firstPlotRangeFrame(int series) const override;

private:
    float* frame(int64_t f) { return static_cast<float*>(rawDataPtr(f, 0, 0)); }
    // The mean of frames [first, first + count) of an image as floats, clamped to its frames.
    static std::vector<float> meanFrames(SeqImageOnDisk& im, int64_t first, int64_t count);
};
