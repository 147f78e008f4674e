#include "ephys/windows/view/adMemoFormatDialog.h"

#include "ephys/windows/AdWindowSettings.h"
#include "core/pref.h"
#include "platform/gui/ControlActionNS.h"
#include "ui/QVControl.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/dialogT.h"
#include "ui/formBuilding.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

constexpr const char* kNib = "DialogMemoFormat";

// Switches and their summary item.
struct Switch {
    int64_t tag;
    int item;
    const char* title;
};
constexpr Switch kSwitches[] = {
    {5, 0, "data ID"},        {4, 1, "date and time"}, {13, 2, "channel count"}, {14, 3, "sampling interval"},
    {15, 4, "duration"},      {9, 5, "peak value"},    {8, 6, "base"},          {20, 9, "channel gains and hardware scale"},
};

WindowNS* buildMemoFormat(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(QPointF(240, 320), QSizeF(360, 360)), WindowNS::Titled);
    w->setShowsMenuBar(false);
    w->setTitle(QStringLiteral("Log format"));
    auto* layout = new QVBoxLayout(w->contentView());
    for (const Switch& s : kSwitches) {
        auto* box = tagged(new QCheckBox(QString::fromLatin1(s.title)), s.tag);
        setControlActionNS(box, "action:", owner);
        layout->addWidget(box);
    }
    // Each radio pair sits in a widget of its own, so its halves exclude each other.
    auto pair = [&](int64_t offTag, int64_t onTag, const char* off, const char* on) {
        auto* row = new QWidget;
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        for (auto [tag, title] : {std::pair{offTag, off}, std::pair{onTag, on}}) {
            auto* r = tagged(new QRadioButton(QString::fromLatin1(title)), tag);
            setControlActionNS(r, "action:", owner);
            h->addWidget(r);
        }
        layout->addWidget(row);
    };
    auto* kinetics = tagged(new QCheckBox(QStringLiteral("kinetics of each peak")), kAdMemoKineticsSwitch);
    setControlActionNS(kinetics, "action:", owner);
    layout->addWidget(kinetics);
    pair(106, 107, "selected measure only", "every measure");
    pair(11, 12, "fit parameters", "fit time constants");
    addOkCancel(w, layout, owner);
    return w;
}

} // namespace

statusT adMemoFormatDialogWith(const std::function<int64_t(dialogT&)>& pass)
{
    static bool registered = false;
    if (!registered) {
        registered = true;
        nibNS::registerNib(QString::fromLatin1(kNib), buildMemoFormat);
    }
    dialogT dlg(kNib);
    if (!dlg.isOpen())
        return 256;
    AdWindowSettings& set = adWindowSettings();
    for (const Switch& s : kSwitches)
        dlg.turnControl(s.tag, set.hasSummaryItem(uint16_t(1u << s.item)), true);
    Pref kinetics{QString::fromLatin1(kAdLogPeakWithKineticsKey)};
    dlg.turnControl(kAdMemoKineticsSwitch, kinetics.getBool(false), true);
    bool every = set.hasSummaryItem(adSummary::kEveryMeasure);
    bool tau = set.hasSummaryItem(adSummary::kFitAsTau);
    for (;;) {
        dlg.turnControl(106, !every, true);
        dlg.turnControl(107, every, true);
        dlg.turnControl(11, !tau, true);
        dlg.turnControl(12, tau, true);
        const int64_t item = pass(dlg);
        switch (item) {
        case 1: {
            uint16_t items = 0;
            for (const Switch& s : kSwitches)
                if (dlg.isControlOn(s.tag))
                    items |= uint16_t(1u << s.item);
            if (every)
                items |= adSummary::kEveryMeasure;
            if (tau)
                items |= adSummary::kFitAsTau;
            set.summaryItems = items;
            kinetics.setValue(QVariant(dlg.isControlOn(kAdMemoKineticsSwitch)));
            return 0;
        }
        case 2:
            return 257;
        case 106: every = false; break;
        case 107: every = true; break;
        case 11: tau = false; break;
        case 12: tau = true; break;
        default: break;
        }
    }
}

statusT adMemoFormatDialog()
{
    return adMemoFormatDialogWith([](dialogT& d) { return d.runModalLoop(false); });
}
