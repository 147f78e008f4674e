// The preference file (its data fork, which holds the records, with an AppleDouble companion
// beside it as older saves left one, which the reader must ignore) and the fixed-size records
// the preference owners decode from it.

#include "fuzz/harnesses/qvFuzz.h"

#include "app/model/QVResFile.h"
#include "acquisition/LinkCCDAD.h"
#include "app/prefs/prefRecords.h"
#include "core/fileT.h"
#include "ephys/data/AdPeakGlobals.h"
#include "ephys/windows/AdWindowSettings.h"
#include "events/eventDetectRec.h"
#include "fcs/CorrelationParam.h"
#include "fitting/frap/lineCompress.h"
#include "sequence/core/ImageOptionsRecord.h"
#include "sequence/core/SeqGlobalSettings.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImagePasteSpecial.h"
#include "sequence/measure/SeqImageAnalyze.h"
#include "sequence/plots/SeqIgorLayout.h"
#include "tracking/trackerPrefs.h"
#include "view3d/view3dPrefRecord.h"

#include <QString>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

// Two bytes (little-endian) give the companion's length; the companion ("._fuzz.qvpref") comes
// next and the data fork is the rest. Loaded as at launch, then as an import.
int qvFuzzPrefFile(const uint8_t* data, size_t size)
{
    if (!data || size < 2)
        return 256;
    const size_t companion = std::min<size_t>(size - 2, size_t(data[0] | data[1] << 8));
    qvfuzz::writeTemporary("._fuzz.qvpref", data + 2, companion);
    const QUrl url = qvfuzz::temporaryUrl("fuzz.qvpref", data + 2 + companion, size - 2 - companion);
    uint64_t record2002 = 0;
    {
        QVResFile file{fileT(url)};
        file.load(true, &record2002);
    }
    QVResFile imported{fileT(url)};
    imported.load(false, nullptr);
    qvfuzz::removeTemporary("fuzz.qvpref.damaged");
    return imported.lastLoadFoundDamage() ? 1 : 0;
}

std::vector<uint8_t> qvFuzzPrefFileSeed()
{
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(qvfuzz::temporaryPath("seed.qvpref")));
    {
        QVResFile file{fileT(url)};
        if (file.create(0x7176526E, 0x71765066) != 0 || file.save() != 0)
            return {};
    }
    const std::vector<uint8_t> fork = qvfuzz::readFileBytes(qvfuzz::temporaryPath("seed.qvpref"));
    const std::vector<uint8_t> companion = qvfuzz::readFileBytes(qvfuzz::temporaryPath("._seed.qvpref"));
    qvfuzz::removeTemporary("seed.qvpref");
    qvfuzz::removeTemporary("._seed.qvpref");
    if (companion.size() > 0xffff)
        return {};
    std::vector<uint8_t> seed{uint8_t(companion.size()), uint8_t(companion.size() >> 8)};
    seed.insert(seed.end(), companion.begin(), companion.end());
    seed.insert(seed.end(), fork.begin(), fork.end());
    return seed;
}

namespace {

// The records in the order of their selector byte. QV_FUZZ_RECORD (a record number of this list)
// holds a run to one record: the selector byte is then skipped but not read, so one corpus serves
// both ways.
constexpr int16_t kFuzzedRecords[] = {2204, 2500, 2203, 2210, 2110, 2109, 2114, 2116,
                                      2205, 2800, 2120, 2220, 2206, 2208, 2209, 2115};
constexpr size_t kFuzzedRecordCount = sizeof kFuzzedRecords / sizeof kFuzzedRecords[0];

int heldRecordSelector()
{
    static const int held = [] {
        const char* v = std::getenv("QV_FUZZ_RECORD");
        if (!v || !*v)
            return -1;
        const long id = std::strtol(v, nullptr, 10);
        for (size_t i = 0; i < kFuzzedRecordCount; ++i)
            if (kFuzzedRecords[i] == id)
                return int(i);
        std::fprintf(stderr, "QV_FUZZ_RECORD=%s names no fuzzed record\n", v);
        std::abort();
    }();
    return held;
}

// A record its owner writes back as it read it: the bytes of a full record must come back as they
// were, and a shorter one with zeros where it ended.
void mustComeBackAsRead(const std::vector<uint8_t>& block, const std::vector<uint8_t>& out, size_t size)
{
    if (out.size() != size)
        __builtin_trap();
    for (size_t i = 0; i < size; ++i)
        if (out[i] != (i < block.size() ? block[i] : 0))
            __builtin_trap();
}

// A stored record pasted as Paste Special does, into a small sequence of two frames made for it.
statusT pasteIntoFreshImage(const uint8_t* record, const PasteSpecialChoices& choices)
{
    SeqImageOffline image;
    image.setupNewImage(vec2<int>(4, 3), BioImage::kPixelU16, 16, 12, 2, 2, 1, nullptr, nullptr, 0);
    return pasteSpecial(image, record, choices);
}

// The parameter record of a fresh image, the copy a stored choice record is pasted with.
const std::vector<uint8_t>& freshParamRecord()
{
    static const std::vector<uint8_t> record = [] {
        SeqImageOffline source;
        source.setupNewImage(vec2<int>(4, 3), BioImage::kPixelU16, 16, 12, 2, 2, 1, nullptr, nullptr, 0);
        std::vector<uint8_t> r(CopiedImageSettings::kParamSize, 0);
        source.getParamRecord(r.data(), true);
        return r;
    }();
    return record;
}

} // namespace

