#include "app/imageGlue.h"

#include "image/core/BioImage.h"
#include "core/textFormat.h"
#include "image/tools/BioImageUtilDlg.h"
#include "ephys/data/view/ElOpDialogs.h"
#include "sequence/core/ImageOptionsRecord.h"
#include "sequence/core/view/LUTView.h"
#include "image/formats/NativeImageFile.h"
#include "image/formats/BioImageExportImageData.h"
#include "sequence/core/SeqGlobalSettings.h"
#include "sequence/core/SeqImage.h"
#include "sequence/core/SeqImageCellpose.h"
#include "platform/gui/ApplicationNS.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/SeqImagePasteSpecial.h"
#include "sequence/core/view/SeqImagePasteSpecialDialog.h"
#include "platform/gui/ImageNS.h"
#include "platform/gui/WindowNS.h"
#include "app/buttonIconName.h"
#include "app/appShellHooks.h"
#include "core/cstring.h"
#include "core/fileT.h"
#include "app/model/layoutOptionFlags.h"
#include "app/prefs/prefRecords.h"
#include "app/model/segmentList.h"
#include "tracking/trackerPrefs.h"

#include "sequence/measure/SeqImageAnalyze.h"
#include "sequence/plots/SeqIgorLayout.h"
#include "fitting/frap/lineCompress.h"
#include "fcs/CorrelationParam.h"

#include <cstring>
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

statusT runImagePacketChooser(const std::vector<BioImagePacketRow>& rows, int64_t currentRow, int64_t* chosenRow)
{
    listT<ElOp::ElopPacketInfo> packets(0, 1000);
    if (packets.resize(int64_t(rows.size())) != 0)
        return kErrNoMemory;
    for (size_t i = 0; i < rows.size(); ++i) {
        ElOp::ElopPacketInfo* p = packets.elementAt(int64_t(i));
        p->position = rows[i].position;
        // At most 127 bytes of text, cut on a whole character, and the terminating NUL.
        QByteArray text = rows[i].text.toUtf8();
        text.truncate(qsizetype(utf8PrefixBytes(text.constData(), 127)));
        std::memset(p->text, 0, sizeof p->text);
        std::memcpy(p->text, text.constData(), size_t(text.size()));
    }
    std::vector<int64_t> chosen;
    if (const statusT st = runSelectPacketDialog(packets, currentRow, true, &chosen); st != 0)
        return st;
    if (chosen.empty())
        return kErrCancel;
    *chosenRow = chosen.front();
    return 0;
}

