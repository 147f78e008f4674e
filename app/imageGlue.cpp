#include "imageGlue.h"

#include "BioImage.h"
#include "BioImageUtilDlg.h"
#include "NativeImageFile.h"
#include "WindowNS.h"
#include "appShellHooks.h"
#include "cstring.h"
#include "fileT.h"
#include "prefRecords.h"
#include "segmentList.h"
#include "trackerPrefs.h"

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
    // The quantum-dot tracker's last settings (record 2500, sized by its owner).
    static PrefRecordFunctions trackerRecord(
        [](std::vector<uint8_t>& block) {
            saveTrackerPrefs(block);
            return true;
        },
        [](const std::vector<uint8_t>& block) { loadTrackerPrefs(block); });
    PrefRecordRegistry::shared().setOwner(prefrec::kTypeRecord, 2500, &trackerRecord);
    installImageFileReaders();
    segmentListHooks().makeImageReader = [] { return std::make_unique<ImageSegmentReader>(); };
    segmentListHooks().imageNoteFormatDialog = [] { BioImage::memoOutDialog(); };
    // The speech word "browser" and the Window menu reach the image side panel's window, made
    // when first asked for.
    appShellHooks().imageBrowserWindow = []() -> QWidget* {
        BioImageUtilDlg& panel = BioImageUtilDlg::shared();
        return panel.openPanel() == 0 ? panel.window() : nullptr;
    };
}
