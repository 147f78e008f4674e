#include "ratio/HighImage.h"

DovekImageSimple::~DovekImageSimple() = default;

DovekImage::DovekImage() { formatCode = 6; }
DovekImage::~DovekImage() = default;

HighImage::SweepRecords::~SweepRecords() = default;

HighImage::HighImage(SeqImageOnDisk* firstLinked)
{
    formatCode = 11;
    linked[0].reset(firstLinked);
}

HighImage::~HighImage()
{
    file.close();
}

HighImage* HighImage::newInstance() { return new HighImage; }
