// The spine table's SWC nodes of spines on a dendrite of no radius, with the spine distance set
// to 0 in Run › Settings...: a zigzag tracing of 39 edges, each 1,000 µm along x, imported with
// File › Import SWC... (the nodes' radius 0), a spine on each edge at 85 % of its way from the
// parent to the child, read with File › Import Spines..., and File › Export spines › Save
// Spines... into a ".txt" table, read back by Python. Every spine names the child node of its own
// edge and lies 0.15 of that edge from the child, as the geometry of the files says.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines.h"
#include "lib/QvNeuron/ns/src/model/nsmodel.h"

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <QTabBar>
#include <QTest>
#include <QWidget>

#include <cstddef>
#include <cstdint>

using namespace journey;

namespace qvj_journeysTracerSpinesOnAThinDendrite {

namespace thinDendriteJourney {

constexpr int kNodes = 40;

// Node i (from 0) at x = 1000 i, y = 300 on every other node, radius 0; the first is the soma.
QByteArray zigzagSwc()
{
    QByteArray text;
    for (int i = 0; i < kNodes; ++i)
        text += QByteArray::number(i + 1) + (i ? " 3 " : " 1 ") + QByteArray::number(i * 1000) + ' ' +
                QByteArray::number(i % 2 * 300) + " 0 0 " + QByteArray::number(i ? i : -1) + '\n';
    return text;
}

// Spine i on the edge from node i to node i + 1, at 85 % of the way.
QByteArray spineTable()
{
    QByteArray text("ID X Y Z\n");
    for (int i = 0; i + 1 < kNodes; ++i) {
        const double y0 = i % 2 * 300, y1 = (i + 1) % 2 * 300;
        text += QByteArray::number(i + 1) + ' ' + QByteArray::number(i * 1000 + 850) + ' ' +
                QByteArray::number(y0 + 0.85 * (y1 - y0), 'f', 3) + " 0\n";
    }
    return text;
}

void writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    check(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size(), QStringLiteral("write ") + path);
}

int64_t tracerVertexCount()
{
    return onMain([] {
        tagMainWindow* r = mainWindowRecord();
        NsModel* m = r && r->workspace ? workspaceModel(r->workspace) : nullptr;
        return m ? int64_t(ns_model_num_vertices(m)) : int64_t(-1);
    });
}

size_t tracerSpineCount()
{
    return onMain([] {
        tagMainWindow* r = mainWindowRecord();
        NsModel* m = r && r->workspace ? workspaceModel(r->workspace) : nullptr;
        return m ? size_t(ns_model_num_spines(m)) : size_t(0);
    });
}

QLineEdit* settingsField(const QString& name)
{
    QWidget* w = window(QStringLiteral("Settings"));
    return w ? w->findChild<QLineEdit*>(name) : nullptr;
}

// Run › Settings..., its "spines" tab, 0 typed as the spine distance (field 1014), OK.
void typeSpineDistanceZero(const QString& tracer)
{
    bringToFront(tracer);
    chooseMenu({QStringLiteral("Run"), QStringLiteral("Settings...")});
    waitWindow(QStringLiteral("Settings"));
    step(QStringLiteral("click the \"spines\" tab of \"Settings\""));
    post([] {
        QWidget* w = window(QStringLiteral("Settings"));
        QTabBar* bar = w ? w->findChild<QTabBar*>() : nullptr;
        for (int i = 0; bar && i < bar->count(); ++i)
            if (bar->tabText(i) == QStringLiteral("spines"))
                QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(i).center());
    });
    waitFor(QStringLiteral("the spines page shown"), [] {
        QLineEdit* field = settingsField(QStringLiteral("spines/1014"));
        return field && field->isVisible();
    });
    step(QStringLiteral("type \"0\" into spines/1014 of \"Settings\""));
    post([] {
        if (QLineEdit* e = settingsField(QStringLiteral("spines/1014"))) {
            e->setFocus(Qt::MouseFocusReason);
            e->selectAll();
            QTest::keyClicks(e, QStringLiteral("0"));
        }
    });
    waitFor(QStringLiteral("the 0 reaching the spine distance"), [] {
        QLineEdit* e = settingsField(QStringLiteral("spines/1014"));
        return e && e->text() == QStringLiteral("0");
    });
    click(QStringLiteral("Settings"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("Settings"));
    journeySteps::waitForTracerJob();
}

} // namespace thinDendriteJourney

