#include "app/correlationGlue.h"

#include "fcs/view/CorrelationWindow.h"
#include "fcs/view/RecordCorrelationWindow.h"
#include "app/scanningFcsImageWindow.h"
#include "fcs/ExtractedCorrelation.h"
#include "fcs/AdDialogCorrelation.h"
#include "ephys/windows/view/AdDialog.h"
#include "events/eventDetect.h"
#include "fcs/fccsMinimizers.h"
#include "ephys/formats/AdIgor.h"
#include "ephys/formats/IgorWave.h"
#include "ui/wincNS.h"
#include "ui/windowList.h"
#include "platform/dispatch/qvDispatch.h"
#include "ephys/data/PacketLocation.h"
#include "app/model/correlationClipboard.h"
#include "app/model/openerHooks.h"
#include "app/prefs/prefRecords.h"

#include <algorithm>
#include <cstring>
#include <memory>

void installCorrelationGlue()
{
    // The correlation settings: a variable record that starts from the stored record (or 4
    // bytes) and that its owner sizes.
    static PrefRecordFunctions correlationRecord(
        [](std::vector<uint8_t>& block) { return saveCorrelationPrefRecord(block) == 0; },
        [](const std::vector<uint8_t>& block) { loadCorrelationPrefRecord(block); });
    PrefRecordRegistry::shared().setOwner(prefrec::kTypeRecord, 2800, &correlationRecord);
    installScanningFcsImageWindow();
    // An A/D record's correlation opens in a correlation window of its own: the window shows and
    // computes the record's correlation; a free window shows a copy of its curves.
    AdDialogCorrelation::setShowRoutine([](AdDialogCorrelation& analysis, const QString& title, windowT* parent) {
        if (!analysis.computed)
            return;
        qv::ExtractedCorrelationWindow* w = nullptr;
        if (dynamic_cast<AdDialog*>(parent) && analysis.computed->perRecord > 0) {
            auto* record = qv::RecordCorrelationWindow::showRecord(*analysis.computed, title, parent);
            // What the window's box changes is kept with the record, as the panel's settings are.
            if (record)
                record->onSettingsChanged = [record](const qv::CorrelationScanningFCS& c, bool bleach) {
                    auto* owner = dynamic_cast<AdDialog*>(record->parentWindow());
                    if (!owner || !owner->correlation)
                        return;
                    AdDialogCorrelation& a = *owner->correlation;
                    a.scanning = c.scanningOn;
                    a.lineCount = c.lineN;
                    a.lineOffset = c.lineOffsetMs;
                    a.framesForCount = int32_t(std::clamp<int64_t>(c.windowWidth, 1, 1000));
                    a.secondWindowOffsetMsec = c.secondWindowOffsetMs;
                    a.settings.bleachCorrection = bleach ? 1 : 0;
                    owner->saveBackHeaderNeeded_ = true;
                };
            // Its spike-timing tab correlates the events the A/D window's detector found: one
            // train per detection set that holds events, the peak times from the record's start.
            if (record)
                record->spikeTrainSource = [record]() {
                    qv::ExtractedCorrelationWindow::SpikeTrains t;
                    auto* owner = dynamic_cast<AdDialog*>(record->parentWindow());
                    if (!owner || !owner->eventDetect)
                        return t;
                    const EventDetect& d = *owner->eventDetect;
                    t.source = owner->dataIDString().left(10);
                    t.durationSec = owner->duration;
                    for (int s = 0; s < 4; ++s) {
                        const auto& events = d.sets[s].events;
                        if (events.count() == 0)
                            continue;
                        qv::ExtractedCorrelationWindow::SpikeTrain train;
                        train.name = QString::number(s + 1);
                        train.unit = d.chan;
                        for (int64_t k = 0; k < events.count(); ++k)
                            train.timesSec.push_back(d.msOfPoint(eventDetectPeakPoint(*events.elementAt(k))) / 1000.0);
                        t.trains.push_back(std::move(train));
                    }
                    return t;
                };
            w = record;
        } else {
            if (analysis.computed->feeds == 0)
                analysis.computed->recompute();
            auto doc = std::make_unique<qv::ExtractedCorrelation>();
            for (const auto& p : analysis.computed->pointList())
                doc->points.push_back(std::make_unique<qv::corr::Point>(*p));
            doc->name = title;
            w = qv::ExtractedCorrelationWindow::showDocument(std::move(doc), title, parent);
        }
        if (!w || !parent)
            return;
        // Its close box switches the A/D window's correlation off, as the menu item does.
        w->onClose = [w] {
            if (auto* ad = dynamic_cast<AdDialog*>(w->parentWindow()); ad && ad->correlation) {
                ad->correlation->panelOpen = false;
                ad->correlation->panelShown = false;
                ad->correlationShown = false;
                ad->saveBackHeaderNeeded_ = true;
            }
        };
    });
    // Each feed of a record's correlation brings new fits: the A/D window that owns the
    // analysis draws them over its sweep (on the main queue: the window may be asked from a
    // worker, and may be gone by then).
    AdDialogCorrelation::setFedRoutine([](AdDialogCorrelation& analysis) {
        const AdDialogCorrelation* fed = &analysis;
        dispatch_async(dispatch_get_main_queue(), [fed] {
            const listT<windowT*> all = allWindowTs();
            for (int64_t i = 0; i < all.count(); ++i)
                if (auto* ad = dynamic_cast<AdDialog*>(*all.elementAt(i)); ad && ad->correlation.get() == fed)
                    ad->invalidate(nullptr);
        });
    });
    // Switched off in the A/D window: its correlation windows close.
    AdDialogCorrelation::setCloseRoutine([](windowT* parent) {
        for (qv::ExtractedCorrelationWindow* w : qv::ExtractedCorrelationWindow::openWindows())
            if (w->parentWindow() == parent) {
                w->onClose = nullptr;
                delete w;
            }
    });
    // Double-precision waves picked in the Igor import are correlation curves (one of them the
    // lags): they open in a correlation window of their own.
    AdIgor::correlationCurveImport() = [](const std::vector<QString>& names) -> statusT {
        std::vector<qv::ExtractedCorrelation::ImportedWave> waves;
        for (const QString& name : names) {
            qv::ExtractedCorrelation::ImportedWave w;
            w.name = name;
            IgorWave wave;
            heapT<unsigned char> bytes;
            const QByteArray n = name.toUtf8();
            wave.name.appendStr(n.constData(), n.size(), true);
            wave.name.changed();
            if (readIgorBinaryWave(&wave, &bytes) == 0 && wave.pointCount >= 0 &&
                bytes.count() >= wave.pointCount * int64_t(wave.numberType == qv::ExtractedCorrelation::kDoubleWave ? sizeof(double) : 1)) {
                w.read = true;
                w.numberType = wave.numberType;
                if (wave.numberType == qv::ExtractedCorrelation::kDoubleWave) {
                    w.values.resize(size_t(wave.pointCount));
                    std::memcpy(w.values.data(), bytes.data(), w.values.size() * sizeof(double));
                }
            }
            waves.push_back(std::move(w));
        }
        auto doc = std::make_unique<qv::ExtractedCorrelation>();
        if (const statusT st = doc->importWaves(waves))
            return st;
        const QString title = names.front();
        doc->name = title;
        return qv::ExtractedCorrelationWindow::showDocument(std::move(doc), title) ? 0 : kErrGeneral;
    };
    // A minimiser of the FCCS fits that gives up says so in the Log too.
    qv::corr::setMinimizerLog([](const char* line) { appendToLog(QString::fromUtf8(line)); });
    openerHooks().openCorrelation = [](PacketLocation* location) -> statusT {
        if (!location)
            return kErrGeneral;
        return qv::ExtractedCorrelationWindow::openFile(location->fileWithURL());
    };
}

statusT showClipboardCorrelation(const QString& text)
{
    const CorrelationClipboard c = parseCorrelationClipboard(text);
    auto doc = std::make_unique<qv::ExtractedCorrelation>();
    doc->setCurve(c.name, c.lags, c.values);
    qv::ExtractedCorrelationWindow::showDocument(std::move(doc), c.name);
    return 0;
}

int64_t importAutocorrelationText(const QString& text, bool* read)
{
    auto doc = std::make_unique<qv::ExtractedCorrelation>();
    const bool ok = doc->pasteText(text) == 0;
    if (ok)
        qv::ExtractedCorrelationWindow::showDocument(std::move(doc), QString());
    if (read)
        *read = ok;
    return kErrNotHandled;
}

QString noAutocorrelationInClipboardText()
{
    return QStringLiteral("The clipboard holds no autocorrelation curve: copy at least 4 lines of two numbers each, "
                          "the lag [sec] and G(tau) + 1, then choose the item again.");
}
