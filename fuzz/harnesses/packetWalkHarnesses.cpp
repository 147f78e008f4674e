// The packet walks over a data file: the file plot's walk of a native image file from its first
// packet, the A/D record window's packet browser with every cell of its rows, and the summary
// the record browser shows of every packet.

#include "fuzz/harnesses/qvFuzz.h"

#include "ephys/data/AdConv.h"
#include "ephys/data/ElOpDataBrowser.h"
#include "ephys/data/PacketLocation.h"
#include "ephys/windows/AdWindowSettings.h"
#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/adMemoFormatDialog.h"
#include "core/pref.h"
#include "image/formats/NativeImageFile.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/plots/SeqFilePlotPackets.h"

#include <QString>
#include <QUrl>
#include <QVariant>

namespace {

// The A/D packet browser over `record` bound to the file: every cell of its first 64 rows, as
// the browser shows them. 0 when it lists a packet, else 1.
int browseEveryRow(AdConv& record, const QUrl& file)
{
    record.setFile(fileT(file));
    ElOpDataBrowser browser;
    browser.setElOp(&record);
    QString text;
    qsizetype total = 0;
    for (int64_t row = 1; row <= std::min<int64_t>(browser.rowCount(), 64); ++row)
        for (const ElOpDataBrowser::Column& c : ElOpDataBrowser::columns())
            if (browser.itemData(row, c.property, &text, false) == 0)
                total += text.size();
    volatile qsizetype keep = total + qsizetype(browser.selectCurrentPacket());
    (void)keep;
    return browser.rowCount() > 0 ? 0 : 1;
}

} // namespace

// The first byte's bit 0 picks the A/D browser (a ".dta" file), else the image file plot's walk
// (a ".dts" file); the rest is the file.
int qvFuzzPacketWalk(const uint8_t* data, size_t size)
{
    if (!data || size < 1)
        return 256;
    if (data[0] & 1) {
        AdConv record;
        return browseEveryRow(record, qvfuzz::temporaryUrl("fuzz-walk.dta", data + 1, size - 1));
    }
    // The walk's second image opens the file through the readers the program installs at start.
    static const bool installed = (installImageFileReaders(), true);
    (void)installed;
    SeqImageOffline image;
    PacketLocation request(qvfuzz::temporaryUrl("fuzz-walk.dts", data + 1, size - 1), 0);
    statusT st = openImageDataFile(&image, &request, false);
    if (st != 0)
        return st;
    image.roiList.add(Roi(rectT<double>(0, 0, 2, 2)));
    SeqDataFilePacketWalk walk(image, 0);
    SeqFilePlot::Packet packet;
    st = walk.first(&packet);
    for (int k = 0; st == 0 && k < 8; ++k)
        if (walk.next(&packet) != 0)
            break;
    return st;
}

// The record browser's summary of every packet of an A/D data file (".dta"): the file bound to
// an A/D window's record, whose browser asks a scratch window for each packet's summary line
// and peak log, read from the packet's header. Two bytes first (little-endian) are the summary
// items shown, bit 0 of a third asks for the peak kinetics; the rest is the file. The program's
// choices are put back afterwards.
int qvFuzzAdSummary(const uint8_t* data, size_t size)
{
    if (!data || size < 3)
        return 256;
    AdWindowSettings& settings = adWindowSettings();
    const uint16_t items = settings.summaryItems;
    settings.summaryItems = uint16_t(data[0] | data[1] << 8);
    Pref kinetics(QString::fromLatin1(kAdLogPeakWithKineticsKey));
    const QVariant keptKinetics = kinetics.value();
    kinetics.setValue((data[2] & 1) != 0);
    int st = 0;
    {
        AdDialog record;
        st = browseEveryRow(record, qvfuzz::temporaryUrl("fuzz-summary.dta", data + 3, size - 3));
    }
    kinetics.setValue(keptKinetics);
    settings.summaryItems = items;
    return st;
}
