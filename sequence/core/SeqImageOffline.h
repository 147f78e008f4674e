#pragma once
// SeqImageOffline: a file-backed image sequence opened from a file, and the variant whose
// header lives in the file's resources; base of the image readers the opener makes.

#include "SeqImageOnDisk.h"

#include <functional>

class SeqImageOffline : public SeqImageOnDisk {
public:
    // `pixelTypeArgument`: 1 for every image the opener makes (the pixel type of a new image).
    explicit SeqImageOffline(int pixelTypeArgument = 1);
    ~SeqImageOffline() override;

    // The open operation: the image's open-data-file operation with the show flag.
    statusT open(PacketLocation* request, bool show) { return openDataFile(request, show); }
    // The first address of the pixel data of frame 0 (frames follow one another).
    void* dataBuffer() { return data.data(); }

    // Appends the image as a new packet to the native data file `file` (made when missing):
    // the installed writer's status, 256 when none is installed.
    virtual statusT saveNativeRecord(const fileT& file);
    // Whether reading a data block resets the drift correction and drops its corrected planes.
    virtual bool recomputesCorrectionAfterLoad() const { return true; }
    // What the native file layer installs: appends an image as a packet to a file.
    static std::function<statusT(SeqImageOnDisk*, const fileT&)>& nativeRecordWriter();
};

class SeqImageOfflineHeaderInResource : public SeqImageOffline {
public:
    SeqImageOfflineHeaderInResource() : SeqImageOffline(1) {}
    ~SeqImageOfflineHeaderInResource() override;

    // The data file is foreign: the save marks the image as a native record for its duration,
    // and the mark is as before afterwards whatever the save answered.
    statusT saveNativeRecord(const fileT& file) override;
    // The drift correction stays as it was when data are read.
    bool recomputesCorrectionAfterLoad() const override { return false; }
};