void installImageGlue()
{
    // Whether Cellpose is there is known only after Python answered: an open menu then shows it.
    cellposeAvailabilityKnown() = [] {
        if (ApplicationNS::exists())
            NSApp()->updateOpenMenus();
    };
    // The quantum-dot tracker's last settings (record 2500, sized by its owner).
    static PrefRecordFunctions trackerRecord(
        [](std::vector<uint8_t>& block) {
            saveTrackerPrefs(block);
            return true;
        },
        [](const std::vector<uint8_t>& block) { loadTrackerPrefs(block); });
    PrefRecordRegistry::shared().setOwner(prefrec::kTypeRecord, 2500, &trackerRecord);
    // The default ROI colours (2206), the record kept by Copy (2208) and the paste special
    // choices (2209), loaded at start-up and saved at quit.
    static PrefRecordFunctions roiColors(
        [](std::vector<uint8_t>& block) {
            block = writeRoiColorTableRecord(globalRoiColorTable());
            return true;
        },
        [](const std::vector<uint8_t>& block) {
            readRoiColorTableRecord(&globalRoiColorTable(), block.data(), block.size());
        });
    static PrefRecordFunctions copiedParam(
        [](std::vector<uint8_t>& block) {
            block = writeCopiedImageParamRecord(copiedImageSettings());
            return true;
        },
        [](const std::vector<uint8_t>& block) {
            readCopiedImageParamRecord(&copiedImageSettings(), block.data(), block.size());
        });
    static PrefRecordFunctions pasteChoices(
        [](std::vector<uint8_t>& block) {
            block = writePasteSpecialChoicesRecord(pasteSpecialChoices());
            return true;
        },
        [](const std::vector<uint8_t>& block) {
            readPasteSpecialChoicesRecord(&pasteSpecialChoices(), block.data(), block.size());
        });
    // The program-wide sequence settings (2204).
    static PrefRecordFunctions sequenceSettings(
        [](std::vector<uint8_t>& block) {
            block = writeSequenceSettings();
            // The analyze switches ride in words the sequence settings keep for the measurements,
            // as do the Igor export choices, the line compression and the correlation defaults.
            writeAnalyzeParamIntoSettingsRecord(&block);
            writeIgorExportSettingsRecord(igorExportSettings(), block.data());
            writeLineCompressSettingsRecord(lineCompressSettings(), block.data());
            writeCorrelationDefaultsRecord(correlationParam(), block.data());
            return true;
        },
        [](const std::vector<uint8_t>& block) {
            readSequenceSettings(block.data(), block.size());
            readAnalyzeParamFromSettingsRecord(block);
            readIgorExportSettingsRecord(&igorExportSettings(), block.data(), block.size());
            readLineCompressSettingsRecord(&lineCompressSettings(), block.data(), block.size());
            readCorrelationDefaultsRecord(&correlationParam(), block.data(), block.size());
        });
    PrefRecordRegistry::shared().setOwner(prefrec::kTypeRecord, 2204, &sequenceSettings);
    // The image-window options (2203) share their record with the layout options, which keep
    // bits 6 and 7 of its switches and the bytes nobody here owns; the filter settings (2210).
    static PrefRecordFunctions imageOptions(
        [](std::vector<uint8_t>& block) {
            LayoutOptionRecordKeeper& keeper = LayoutOptionRecordKeeper::shared();
            keeper.fillPrefRecord(prefrec::kTypeRecord, LayoutOptionRecordKeeper::kRecordId, block);
            block.resize(kImageOptionsRecordSize, 0);
            writeImageOptions(block.data());
            // The export panel's remembered choices have their own bytes in the record.
            BioImageExportImageData::writeRememberedIntoRecord(block.data(), block.size());
            return true;
        },
        [](const std::vector<uint8_t>& block) {
            LayoutOptionRecordKeeper::shared().takePrefRecord(prefrec::kTypeRecord, LayoutOptionRecordKeeper::kRecordId,
                                                              block);
            readImageOptions(block.data(), block.size());
            BioImageExportImageData::readRememberedFromRecord(block.data(), block.size());
        });
    static PrefRecordFunctions filterSettings(
        [](std::vector<uint8_t>& block) {
            block.assign(kFilterSettingsRecordSize, 0);
            writeFilterSettings(block.data());
            return true;
        },
        [](const std::vector<uint8_t>& block) { readFilterSettings(block.data(), block.size()); });
    PrefRecordRegistry::shared().setOwner(prefrec::kTypeRecord, LayoutOptionRecordKeeper::kRecordId, &imageOptions);
    PrefRecordRegistry::shared().setOwner(prefrec::kTypeRecord, 2210, &filterSettings);
    PrefRecordRegistry::shared().setOwner(prefrec::kTypeRecord, 2206, &roiColors);
    PrefRecordRegistry::shared().setOwner(prefrec::kTypeRecord, 2208, &copiedParam);
    PrefRecordRegistry::shared().setOwner(prefrec::kTypeRecord, 2209, &pasteChoices);
    SeqImage::hooks().pasteSpecialDialog = [](SeqImage* image, const uint8_t* record) -> statusT {
        auto* onDisk = dynamic_cast<SeqImageOnDisk*>(image);
        return onDisk ? pasteSpecialDialog(*onDisk, record) : 256;
    };
    installImageFileReaders();
    BioImage::setPacketChooser(runImagePacketChooser);
    segmentListHooks().makeImageReader = [] { return std::make_unique<ImageSegmentReader>(); };
    segmentListHooks().imageNoteFormatDialog = [] { BioImage::memoOutDialog(); };
    // Edit › "Log format..." of an image window.
    BioImage::memoOutDialogRunner() = [] { BioImage::memoOutDialog(); };
    // The speech word "browser" and the Window menu reach the image side panel's window, made
    // when first asked for.
    installUtilPanelLutView();
    BioImageUtilDlg::setButtonPictures([](int kind) { return ImageNS::named(buttonIconName(kind)).toImage(); });
    appShellHooks().imageBrowserWindow = []() -> QWidget* {
        BioImageUtilDlg& panel = BioImageUtilDlg::shared();
        return panel.openPanel() == 0 ? panel.window() : nullptr;
    };
}
