#pragma once
// The lab-format image set of the Dovek lab (DovekImage) and the off-line ratio image
// sequence (HighImage), as the document opener makes them.

#include "sequence/core/SeqImageOffline.h"

#include <memory>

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
};
