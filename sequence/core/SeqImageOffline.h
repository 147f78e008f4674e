#pragma once
// SeqImageOffline: a file-backed image sequence opened from a file, and the variant whose
// header lives in the file's resources; base of the image readers the opener makes.

#include "SeqImageOnDisk.h"

class SeqImageOffline : public SeqImageOnDisk {
public:
    // `pixelTypeArgument`: 1 for every image the opener makes (the pixel type of a new image).
    explicit SeqImageOffline(int pixelTypeArgument = 1);
    ~SeqImageOffline() override;

    // The open operation: the image's open-data-file operation with the show flag.
    statusT open(PacketLocation* request, bool show) { return openDataFile(request, show); }
    // The first address of the pixel data of frame 0 (frames follow one another).
    void* dataBuffer() { return data.data(); }
};

class SeqImageOfflineHeaderInResource : public SeqImageOffline {
public:
    SeqImageOfflineHeaderInResource() : SeqImageOffline(1) {}
    ~SeqImageOfflineHeaderInResource() override;
};
