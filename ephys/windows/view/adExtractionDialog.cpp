#include "ephys/windows/view/adExtractionDialog.h"

#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/AdExtraction.h"
#include "ephys/windows/AdWindowSettings.h"
#include "platform/gui/ControlActionNS.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/dialogT.h"
#include "ui/formBuilding.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr const char* kExtractionNib = "DialogAdExtraction";

enum ExtractionTag : int64_t {
    kExtractRangeOn = 10,
    kExtractStart = 11,
    kExtractEnd = 12,
    kExtractAveragingOn = 20,
    kExtractInterval = 22,
    kExtractWindow = 23,
};

WindowNS* buildExtractionDialog(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(QPointF(240, 320), QSizeF(340, 250)), WindowNS::Titled);
    w->setShowsMenuBar(false);
    w->setTitle(QStringLiteral("Extract data"));
    auto* layout = new QVBoxLayout(w->contentView());
    auto box = [&](int64_t tag, const char* title) {
        auto* b = tagged(new QCheckBox(QString::fromLatin1(title)), tag);
        setControlActionNS(b, "action:", owner);
        layout->addWidget(b);
    };
    auto fields = [&](std::initializer_list<std::pair<int64_t, const char*>> rows) {
        auto* form = new QFormLayout;
        for (const auto& [tag, title] : rows)
            form->addRow(QString::fromLatin1(title), tagged(new QLineEdit, tag));
        layout->addLayout(form);
    };
    box(kExtractRangeOn, "time range");
    fields({{kExtractStart, "from [sec]"}, {kExtractEnd, "to [sec]"}});
    box(kExtractAveragingOn, "average into bins");
    fields({{kExtractInterval, "new interval [sec]"}, {kExtractWindow, "averaging window [sec]"}});
    addOkCancel(w, layout, owner);
    return w;
}

} // namespace

statusT adExtractionDialogWith(AdDialog& source, const std::function<int64_t(dialogT&)>& pass, AdDialogOffline** made)
{
    if (made)
        *made = nullptr;
    static bool registered = false;
    if (!registered) {
        registered = true;
        nibNS::registerNib(QString::fromLatin1(kExtractionNib), buildExtractionDialog);
    }
    AdWindowSettings& set = adWindowSettings();
    AdExtractionRequest q;
    {
        dialogT dlg(kExtractionNib);
        if (!dlg.isOpen())
            return 256;
        dlg.turnControl(kExtractRangeOn, set.extractTimeRangeOn != 0, true);
        dlg.setStringf(kExtractStart, "%.1f", set.extractStart);
        dlg.setStringf(kExtractEnd, "%.1f", std::max(set.extractEnd, source.duration));
        dlg.turnControl(kExtractAveragingOn, set.extractAveraging(), true);
        // Intervals and windows are often below 0.1 s: shown with all their digits, so that OK
        // does not take back a value rounded to 0.
        dlg.setStringf(kExtractInterval, "%g", set.extractInterval);
        dlg.setStringf(kExtractWindow, "%g", set.extractWindow);
        int64_t item = 0;
        while (item != 1 && item != 2)
            item = pass(dlg);
        if (item == 2)
            return 257;
        q.timeRange = dlg.isControlOn(kExtractRangeOn);
        q.start = dlg.getDouble(kExtractStart);
        q.end = dlg.getDouble(kExtractEnd);
        q.averaging = dlg.isControlOn(kExtractAveragingOn);
        q.interval = dlg.getDouble(kExtractInterval);
        q.window = dlg.getDouble(kExtractWindow);
    }
    set.extractTimeRangeOn = q.timeRange;
    set.extractStart = q.start;
    set.extractEnd = q.end;
    set.extractAveragingOn = q.averaging;
    set.extractInterval = q.interval;
    set.extractWindow = q.window;

    // The new window takes the record's header, measures included, then the extracted samples.
    auto w = std::make_unique<AdDialogOffline>(true, false);
    std::vector<uint8_t> header(sizeof(AdConvHeader), 0);
    source.putHeader(reinterpret_cast<ElOpHeader*>(header.data()));
    if (statusT st = w->getHeader(reinterpret_cast<const ElOpHeader*>(header.data())))
        return st;
    if (statusT st = adExtractSweep(source, *w, q))
        return st;
    w->setDataLoaded(true);
    if (statusT st = w->openSidePanels())
        return st;
    adRunOnMainSync([&] { w->updateLegend(true); });
    w->setWindowTitle(source.dataIDString() + QStringLiteral(" extracted"));
    w->show();
    if (made)
        *made = w.get();
    w.release();   // the window layer owns it now: closing it deletes it
    return 0;
}

statusT adExtractionDialog(AdDialog& source, AdDialogOffline** made)
{
    return adExtractionDialogWith(source, [](dialogT& d) { return d.runModalLoop(false); }, made);
}
