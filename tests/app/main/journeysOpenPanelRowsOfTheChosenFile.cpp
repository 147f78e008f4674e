// File › Open lists the packets of the file chosen in the panel, not of the file the panel's
// current item has moved onto: a.dta is chosen, b.dta added and taken out again with Control-clicks
// (which leaves the current item on b.dta), and the second row of the list opens a.dta's second
// record. The list used to show b.dta's packets, and their positions were read in a.dta.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyAdRecord.h"

#include "ephys/windows/view/AdDialog.h"
#include "ui/windowList.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>

using namespace journey;

namespace qvj_journeysOpenPanelRowsOfTheChosenFile {

namespace {

QFileDialog* openPanelShown()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

// The panel's file view in use (the list or the detail view).
QAbstractItemView* panelFileView()
{
    QFileDialog* d = openPanelShown();
    if (!d)
        return nullptr;
    for (QAbstractItemView* v : d->findChildren<QAbstractItemView*>())
        if (v->isVisible() && (v->objectName() == QLatin1String("listView") || v->objectName() == QLatin1String("treeView")))
            return v;
    return nullptr;
}

QModelIndex panelFileRow(const QString& name)
{
    QAbstractItemView* v = panelFileView();
    if (!v || !v->model())
        return QModelIndex();
    for (int r = 0; r < v->model()->rowCount(v->rootIndex()); ++r) {
        const QModelIndex i = v->model()->index(r, 0, v->rootIndex());
        if (i.data().toString() == name)
            return i;
    }
    return QModelIndex();
}

// Whether the panel shows the whole folder `dir` in its final order (folders first, then files,
// each by name): the listing comes in and is sorted bit by bit, and rows move until then.
bool panelListingSettled(const QString& dir)
{
    QAbstractItemView* v = panelFileView();
    if (!v || !v->model())
        return false;
    const QFileInfoList entries = QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot);
    if (v->model()->rowCount(v->rootIndex()) != entries.size())
        return false;
    QStringList shown, sorted;
    QStringList folders, files;
    for (const QFileInfo& e : entries)
        (e.isDir() ? folders : files) << e.fileName();
    folders.sort(Qt::CaseInsensitive);
    files.sort(Qt::CaseInsensitive);
    sorted = folders + files;
    for (int r = 0; r < v->model()->rowCount(v->rootIndex()); ++r)
        shown << v->model()->index(r, 0, v->rootIndex()).data().toString();
    return shown == sorted;
}

QTableWidget* packetTable()
{
    QFileDialog* d = openPanelShown();
    return d ? d->findChild<QTableWidget*>() : nullptr;
}

QString shownPacketRow(int row)
{
    QTableWidget* t = packetTable();
    QTableWidgetItem* item = t && row < t->rowCount() ? t->item(row, 0) : nullptr;
    return item ? item->text() : QString();
}

// The data IDs of the A/D windows open with their samples.
QStringList adRecordsShown()
{
    QStringList ids;
    const listT<windowT*> all = allWindowTs();
    for (int64_t i = 0; i < all.count(); ++i)
        if (auto* w = dynamic_cast<AdDialog*>(*all.elementAt(i)); w && w->isOpen() && w->databuf_valid)
            ids << w->dataIDString();
    return ids;
}

} // namespace

JOURNEY(open_panel_lists_and_opens_the_rows_of_the_chosen_file)
{
    // Four packets in each file: a.dta's of 100 samples, b.dta's of 300, so that their positions differ.
    const QString a = folder() + QStringLiteral("/a.dta"), b = folder() + QStringLiteral("/b.dta");
    python(QString::fromLatin1(kAdRecordHeader) + QString::fromLatin1(kAdLevelSweeps), {a, QStringLiteral("aaaa")});
    python(QString::fromLatin1(kAdRecordHeader) +
               QString::fromLatin1(kAdLevelSweeps).replace(QStringLiteral("n = 100"), QStringLiteral("n = 300")),
           {b, QStringLiteral("bbbb")});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    waitFor(QStringLiteral("the open panel taking the keys"), [] {
        QFileDialog* d = openPanelShown();
        return d && d->isActiveWindow();
    });

    step(QStringLiteral("type the journey's folder into the name field and press Return"));
    const QString dir = folder();
    post([dir] {
        QFileDialog* d = openPanelShown();
        auto* name = d ? d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
        if (!name)
            return;
        name->setFocus(Qt::MouseFocusReason);
        name->selectAll();
        QTest::keyClicks(name, dir);
        if (QCompleter* c = name->completer(); c && c->popup() && c->popup()->isVisible())
            c->popup()->hide();
        QTest::keyClick(name, Qt::Key_Return);
    });
    waitFor(QStringLiteral("the folder listed and sorted"), [dir] {
        return panelFileRow(QStringLiteral("a.dta")).isValid() && panelFileRow(QStringLiteral("b.dta")).isValid() &&
               panelListingSettled(dir);
    });

    const auto viewport = [] {
        QAbstractItemView* v = panelFileView();
        return v ? v->viewport() : nullptr;
    };
    const auto centreOf = [](const QString& name) {
        return onMain([name] { return panelFileView()->visualRect(panelFileRow(name)).center(); });
    };
    const QPoint atA = centreOf(QStringLiteral("a.dta")), atB = centreOf(QStringLiteral("b.dta"));
    clickAt(viewport, atA);
    clickAt(viewport, atB, int(Qt::ControlModifier));
    clickAt(viewport, atB, int(Qt::ControlModifier));
    check(onMain([] { return openPanelShown()->selectedFiles().size() == 1; }), QStringLiteral("a.dta alone chosen"));

    waitFor(QStringLiteral("a.dta's four packets listed"), [] {
        QTableWidget* t = packetTable();
        return t && t->rowCount() == 4 && shownPacketRow(0).startsWith(QStringLiteral("aaaa000001 ")) &&
               shownPacketRow(3).startsWith(QStringLiteral("aaaa000004 "));
    });
    const QPoint second = onMain([] { return packetTable()->visualItemRect(packetTable()->item(1, 0)).center(); });
    clickAt([] {
        QTableWidget* t = packetTable();
        return t ? t->viewport() : nullptr;
    }, second);
    const auto openButton = []() -> QWidget* {
        QFileDialog* d = openPanelShown();
        auto* box = d ? d->findChild<QDialogButtonBox*>() : nullptr;
        if (box)
            for (QAbstractButton* button : box->buttons())
                if (box->buttonRole(button) == QDialogButtonBox::AcceptRole)
                    return button;
        return nullptr;
    };
    clickAt(openButton, onMain([openButton] { return openButton()->rect().center(); }));

    waitFor(QStringLiteral("a.dta's second record open"), [] { return adRecordsShown().contains(QStringLiteral("aaaa000002")); });
    const QStringList shown = onMain([] { return adRecordsShown(); });
    step(QStringLiteral("A/D records shown: ") + shown.join(QStringLiteral(", ")));
    check(shown == QStringList{QStringLiteral("aaaa000002")}, QStringLiteral("only the record chosen is open"));
    quit();
}

} // namespace qvj_journeysOpenPanelRowsOfTheChosenFile
