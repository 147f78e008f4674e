#include "imageGlue.h"

#include "BioImage.h"
#include "NativeImageFile.h"
#include "cstring.h"
#include "fileT.h"
#include "segmentList.h"

#include <memory>

namespace {

class ImageSegmentReader : public SegmentReader {
public:
    void setFile(const fileT& file) override { reader_.setFile(file); }
    statusT readPacket(bool next) override { return reader_.readPacket(next); }
    statusT informationText(cstring* text) override { return reader_.informationText(text); }

private:
    NativeImageSegmentReader reader_;
};

}  // namespace

void installImageGlue()
{
    installImageFileReaders();
    segmentListHooks().makeImageReader = [] { return std::make_unique<ImageSegmentReader>(); };
    segmentListHooks().imageNoteFormatDialog = [] { BioImage::memoOutDialog(); };
}
