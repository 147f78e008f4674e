// The preference file (its data fork with the companion that holds the resource fork) and the
// fixed-size records the preference owners decode from it.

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
#include "sequence/measure/SeqImageAnalyze.h"
#include "sequence/plots/SeqIgorLayout.h"
#include "tracking/trackerPrefs.h"
#include "view3d/view3dPrefRecord.h"

#include <QString>
#include <QUrl>

#include <algorithm>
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

// The first byte picks the record an owner decodes (the sequence settings 2204 with the words the
// analysis, Igor export, line compression and correlation defaults keep in it; the tracker 2500;
// the image options 2203; the filter settings 2210; the A/D window 2110 and its Igor settings
// 2109; the peak settings 2114; the multi-sweep window 2116; the 3-D view; the correlation
// settings 2800; the event detection 2120; the camera link 2220 of 782 bytes); the rest is the
// record, which is then written again as the next save would.
int qvFuzzPrefRecord(const uint8_t* data, size_t size)
{
    if (!data || size < 1)
        return 256;
    const std::vector<uint8_t> block(data + 1, data + size);
    std::vector<uint8_t> out;
    switch (data[0] % 12) {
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
    default: {
        const bool taken = view3d::takePrefRecord(block);
        view3d::fillPrefRecord(out);
        return taken ? 0 : 256;
    }
    }
}
