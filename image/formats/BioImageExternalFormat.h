#pragma once
// BioImageExternalFormat: base of the readers of foreign image formats. It keeps two texts
// that the image's information text shows (the format's name, optionally with details from
// the file's header, and a free-form description of the file's own header or acquisition
// settings), hides the camera-only parts of that text, and gives multi-frame sequences
// regular frame time stamps. BioImageTiffBase: base of the TIFF-family readers, each holding
// one Tiff reader object.

#include "sequence/core/SeqImageOffline.h"
#include "image/formats/Tiff.h"

#include <QString>

class BioImageExternalFormat : public SeqImageOfflineHeaderInResource {
public:
    BioImageExternalFormat();
    ~BioImageExternalFormat() override;

    // Free-form text of the file's own header (null: none); set by the reader.
    QString descriptionText;
    // The format's name, optionally with header details (null: none); set by the reader.
    QString formatNameText;

    // Whether multi-frame sequences get regular time stamps when their frames are prepared
    // (on by default).
    bool useLapseInterval = true;
    void setUseLapseInterval(bool on) { useLapseInterval = on; }

    // The display name of the format: `formatNameText`, or "" when none is set. Readers with
    // a fixed name override it; the image's format name answers it.
    virtual QString externalFormatName();
    QString formatName() override { return externalFormatName(); }

    // The information text leaves out the camera binning line and the sub-region section.
    bool showsBinning() override { return false; }
    bool showsSubRegions() override { return false; }
    // The camera part of the information text: `descriptionText`, or "".
    QString cameraSettingsText(bool longForm, const QString& separator) override;

    // Frame-buffer preparation: the inherited preparation, then, for a sequence of two or more
    // frames with `useLapseInterval` on, time stamps 0, d, 2d, ... where d is the frame
    // interval in time-stamp units. The inherited status is returned unchanged (-108 when the
    // buffer cannot be had), and then no stamps are written.
    statusT clearData() override;
    // The frame interval in time-stamp units: an assigned lapse interval, else the recorded
    // frame interval, else the lapse interval as it stands (at least 1, so that frames keep
    // their order in time).
    int64_t frameInterval() const
    {
        const int64_t recorded = stored.intervalUnit > 0 ? stored.intervalUnit : stored.durationUnit;
        if ((lapseIntervalSet || recorded <= 0) && lapseInterval > 0)
            return lapseInterval;
        return recorded > 0 ? recorded : 1;
    }
    // Without a parameter file, the confocal readers' start display: from the last channel down
    // to channel 0 (at most five), the colour-table bar spans the channel's values in frame 0 as
    // found and the display range shows them, in order (reversed values toggle the inversion;
    // one value is widened by 1, downwards when it is the top of the bar before); a channel whose
    // table is not chosen yet gets green (channel 0 of two or more), red (channel 1) or grey.
    void setChannelDisplaysFromFirstFrame();
};

class BioImageTiffBase : public BioImageExternalFormat {
public:
    BioImageTiffBase() = default;
    ~BioImageTiffBase() override;

    Tiff tiff;

    // Reads a single TIFF file (`paramFile` may be null). The TIFF decoding is not built yet:
    // 270 with a stored message.
    virtual statusT open(PacketLocation* request, const fileT* paramFile, bool show, int flag);
    // Loads one image file directory into the image; 270 until the decoding exists.
    virtual statusT loadIFD(int64_t index, bool flag, int a, int b);
};

// The text stored for readers whose decoding is not part of the program yet.
statusT imageFormatNotReadable(const QString& formatName);
