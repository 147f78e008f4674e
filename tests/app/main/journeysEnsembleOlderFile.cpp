// An event ensemble saved by an older version of the program, whose experiment names its main
// plot's data type, opened from File › Open: its channel's row counts the events the file holds.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "events/view/EventEnsembleController.h"
#include "platform/archive/keyedArchive.h"
#include "ui/MyDataBrowser.h"

#include <QFile>
#include <QTreeView>

using namespace journey;

namespace qvj_journeysEnsembleOlderFile {

namespace {

QVariantMap object(const QStringList& classes, QVariantMap members)
{
    members.insert(QStringLiteral("$classname"), classes.first());
    members.insert(QStringLiteral("$classes"), classes);
    return members;
}

// The older file: one experiment of 10 s whose one cell holds the channel "main plot" with one
// set of three events at 1, 4 and 7 s; the experiment names that plot "ratio".
QString writeOlderEnsemble(const QString& name)
{
    const QStringList ev{QStringLiteral("EventEnsembleEvent"), QStringLiteral("NSObject")};
    QVariantList events;
    for (double t : {1.0, 4.0, 7.0})
        events << object(ev, {{QStringLiteral("dict"), QVariantMap{{QStringLiteral("lapseSec"), t},
                                                                   {QStringLiteral("peakVal"), 2.0}}}});
    const QVariantMap set = object({QStringLiteral("EventEnsembleDetectSet"), QStringLiteral("NSObject")},
                                   {{QStringLiteral("events"), events},
                                    {QStringLiteral("name"), QStringLiteral("event detect set[1]")},
                                    {QStringLiteral("yunitTitle"), QStringLiteral("F/F0")}});
    const QVariantMap chan = object({QStringLiteral("EventEnsembleChan"), QStringLiteral("NSObject")},
                                    {{QStringLiteral("detectSets"), QVariantList{set}},
                                     {QStringLiteral("dict"), QVariantMap{{QStringLiteral("dataTypeID"),
                                                                           QStringLiteral("main plot")},
                                                                          {QStringLiteral("name"),
                                                                           QStringLiteral("cell ratio")}}}});
    const QVariantMap cell = object({QStringLiteral("EventEnsembleCell"), QStringLiteral("NSObject")},
                                    {{QStringLiteral("channels"), QVariantMap{{QStringLiteral("main plot"), chan}}}});
    const QVariantMap exp = object({QStringLiteral("EventEnsembleExp"), QStringLiteral("NSObject")},
                                   {{QStringLiteral("name"), QStringLiteral("older")},
                                    {QStringLiteral("totalDurationSec"), 10.0},
                                    {QStringLiteral("periods"), QVariantList{}},
                                    {QStringLiteral("cells"), QVariantList{cell}},
                                    {QStringLiteral("dict"), QVariantMap{{QStringLiteral("waveformPlotId"),
                                                                          QStringLiteral("ratio")}}}});
    const QVariantMap root = object({QStringLiteral("EventEnsemble"), QStringLiteral("NSObject")},
                                    {{QStringLiteral("exps"), QVariantList{exp}}});
    const QString path = folder() + QLatin1Char('/') + name;
    QFile f(path);
    check(f.open(QIODevice::WriteOnly) && f.write(keyedArchive(root)) > 0, QStringLiteral("the older file written"));
    return path;
}

// The texts of the first child row of the list's first row (the experiment's channel), by column
// header; empty while the list does not show it (main thread).
QMap<QString, QString> channelRow(const QString& title)
{
    QMap<QString, QString> out;
    EventEnsembleController* c = journeySteps::ensembleTitled(title);
    QTreeView* view = c ? c->outlineView() : nullptr;
    QAbstractItemModel* m = view ? view->model() : nullptr;
    if (!m || m->rowCount() < 1)
        return out;
    const QModelIndex exp = m->index(0, 0);
    if (!view->isExpanded(exp) || m->rowCount(exp) < 1)
        return out;
    for (int col = 0; col < m->columnCount(); ++col)
        out.insert(m->headerData(col, Qt::Horizontal, Qt::DisplayRole).toString(),
                   m->index(0, col, exp).data(Qt::DisplayRole).toString());
    return out;
}

} // namespace

JOURNEY(events_ensemble_older_file_counts_the_events_of_its_named_plot)
{
    const QString path = writeOlderEnsemble(QStringLiteral("older.events"));
    start();
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitWindow(QStringLiteral("older"));
    bringToFront(QStringLiteral("older"));
    // The experiment's row clicked and opened with the right arrow key, as a user shows its
    // channels.
    const auto viewport = []() -> QWidget* {
        EventEnsembleController* c = journeySteps::ensembleTitled(QStringLiteral("older"));
        return c && c->outlineView() ? c->outlineView()->viewport() : nullptr;
    };
    QRect expRow;
    waitFor(QStringLiteral("the experiment listed"), [&] {
        expRow = onMain([] {
            EventEnsembleController* c = journeySteps::ensembleTitled(QStringLiteral("older"));
            QTreeView* view = c ? c->outlineView() : nullptr;
            if (!view || !view->isVisible() || !view->model() || view->model()->rowCount() < 1)
                return QRect();
            return view->visualRect(view->model()->index(0, 0));
        });
        return expRow.isValid() && !expRow.isEmpty();
    });
    clickAt(viewport, expRow.center());
    waitFor(QStringLiteral("the experiment's row selected"), [] {
        return onMain([] {
            EventEnsembleController* c = journeySteps::ensembleTitled(QStringLiteral("older"));
            QTreeView* view = c ? c->outlineView() : nullptr;
            return view && view->hasFocus() && view->currentIndex().isValid();
        });
    });
    key(QStringLiteral("older"), Qt::Key_Right);
    QMap<QString, QString> row;
    waitFor(QStringLiteral("the experiment's channel listed"), [&] {
        row = onMain([] { return channelRow(QStringLiteral("older")); });
        return !row.isEmpty();
    });
    // The file holds three events, all in the 10 s of the recording.
    check(row.value(QStringLiteral("all")) == QStringLiteral("3"),
          QStringLiteral("the channel's row counts the file's 3 events: \"%1\"").arg(row.value(QStringLiteral("all"))));
    check(row.value(QStringLiteral("period 1")) == QStringLiteral("3"),
          QStringLiteral("period 1, the whole recording, holds the 3 events: \"%1\"")
              .arg(row.value(QStringLiteral("period 1"))));
    quit();
}

} // namespace qvj_journeysEnsembleOlderFile
