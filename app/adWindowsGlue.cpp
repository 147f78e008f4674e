#include "app/adWindowsGlue.h"
#include "ratio/DovekSet.h"
#include "ratio/HighImage.h"
#include "ephys/windows/view/adOpenByDataID.h"
#include "image/formats/NativeImageFile.h"
#include "platform/gui/WindowNS.h"
#include "sequence/core/SeqImageOnDisk.h"

#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdDialogPlus.h"
#include "ephys/windows/view/AdGraphView.h"
#include "app/model/BufferedPrintDialog.h"
#include "ephys/data/view/ElOpDialogs.h"
#include "ephys/windows/view/AdMeta.h"
#include "ephys/windows/view/adPeakPlotIgorDialog.h"
#include "ephys/windows/AdMetaIndexFile.h"
#include "ephys/windows/AdWindowSettings.h"
#include "ephys/formats/adTextExport.h"
#include "ephys/data/PacketLocation.h"
#include "core/cstring.h"
#include "ui/messageT.h"
#include "app/model/openerHooks.h"
#include "app/prefs/prefRecords.h"
#include "app/model/segmentList.h"

#include <QFileInfo>

#include <cstring>
#include <memory>

namespace {

// The segment list's temporary A/D document: a window object without a window.
class AdSegmentReader : public SegmentReader {
public:
    void setFile(const fileT& file) override { ad_.setFile(file); }
    statusT readPacket(bool next) override
    {
        return next ? ad_.readPacket(1, 1, false, nullptr) : ad_.readPacket(0, 0, false, nullptr);
    }
    statusT informationText(cstring* text) override
    {
        messageT m;
        m.code = cmd::logText;
        m.value1 = reinterpret_cast<int64_t>(text);
        return ad_.doCommand(&m);
    }

private:
    AdDialog ad_;
};

// Records 2109, 2110 and 2115.
class AdSettingsRecords : public PrefRecordOwner {
public:
    bool fillPrefRecord(uint32_t, int16_t id, std::vector<uint8_t>& block) override
    {
        switch (id) {
        case 2110: {
            block.resize(AdWindowSettings::kRecordSize, 0);
            // The text export's part is what its panel holds now.
            storeAdTextExportSettings(&adWindowSettings());
            const rectT<double> peakPanel = AdDialog::peakDialogFrameToStore();
            adWindowSettings().save(block.data(), &peakPanel);
            return true;
        }
        case 2109:
            block.resize(AdWindowSettings::kIgorRecordSize, 0);
            adWindowSettings().saveIgor(block.data());
            return true;
        case 2115:
            block = sharedAdDialogMean().getSettings();
            return true;
        default:
            return false;
        }
    }
    void takePrefRecord(uint32_t, int16_t id, const std::vector<uint8_t>& block) override
    {
        switch (id) {
        case 2110:
            adWindowSettings().load(block.data(), block.size());
            // The text export's panel opens with the choices stored with the A/D settings.
            loadAdTextExportSettings(adWindowSettings());
            break;
        case 2109:
            adWindowSettings().loadIgor(block.data(), block.size());
            break;
        case 2115:
            sharedAdDialogMean().setSettings(block);
            break;
        default:
            break;
        }
    }
};

} // namespace

statusT openAdDataRequest(PacketLocation* location, bool optionKey)
{
    if (!location)
        return kErrGeneral;
    if (!optionKey) {
        fileT data(location->file);
        data.setupURL();
        fileT index = adMetaIndexFileFor(data);
        auto* meta = new AdMeta;
        bool opened = false;
        if (!index.url.isEmpty() && index.isExist() && meta->readMetaFile(index) == 0) {
            opened = meta->createWindow() == 0;
            if (opened) {
                meta->show();
                meta->metaBrowser()->rebuild();
                meta->setFile(data);
            }
        } else if (meta->scanDataFile(data) == 0) {
            // The scan goes on in the background; the browser is rebuilt when it ends.
            opened = meta->createWindow() == 0;
            if (opened) {
                meta->show();
                meta->setFile(data);
            }
        }
        if (opened) {
            meta->fpos = location->fpos;
            meta->header_overwritable = false;
            meta->selectRecordAtPosition(1, 0, 0);
            return 0;
        }
        delete meta;
    }
    auto* window = new AdDialogOffline(true, true);
    const statusT st = readRawAdData(window, location);
    if (st == 0)
        return 0;
    delete window;
    return st;
}