// The first byte picks the record an owner decodes (the sequence settings 2204 with the words the
// analysis, Igor export, line compression and correlation defaults keep in it; the tracker 2500;
// the image options 2203; the filter settings 2210; the A/D window 2110 and its Igor settings
// 2109; the peak settings 2114; the multi-sweep window 2116; the 3-D view; the correlation
// settings 2800; the event detection 2120; the camera link 2220 of 782 bytes; the ROI colour table
// 2206; the record kept by Copy 2208 and the paste special choices 2209, each then pasted as Paste
// Special would; the average window 2115); the rest is the record, which is then written again as
// the next save would.
int qvFuzzPrefRecord(const uint8_t* data, size_t size)
{
    if (!data || size < 1)
        return 256;
    const std::vector<uint8_t> block(data + 1, data + size);
    std::vector<uint8_t> out;
    const int held = heldRecordSelector();
    switch (held >= 0 ? size_t(held) : data[0] % kFuzzedRecordCount) {
    case 0: {
        readSequenceSettings(block.data(), block.size());
        readAnalyzeParamFromSettingsRecord(block);
        readIgorExportSettingsRecord(&igorExportSettings(), block.data(), block.size());
        readLineCompressSettingsRecord(&lineCompressSettings(), block.data(), block.size());
        readCorrelationDefaultsRecord(&correlationParam(), block.data(), block.size());
        out = writeSequenceSettings();
        writeAnalyzeParamIntoSettingsRecord(&out);
        writeIgorExportSettingsRecord(igorExportSettings(), out.data());
        writeLineCompressSettingsRecord(lineCompressSettings(), out.data());
        writeCorrelationDefaultsRecord(correlationParam(), out.data());
        return 0;
    }
    case 1:
        loadTrackerPrefs(block);
        saveTrackerPrefs(out);
        return 0;
    case 2:
        readImageOptions(block.data(), block.size());
        out.assign(kImageOptionsRecordSize, 0);
        writeImageOptions(out.data());
        return 0;
    case 3:
        readFilterSettings(block.data(), block.size());
        out.assign(kFilterSettingsRecordSize, 0);
        writeFilterSettings(out.data());
        return 0;
    case 4: {
        const int64_t st = adWindowSettings().load(block.data(), block.size());
        out.assign(AdWindowSettings::kRecordSize, 0);
        adWindowSettings().save(out.data());
        return int(st);
    }
    case 5: {
        const int64_t st = adWindowSettings().loadIgor(block.data(), block.size());
        out.assign(AdWindowSettings::kIgorRecordSize, 0);
        adWindowSettings().saveIgor(out.data());
        return int(st);
    }
    case 6: {
        if (block.size() < size_t(AdPeakGlobals::kRecordSize))
            return 256;
        const statusT st = loadGlobalSettings(block.data());
        out.assign(size_t(AdPeakGlobals::kRecordSize), 0);
        saveGlobalSettings(out.data());
        return st;
    }
    case 7: {
        double x = 0, y = 0, w = 0, h = 0;
        bool option = false;
        prefrec::decodeRecord2116(block, &x, &y, &w, &h, &option);
        out = prefrec::encodeRecord2116({x, y, x + w, y + h, option});
        return 0;
    }
    case 9: {
        const statusT st = loadCorrelationPrefRecord(block);
        saveCorrelationPrefRecord(out);
        return st;
    }
    case 10:
        takeEventDetectPrefRecord(block);
        out = makeEventDetectPrefRecord();
        return 0;
    case 11: {
        if (block.size() < 782)
            return 256;
        const int st = LinkCCDAD::shared().loadParam(block.data());
        out.assign(782, 0);
        LinkCCDAD::shared().storeParam(out.data());
        return st;
    }
    case 12: {
        std::vector<RGBColor> table;
        readRoiColorTableRecord(&table, block.data(), block.size());
        if (table.size() != kRoiColorTableRecordColors)
            __builtin_trap();
        mustComeBackAsRead(block, writeRoiColorTableRecord(table), kRoiColorTableRecordSize);
        return 0;
    }
    case 13: {
        CopiedImageSettings kept;
        readCopiedImageParamRecord(&kept, block.data(), block.size());
        mustComeBackAsRead(block, writeCopiedImageParamRecord(kept), CopiedImageSettings::kParamSize);
        // What the record does when it is used: pasted with every choice on.
        PasteSpecialChoices all;
        for (int k = 1; k <= PasteSpecialChoices::kWords; ++k)
            all.setWord(k, true);
        return pasteIntoFreshImage(kept.param, all);
    }
    case 14: {
        PasteSpecialChoices choices;
        readPasteSpecialChoicesRecord(&choices, block.data(), block.size());
        mustComeBackAsRead(block, writePasteSpecialChoicesRecord(choices), PasteSpecialChoices::kSize);
        return pasteIntoFreshImage(freshParamRecord().data(), choices);
    }
    case 15: {
        AdMeanWindowSettings s;
        const int64_t st = s.decode(block.data(), block.size());
        out = s.encode();
        // The frame read back from what was written is the frame written: the next save and
        // load change nothing.
        AdMeanWindowSettings again;
        again.decode(out.data(), out.size());
        if (out.size() != AdMeanWindowSettings::kRecordSize || again.encode() != out)
            __builtin_trap();
        return int(st);
    }
    default: {
        const bool taken = view3d::takePrefRecord(block);
        view3d::fillPrefRecord(out);
        return taken ? 0 : 256;
    }
    }
}
