// A data file of four records opened by File › Open: the record browser lists one row for each.
// The second record chosen with a click (the window shows that record), the list widened by its
// splitter, the record's comment cell clicked, opened with F2, given "bath" and Return: the
// window shows the comment too. The third record chosen with the overlay number box, then the
// second again: the second record keeps "bath" in the list and in the window's comment field (it
// was put back to the comment the window held, as leaving the record wrote the window's settings
// into it).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "tests/app/main/journeyAdRecord.h"

#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdMeta.h"
#include "ephys/windows/view/AdOptionMenu.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QLineEdit>
#include <QSplitter>
#include <QTreeView>

#include <algorithm>

using namespace journey;

namespace qvj_journeysRecordBrowserTypedComment {

namespace typedCommentJourney {

const QString kTitle = QStringLiteral("note");

AdMeta* browserWindow() { return dynamic_cast<AdMeta*>(AdOptionMenu::currentAdWindow()); }
QTreeView* recordList() { return window(kTitle) ? window(kTitle)->findChild<QTreeView*>(QStringLiteral("browser")) : nullptr; }

// The row listing the record `id`: its name and comment column texts, and a point in the given
// column (0 name, 1 comment) of the list's viewport.
struct Row {
    QString comment;
    QPoint at{-1, -1};
};

Row row(const QString& id, int column)
{
    return onMain([id, column] {
        Row r;
        QTreeView* view = recordList();
        for (int i = 0; view && i < view->model()->rowCount(); ++i)
            if (view->model()->index(i, 0).data().toString() == id) {
                r.comment = view->model()->index(i, 1).data().toString();
                const QRect cell = view->visualRect(view->model()->index(i, column));
                r.at = QPoint(std::min(cell.center().x(), cell.left() + 20), cell.center().y());
            }
        return r;
    });
}

// The record shown by the window and its comment field's text.
QString shownID() { return onMain([] { return browserWindow() ? browserWindow()->dataIDString() : QString(); }); }
QString commentField()
{
    return onMain([] {
        auto* field = qobject_cast<QLineEdit*>(control(kTitle, AdDialog::kTagComment));
        return field ? field->text() : QStringLiteral("(no comment field)");
    });
}

} // namespace typedCommentJourney

JOURNEY(record_browser_keeps_a_comment_typed_for_the_shown_record)
{
    using namespace typedCommentJourney;
    const QString file = folder() + QStringLiteral("/note.dta");
    python(QString::fromLatin1(kAdRecordHeader) + QString::fromLatin1(kAdLevelSweeps), {file, QStringLiteral("note")});
    journeySteps::startAndOpenInFront(file, kTitle);
    waitFor(QStringLiteral("the four records listed, the first shown"), [] {
        return onMain([] {
            AdMeta* m = browserWindow();
            return m && !m->scanning && m->metaBrowser()->browser.rows.count() == 4 && m->recordShown && programIdle();
        }) && shownID() == QStringLiteral("note000001");
    });
    const QString before = row(QStringLiteral("note000002"), 1).comment;
    check(before != QStringLiteral("bath"), QStringLiteral("the second record's comment is not yet \"bath\": ") + before);

    const auto list = [] { return recordList() ? recordList()->viewport() : nullptr; };
    clickAt(list, row(QStringLiteral("note000002"), 0).at);
    waitFor(QStringLiteral("the second record shown"), [] {
        return shownID() == QStringLiteral("note000002") && onMain([] { return programIdle(); });
    });
    // The list opens as wide as its name column: it is widened by its splitter to show the
    // comment column, whose cell is then chosen.
    const auto splitter = [] {
        QTreeView* view = recordList();
        QWidget* pane = view ? view->parentWidget() : nullptr;
        return pane ? static_cast<QWidget*>(qobject_cast<QSplitter*>(pane->parentWidget())) : nullptr;
    };
    const QPoint handle = onMain([splitter] {
        auto* split = qobject_cast<QSplitter*>(splitter());
        return split && split->count() == 2 ? split->handle(1)->geometry().center() : QPoint(-1, -1);
    });
    check(handle.x() >= 0, QStringLiteral("the list's splitter handle"));
    drag(splitter, handle, handle + QPoint(400, 0));
    waitFor(QStringLiteral("the second record's comment cell in sight"), [] {
        return onMain([] {
            QTreeView* view = recordList();
            return view && view->viewport()->rect().contains(view->visualRect(view->model()->index(1, 1)).center());
        });
    });
    clickAt(list, row(QStringLiteral("note000002"), 1).at);
    waitFor(QStringLiteral("the second record's comment cell current"), [] {
        return onMain([] {
            QTreeView* view = recordList();
            return view && view->currentIndex().column() == 1 &&
                   view->currentIndex().sibling(view->currentIndex().row(), 0).data().toString() == QStringLiteral("note000002") &&
                   programIdle();
        }) && shownID() == QStringLiteral("note000002");
    });
    key(kTitle, Qt::Key_F2);
    waitFor(QStringLiteral("the comment cell open for typing"), [] {
        return onMain([] {
            QTreeView* view = recordList();
            return view && qobject_cast<QLineEdit*>(QApplication::focusWidget()) &&
                   view->isAncestorOf(QApplication::focusWidget());
        });
    });
    key(kTitle, Qt::Key_A, Qt::ControlModifier);
    for (int k : {Qt::Key_B, Qt::Key_A, Qt::Key_T, Qt::Key_H})
        key(kTitle, k);
    key(kTitle, Qt::Key_Return);
    waitFor(QStringLiteral("\"bath\" in the second record's row and in the window's comment field"), [] {
        return row(QStringLiteral("note000002"), 1).comment == QStringLiteral("bath") && commentField() == QStringLiteral("bath");
    });

    typeNumber(kTitle, AdDialog::kTagOverlayNumber, 3, 0);
    waitFor(QStringLiteral("the third record shown"), [] { return shownID() == QStringLiteral("note000003") && onMain([] { return programIdle(); }); });
    check(row(QStringLiteral("note000002"), 1).comment == QStringLiteral("bath"),
          QStringLiteral("the second record's row keeps \"bath\": it reads \"%1\"").arg(row(QStringLiteral("note000002"), 1).comment));
    typeNumber(kTitle, AdDialog::kTagOverlayNumber, 2, 0);
    waitFor(QStringLiteral("the second record shown again"), [] { return shownID() == QStringLiteral("note000002") && onMain([] { return programIdle(); }); });
    check(commentField() == QStringLiteral("bath"), QStringLiteral("the window's comment field reads \"bath\": it reads \"%1\"").arg(commentField()));
    quit();
}

} // namespace qvj_journeysRecordBrowserTypedComment