statusT openDovekAdRequest(PacketLocation* location)
{
    auto* window = new DovekAd;
    // Beside its run's ".pic" the file takes the run's timing and gain; alone it is raw pulse
    // data, asked for in the raw data dialog.
    const QString elcPath = location ? location->fileWithURL().url.toLocalFile() : QString();
    const QString picPath = elcPath.left(elcPath.size() - 3) + QStringLiteral("pic");
    DovekHeader header;
    if (elcPath.endsWith(QLatin1String(".elc"), Qt::CaseInsensitive) && readDovekHeader(picPath, &header) == 0) {
        (void)window->openSidePanels();
        const statusT st = readElcFile(window, elcPath, header);
        if (st == 0) {
            setAdWindowTitles(window, QFileInfo(elcPath).fileName());
            window->updateLegend(false);
            window->show();
            return 0;
        }
        delete window;
        return st;
    }
    const statusT st = readRawAdData(window, location);
    if (st == 0)
        return 0;
    delete window;
    return st;
}

// The A/D record an off-line ratio sequence was recorded with, found by its linked data id.
statusT openHighImageLinkedAd(HighImage* image)
{
    if (!image)
        return kErrGeneral;
    const QString id =
        QString::fromLatin1(image->stored.linkedAdDataId, int(strnlen(image->stored.linkedAdDataId, 10)));
    if (id.isEmpty() || openAdDataFile(id, true))
        return 0;
    fileT own(image->file);
    own.setupURL();
    const QFileInfo info(own.url.toLocalFile());
    QStringList names{info.completeBaseName()};
    // An id of 8 characters or more names its experiment's file by all but its last four.
    if (id.size() >= 8) {
        const QString experiment = id.left(id.size() - 4);
        if (experiment.compare(image->dataIDString().left(experiment.size()), Qt::CaseInsensitive) != 0)
            names << experiment;
    }
    for (const QString& name : names) {
        const QString dta = info.dir().filePath(name + QStringLiteral(".dta"));
        if (!QFileInfo(dta).isFile())
            continue;
        PacketLocation at(QUrl::fromLocalFile(dta), 0);
        if (openAdDataRequest(&at, true) == 0 && openAdDataFile(id, false))
            return 0;
    }
    return kErrGeneral;
}

void installAdWindowsGlue()
{
    registerAdWindowNibs();
    // The packet selection dialog and the save panel of the record layer.
    installElOpDialogs();
    // Printed sweeps follow the layout settings of the shared print buffer.
    setAdPrintSettings(&BufferedPrintDialog::shared());
    // Every peak plot offers "Export to Igor", an A/D window's as well as the on-line window's.
    AdPeakPlotIgor::install();
    OpenerHooks& opener = openerHooks();
    opener.openAdData = openAdDataRequest;
    opener.openDovekAd = openDovekAdRequest;
    HighImage::linkedAdOpener() = openHighImageLinkedAd;
    // A native image packet read with a linked A/D data ID brings that record's window up: the
    // window that shows it, another record of the experiment moved to it, or a new window on
    // the file a record browser knows. It is put in front without taking the keys from the
    // image window.
    nativeImageLinkedAdOpener() = [](SeqImageOnDisk* image) {
        const QString id =
            QString::fromLatin1(image->stored.linkedAdDataId, int(strnlen(image->stored.linkedAdDataId, 10)));
        AdDialogOffline* ad = openAdDataFile(id, true);
        WindowNS* win = ad ? ad->window() : nullptr;
        if (!win)
            return;
        if (!win->isVisibleNS())
            ad->show();
        win->orderFront();
    };
    // A Dovek lab image set keeps its run's A/D record in a window of the lab's class.
    DovekImage::adRecordMaker() = [] {
        auto* window = new DovekAd;
        // The image set owns its record and deletes it: the quit leaves it alone.
        window->deleteOnClose = false;
        (void)window->openSidePanels();
        return static_cast<AdConv*>(window);
    };
    DovekImage::adRecordShower() = [](AdConv* record) {
        if (auto* window = dynamic_cast<DovekAd*>(record)) {
            // Named after the run's ".elc" file, also when the next run of a series is read in.
            fileT elc(window->datafile);
            setAdWindowTitles(window, elc.fileName());
            window->updateLegend(false);
            window->show();
        }
    };

    SegmentListHooks& segments = segmentListHooks();
    segments.makeAdReader = [] { return std::unique_ptr<SegmentReader>(new AdSegmentReader); };
    segments.autoGotoNextPacket = [] { return adWindowSettings().advanceAfterLog; };
    segments.setAutoGotoNextPacket = [](bool on) { adWindowSettings().advanceAfterLog = on; };

    static AdSettingsRecords records;
    PrefRecordRegistry& reg = PrefRecordRegistry::shared();
    for (int16_t id : {int16_t(2109), int16_t(2110), int16_t(2115)})
        reg.setOwner(prefrec::kTypeRecord, id, &records);
}
