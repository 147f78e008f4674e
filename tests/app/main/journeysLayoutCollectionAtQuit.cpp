// Journeys of the layout collection at quit: what was put into the collection is kept when the
// program quits, and a collection whose file was cut off is not written over, yet its changes
// are not lost: the quit asks, and Save keeps them in a file the user names.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "layout/LayoutController.h"
#include "layout/view/LayoutView.h"
#include "layout/view/LayoutWindowT.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace journey;

namespace qvj_journeysLayoutCollectionAtQuit {
using journeySteps::layoutViewIn;

// The journeys of every file are compiled together: the helpers have a namespace of their own.
namespace layoutcollection {

const QString kTitle = QStringLiteral("collection");

QString collectionFolder() { return QVLayoutCollection::collectionURL().toLocalFile(); }

QByteArray streamBytes()
{
    QFile f(collectionFolder() + QStringLiteral("/parameters"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The elements of the layout document at `path`, as a new document reads them (-1: unreadable).
long elementsIn(const QString& path)
{
    LayoutController back;
    if (back.load(QUrl::fromLocalFile(path), true) != 0 || !back.waitUntilLoaded(60))
        return -1;
    return long(back.elements().size());
}

long shownElements()
{
    LayoutView* v = layoutViewIn(kTitle);
    LayoutController* l = v ? v->layout() : nullptr;
    return l && !l->loading() ? long(l->elements().size()) : -1;
}

// A new layout window, then its toolbar's collection button: the collection window opens.
void openTheCollection()
{
    const QString title = journeySteps::newLayoutWindow();
    bringToFront(title);
    click(title, QStringLiteral("collection"));
    waitWindow(kTitle);
}

// A text copied in another program and pasted into the collection.
void pasteIntoTheCollection(const QString& text, long elementsAfter)
{
    bringToFront(kTitle);
    onMain([text] { QApplication::clipboard()->setText(text); });
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Paste")});
    waitFor(QStringLiteral("the text in the collection"), [elementsAfter] { return shownElements() == elementsAfter; });
}

} // namespace layoutcollection

// The collection is saved in its own place at quit (quitting asked every window first, and the
// collection's answer used to mark it saved, so nothing was written).
JOURNEY(layout_collection_what_was_put_in_is_kept_at_quit)
{
    start();
    waitWindow(QStringLiteral("Log"));
    check(!QFileInfo::exists(layoutcollection::collectionFolder()), QStringLiteral("no collection before the run"));
    layoutcollection::openTheCollection();
    layoutcollection::pasteIntoTheCollection(QStringLiteral("kept in the collection"), 1);
    atQuit([] {
        check(layoutcollection::elementsIn(layoutcollection::collectionFolder()) == 1,
              QStringLiteral("the collection file holds the pasted text"));
    });
    quit();
}

// A collection file cut off after its first element: told as it is read, never written over, and
// at quit the question's Save keeps what was read and the change in the file the panel names.
JOURNEY(layout_collection_cut_off_is_not_written_over_and_its_changes_are_kept)
{
    const QString kept = folder() + QStringLiteral("/kept.layout");
    start();
    waitWindow(QStringLiteral("Log"));
    const QByteArray damaged = onMain([] {
        LayoutController whole;
        whole.addText(QStringLiteral("first note"), QByteArray(), vec2<double>(40, 40), nullptr);
        whole.addText(QStringLiteral("second note"), QByteArray(), vec2<double>(40, 120), nullptr);
        QDir().mkpath(QFileInfo(layoutcollection::collectionFolder()).absolutePath());
        if (whole.save(QVLayoutCollection::collectionURL(), false, false) != 0)
            return QByteArray();
        QFile f(layoutcollection::collectionFolder() + QStringLiteral("/parameters"));
        if (!f.open(QIODevice::ReadWrite) || !f.resize(f.size() - 1))
            return QByteArray();
        f.close();
        return layoutcollection::streamBytes();
    });
    check(!damaged.isEmpty(), QStringLiteral("the cut-off collection written"));

    layoutcollection::openTheCollection();
    const QString told = answerAlert(QStringLiteral("Cancel"));
    check(told.contains(QStringLiteral("damaged")) && told.contains(QStringLiteral("only 1 of its 2 elements")),
          QStringLiteral("the alert tells of the damage: ") + told);
    waitFor(QStringLiteral("the element that could be read"), [] { return layoutcollection::shownElements() == 1; });
    layoutcollection::pasteIntoTheCollection(QStringLiteral("added to a damaged collection"), 2);

    atQuit([damaged, kept] {
        check(layoutcollection::streamBytes() == damaged, QStringLiteral("the cut-off collection file is as it was"));
        check(layoutcollection::elementsIn(kept) == 2,
              QStringLiteral("the file named at quit holds what was read and the pasted text"));
    });
    const QString question = QStringLiteral("has:This layout has been modified.");
    chooseMenu({QStringLiteral("Qorvane"), QStringLiteral("Quit Qorvane")});
    waitWindow(question);
    click(question, QStringLiteral("Save"));
    answerSavePanelAndQuit(kept);
}

} // namespace qvj_journeysLayoutCollectionAtQuit
