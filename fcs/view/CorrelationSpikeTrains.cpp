// The spike-timing tab of a correlation window whose source has spike trains (an A/D record with
// detected events): the spike-timing settings panel and a browser of the trains' units, each row
// drawing its correlogram with the panel's settings.
#include "fcs/view/CorrelationWindow.h"

#include "events/view/SpikeTimingDialog.h"
#include "ui/formBuilding.h"
#include "ui/wincNS.h"

#include <QByteArray>
#include <QHBoxLayout>
#include <QLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace qv {

void ExtractedCorrelationWindow::buildSpikePage()
{
    if (spikeBrowser_)
        return;
    QWidget* page = viewWithTag(kTagPageSpike);
    auto* pageLayout = page ? qobject_cast<QVBoxLayout*>(page->layout()) : nullptr;
    if (!pageLayout)
        return;
    // The empty view the tab holds without trains gives way to the outline.
    if (QWidget* empty = viewWithTag(kTagSpikeBrowser)) {
        pageLayout->removeWidget(empty);
        delete empty;
    }
    QObject* target = controller();
    QHBoxLayout* panel = spikeTimingSettingsRow(target, false);
    pageLayout->addLayout(panel);
    auto* outline = tagged(new MyOutlineView, kTagSpikeBrowser);
    outline->setMinimumHeight(120);
    pageLayout->addWidget(outline, 1);
    spikeBrowser_ = std::make_unique<SpikeTimingBrowser>(0);
    spikeBrowser_->setupControls(this, kTagSpikeBrowser, 0, 0, 0);
}

void ExtractedCorrelationWindow::showSpikeTrains()
{
    if (!spikeTrainSource)
        return;
    SpikeTrains t = spikeTrainSource();
    if (t.trains.empty() && !spikeBrowser_)
        return;
    buildSpikePage();
    if (!spikeBrowser_)
        return;
    SpikeTimingBrowser& b = *spikeBrowser_;
    b.sums.deleteAll();
    const QByteArray id = t.source.toLatin1();
    // One unit per train, then one per pair of trains, each in a sum of its own (as the pixel
    // rows of a sparse-pixel plot).
    std::vector<listT<double>> times(t.trains.size(), listT<double>(1000, 1000));
    for (size_t i = 0; i < t.trains.size(); ++i)
        if (times[i].resize(int64_t(t.trains[i].timesSec.size())) == 0 && !t.trains[i].timesSec.empty())
            std::copy(t.trains[i].timesSec.begin(), t.trains[i].timesSec.end(), times[i].data());
    auto add = [&](size_t i, const SpikeTrain* other, size_t j) {
        SpikeTimingSum* sum = b.sums.addNew();
        SpikeTimingUnit* unit = sum->children.addNew();
        const QByteArray a = t.trains[i].name.toLatin1();
        const QByteArray c = other ? other->name.toLatin1() : QByteArray();
        unit->set(id.constData(), a.constData(), other ? c.constData() : nullptr, &times[i], other ? &times[j] : nullptr,
                  t.durationSec);
        unit->label = other ? cstring("%s-%s", a.constData(), c.constData()) : cstring("%s", a.constData());
        sum->label = unit->label;
    };
    for (size_t i = 0; i < t.trains.size(); ++i)
        add(i, nullptr, 0);
    for (size_t i = 0; i < t.trains.size(); ++i)
        for (size_t j = i + 1; j < t.trains.size(); ++j)
            add(i, &t.trains[j], j);
    b.defaultFileName = t.source + QStringLiteral(".spike");
    shownTrains_ = std::move(t);
    b.rebuildOutline();
}

int64_t ExtractedCorrelationWindow::spikeCount(int64_t unit, int64_t point)
{
    if (point != 0)
        return 0;
    int64_t n = 0;
    for (const SpikeTrain& s : shownTrains_.trains)
        if (s.unit == unit)
            n += int64_t(s.timesSec.size());
    return n;
}

} // namespace qv