using namespace thinDendriteJourney;

JOURNEY(tracer_spines_on_a_dendrite_of_no_radius_name_their_own_swc_node)
{
    const QString swc = folder() + QStringLiteral("/zigzag.swc");
    const QString spines = folder() + QStringLiteral("/spines-in.txt");
    writeFile(swc, zigzagSwc());
    writeFile(spines, spineTable());
    const QString tracer = journeySteps::openStackInTheTracer(journeySteps::writeTracerLineStack(QStringLiteral("thin.tif")));
    journeySteps::waitForTracerJob();
    typeSpineDistanceZero(tracer);

    chooseMenu({QStringLiteral("File"), QStringLiteral("Import SWC...")});
    answerOpenPanel({swc});
    waitFor(QStringLiteral("the tracing in the tracer"), [] { return tracerVertexCount() == kNodes && programIdle(); });
    chooseMenu({QStringLiteral("File"), QStringLiteral("Import Spines...")});
    answerOpenPanel({spines});
    waitFor(QStringLiteral("the spines in the tracer"), [] { return tracerSpineCount() == size_t(kNodes - 1) && programIdle(); });

    const QString table = folder() + QStringLiteral("/spines.txt");
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export spines"), QStringLiteral("Save Spines...")});
    answerSavePanel(table);
    // With the surface-area columns chosen the writer asks when a spine's surface is smaller than
    // its attachment; the table is wanted.
    waitFor(QStringLiteral("the table written or the question asked"), [table] {
        if (QFile::exists(table) && QFile(table).size() > 0 && programIdle())
            return true;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->inherits("QMessageBox"))
                return true;
        return false;
    });
    if (!QFile::exists(table) || QFile(table).size() == 0)
        answerAlert(QStringLiteral("Yes"));
    waitFor(QStringLiteral("the table written"), [table] { return QFile::exists(table) && QFile(table).size() > 0 && programIdle(); });
    journeySteps::waitForTracerJob();

    // From the table's own X: the edge from node i + 1 (i = X // 1000) to node i + 2, the spine
    // 850 µm along its 1,000 from the parent, so 0.15 of the edge from the child.
    const QString said = python(
        QStringLiteral("import sys\n"
                       "lines = [l.split() for l in open(sys.argv[1]).read().splitlines() if l.strip()]\n"
                       "head, rows = lines[0], lines[1:]\n"
                       "x, node, off = head.index('X'), head.index('SWC-NODE-ID'), head.index('SWC-NODE-OFFSET')\n"
                       "wrong = [r[node] + '/' + r[off] for r in rows\n"
                       "         if int(r[node]) != int(float(r[x]) // 1000) + 2 or abs(float(r[off]) - 0.15) > 1e-3]\n"
                       "print(len(rows), len(wrong), ' '.join(wrong[:5]))\n"),
        {table});
    step(QStringLiteral("rows, wrong rows, the first wrong: ") + said.trimmed());
    const QStringList s = said.trimmed().split(QLatin1Char(' '));
    check(s.size() >= 2 && s[0] == QString::number(kNodes - 1), QStringLiteral("a row for every spine: ") + said);
    check(s.size() >= 2 && s[1] == QStringLiteral("0"), QStringLiteral("every spine on its own edge's child node: ") + said);
    quit();
}

} // namespace qvj_journeysTracerSpinesOnAThinDendrite
