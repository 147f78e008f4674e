// The synapse map as the trajectory drawer changes it, seen in the 3-D trajectory view: the
// synaptic share of every trajectory in the 3-D list follows the drawer's "invert synapse mask",
// and the drawer's discard leaves the 3-D list without shares and its synapse switch off.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/QDotTrajectories.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QAbstractButton>
#include <QTreeWidget>

#include <cmath>

using namespace journey;

namespace qvj_journeysTrackingSynapseMapIn3D {

namespace {

QTreeWidget* threeDList()
{
    QWidget* w = window(QStringLiteral("Qdot3D"));
    return w ? w->findChild<QTreeWidget*>(QStringLiteral("1000")) : nullptr;
}

// The share the geometry gives: the synapse image marks the columns x < 32 of the 64-pixel
// field; a point is synaptic on a synapse pixel and, at the default perisynaptic distance of 2
// (counted as synaptic by default), on the two columns next to one. Inverted, the synapses are
// the columns from 32 on.
QString expectedShare(const spotT& s, bool inverted)
{
    int n = 0, synaptic = 0;
    for (const segmentT& g : s.segments)
        for (const CoordT& c : g.points) {
            ++n;
            const int column = int(std::trunc(c.x));
            synaptic += (inverted ? column >= 30 : column <= 33) ? 1 : 0;
        }
    return n == 0 ? QString() : QString::asprintf("%.1f", 100.0 * synaptic / n);
}

// Every trajectory row of the 3-D list shows the share the geometry gives (empty: none shown).
QString sharesDiffer(bool inverted, bool none)
{
    QTreeWidget* list = threeDList();
    SeqImageOnDisk* image = ImageDocumentList::shared().last();
    if (!list || !image || !image->tracker || list->topLevelItemCount() < 3)
        return QStringLiteral("no list of the three trajectories");
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = list->topLevelItem(i);
        bool ok = false;
        const int s = row->text(1).toInt(&ok) - 1;
        if (!ok || s < 0 || size_t(s) >= image->tracker->spots.size())
            continue;
        const QString want = none ? QString() : expectedShare(image->tracker->spots[size_t(s)], inverted);
        if (row->text(5) != want)
            return QStringLiteral("trajectory %1 shows \"%2\", the synapse image gives \"%3\"")
                .arg(s + 1)
                .arg(row->text(5), want);
    }
    return QString();
}

} // namespace

// needs: xvfb
JOURNEY(tracking_drawer_synapse_map_reaches_the_3d_view)
{
    const QString synapses = folder() + QStringLiteral("/synapses.tif");
    journeySteps::trackMovingDots();

    step(QStringLiteral("the synapse image, from the 3-D view's button"));
    journeySteps::openSynapseImageFromThe3DView(synapses);
    // The list and the tracker are read on the main thread; the last difference is told.
    QString differs;
    auto sharesAre = [&](bool inverted, bool none) {
        return waitUntil([&] {
            differs = sharesDiffer(inverted, none);
            return differs.isEmpty();
        }, 60000);
    };
    const bool shown = sharesAre(false, false);
    check(shown, QStringLiteral("the 3-D list's synaptic shares of the synapse image: ") + differs);
    auto synapseSwitch = [] {
        QWidget* w = window(QStringLiteral("Qdot3D"));
        return w ? w->findChild<QAbstractButton*>(QStringLiteral("1007")) : nullptr;
    };
    check(onMain([&] { return synapseSwitch() && synapseSwitch()->isEnabled(); }),
          QStringLiteral("the 3-D view's \"synapses\" switch on offer with a map"));

    step(QStringLiteral("\"invert synapse mask\" in the drawer"));
    const int h = onMain([] {
        QWidget* b = button(QStringLiteral("trajectories"), QStringLiteral("invert synapse mask"));
        return b ? b->height() : 0;
    });
    check(h > 0, QStringLiteral("the drawer's \"invert synapse mask\""));
    clickAt([] { return button(QStringLiteral("trajectories"), QStringLiteral("invert synapse mask")); },
            QPoint(7, h / 2));
    const bool inverted = sharesAre(true, false);
    check(inverted, QStringLiteral("the 3-D list's shares of the inverted mask: ") + differs);

    step(QStringLiteral("\"discard synapse image\" in the drawer"));
    click(QStringLiteral("trajectories"), QStringLiteral("discard synapse image"));
    waitWindowGone(QStringLiteral("trajectories"));
    const bool none = sharesAre(false, true);
    check(none, QStringLiteral("the 3-D list without shares: ") + differs);
    waitFor(QStringLiteral("the 3-D view's \"synapses\" switch off"),
            [&] { return synapseSwitch() && !synapseSwitch()->isEnabled(); });
    quit();
}

} // namespace qvj_journeysTrackingSynapseMapIn3D
