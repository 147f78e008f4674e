// Journeys of the names a layout carries: the title of a new layout, the name its save panels
// propose, and the PDF a lab notebook's save leaves beside it, told in the Log.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "layout/LayoutController.h"
#include "layout/view/LayoutView.h"
#include "ui/MyTextEditWindow.h"
#include "ui/wincNS.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QTest>

using namespace journey;

namespace qvj_journeysLayoutNames {
using journeySteps::layoutViewIn;

// The journeys of every file are compiled together: the helpers have a namespace of their own.
namespace layoutnames {

// The visible file panel (main thread).
QFileDialog* filePanel()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
            return d;
    return nullptr;
}


// The text of the save panel's Save button (main thread).
QString acceptButtonText()
{
    QFileDialog* d = filePanel();
    auto* box = d ? d->findChild<QDialogButtonBox*>() : nullptr;
    for (QAbstractButton* b : box ? box->buttons() : QList<QAbstractButton*>())
        if (box->buttonRole(b) == QDialogButtonBox::AcceptRole)
            return QString(b->text()).remove(QLatin1Char('&'));
    return QString();
}

// Confirms the save panel as it stands, the way a user presses Return on the proposed name; the
// name being the package's own, the panel asks whether to replace it, answered with `answer`.
// The question's text.
QString confirmPanel(const QString& answer)
{
    step(QStringLiteral("press Return on the proposed name"));
    post([] {
        if (QFileDialog* d = filePanel())
            if (auto* field = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
                field->setFocus(Qt::MouseFocusReason);
                QTest::keyClick(field, Qt::Key_Return);
            }
    });
    const QString asked = answerAlert(answer);
    if (answer == QStringLiteral("Yes"))
        waitFor(QStringLiteral("the save panel gone"), [] { return filePanel() == nullptr; });
    return asked;
}

// File › New › Layout; the new window's title.
QString newLayout() { return journeySteps::newLayoutWindow(); }

// A text copied in another program, pasted into the layout titled so.
void pasteText(const QString& title, const QString& text)
{
    step(QStringLiteral("paste \"%1\" into \"%2\"").arg(text, title));
    onMain([text] { QApplication::clipboard()->setText(text); });
    bringToFront(title);
    const size_t before = onMain([&] { return layoutViewIn(title)->layout()->elements().size(); });
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Paste")});
    waitFor(QStringLiteral("the text on the page"),
            [&] { return layoutViewIn(title) && layoutViewIn(title)->layout()->elements().size() == before + 1; });
}

bool savedAt(const QString& title, const QString& path)
{
    LayoutView* v = layoutViewIn(title);
    LayoutController* l = v ? v->layout() : nullptr;
    return l && !l->isDirty() && l->isFileValid() && l->url() == QUrl::fromLocalFile(path) &&
           QFileInfo::exists(path + QStringLiteral("/parameters"));
}

} // namespace layoutnames

// A new layout carries the name of an unsaved document, the one its first save panel proposes;
// once saved it carries the file's name.
JOURNEY(layout_names_a_new_layout_is_titled_by_its_document)
{
    const QString kept = folder() + QStringLiteral("/figure.layout");
    start();
    waitWindow(QStringLiteral("Log"));
    const QString title = layoutnames::newLayout();
    check(title == QStringLiteral("untitled"), QStringLiteral("the new layout is titled \"%1\"").arg(title));
    layoutnames::pasteText(title, QStringLiteral("Figure 1"));

    chooseMenu({QStringLiteral("File"), QStringLiteral("Save")});
    const SavePanelOffer first = savePanelOffer();
    check(first.name == QStringLiteral("untitled"),
          QStringLiteral("the first save proposes \"%1\"").arg(first.name));
    answerSavePanel(kept);
    waitWindow(QStringLiteral("figure.layout"));
    waitFor(QStringLiteral("the layout saved in its package"),
            [&] { return layoutnames::savedAt(QStringLiteral("figure.layout"), kept); });
    quit();
}

// Save As of a layout kept before proposes its own name in its own folder; the panel's button says
// Save for it, Return asks whether to replace the package, and Yes saves the package in place (no
// stepping into the package folder); the window keeps its name.
// A lab notebook's save writes its pages as PDF beside the package and the Log says where.
JOURNEY(layout_names_save_as_of_a_saved_layout_proposes_its_name)
{
    const QString kept = folder() + QStringLiteral("/figure.layout");
    const QString notebook = folder() + QStringLiteral("/notes.dizirez");
    const QString pdf = folder() + QStringLiteral("/notes.pdf");
    start();
    waitWindow(QStringLiteral("Log"));
    const QString title = layoutnames::newLayout();
    layoutnames::pasteText(title, QStringLiteral("Figure 1"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save")});
    answerSavePanel(kept);
    waitWindow(QStringLiteral("figure.layout"));
    waitFor(QStringLiteral("the layout saved"), [&] { return layoutnames::savedAt(QStringLiteral("figure.layout"), kept); });

    step(QStringLiteral("a second text, then Save As"));
    layoutnames::pasteText(QStringLiteral("figure.layout"), QStringLiteral("Figure 2"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save as...")});
    const SavePanelOffer again = savePanelOffer();
    check(again.name == QStringLiteral("figure.layout"),
          QStringLiteral("Save As proposes \"%1\"").arg(again.name));
    check(again.folder == QFileInfo(folder()).canonicalFilePath(),
          QStringLiteral("Save As opens in the layout's folder: %1").arg(again.folder));
    // The package is saved as a file is: the button says Save, and Save asks before replacing it.
    waitFor(QStringLiteral("the panel's button saying Save for the package"),
            [] { return layoutnames::acceptButtonText() == QStringLiteral("Save"); });
    const QString declined = layoutnames::confirmPanel(QStringLiteral("No"));
    check(declined == QStringLiteral("figure.layout already exists.\nDo you want to replace it?"),
          QStringLiteral("the panel asks before replacing the package: ") + declined);
    check(onMain([] { return layoutnames::filePanel() != nullptr; }), QStringLiteral("No keeps the save panel up"));
    layoutnames::confirmPanel(QStringLiteral("Yes"));
    waitFor(QStringLiteral("the layout saved again in place"),
            [&] { return layoutnames::savedAt(QStringLiteral("figure.layout"), kept); });
    check(onMain([] { return layoutViewIn(QStringLiteral("figure.layout"))->layout()->elements().size(); }) == 2,
          QStringLiteral("both texts on the page"));

    step(QStringLiteral("a lab notebook, saved at once, then saved with a text"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("New"), QStringLiteral("Dizirez")});
    answerSavePanel(notebook);
    waitWindow(QStringLiteral("notes.dizirez"));
    layoutnames::pasteText(QStringLiteral("notes.dizirez"), QStringLiteral("Day 1"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save")});
    waitFor(QStringLiteral("the notebook saved"),
            [&] { return layoutnames::savedAt(QStringLiteral("notes.dizirez"), notebook); });
    waitFor(QStringLiteral("the Log naming the notebook's PDF"), [&] {
        MyTextEditWindow* log = logWindow();
        return log && log->text().contains(QStringLiteral("The lab notebook's pages were also saved as PDF: ") + pdf);
    });
    const QString pages = python(QStringLiteral("import sys, re\n"
                                                "data = open(sys.argv[1], 'rb').read()\n"
                                                "assert data.startswith(b'%PDF'), 'not a PDF'\n"
                                                "print(len(re.findall(rb'/Type\\s*/Page[^s]', data)))\n"),
                                 {pdf});
    check(pages.trimmed().toInt() >= 1, QStringLiteral("the PDF the Log names has its page: ") + pages);
    quit();
}

// Save As of a saved layout, another name typed, then a double-click on the layout's package in
// the panel's list: the panel asks whether to replace the package, as Save on its name does, and
// Yes saves the layout into it (the panel used to step into the package as into a folder).
JOURNEY(layout_names_a_double_click_on_a_package_in_save_as_replaces_it)
{
    const QString kept = folder() + QStringLiteral("/figure.layout");
    start();
    waitWindow(QStringLiteral("Log"));
    const QString title = layoutnames::newLayout();
    layoutnames::pasteText(title, QStringLiteral("Figure 1"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save")});
    answerSavePanel(kept);
    waitWindow(QStringLiteral("figure.layout"));
    waitFor(QStringLiteral("the layout saved"), [&] { return layoutnames::savedAt(QStringLiteral("figure.layout"), kept); });

    layoutnames::pasteText(QStringLiteral("figure.layout"), QStringLiteral("Figure 2"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save as...")});
    savePanelOffer();
    step(QStringLiteral("type another name, then double-click the package in the list"));
    post([] {
        if (QFileDialog* d = layoutnames::filePanel())
            if (auto* field = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
                field->setFocus(Qt::MouseFocusReason);
                field->selectAll();
                QTest::keyClicks(field, QStringLiteral("other figure"));
            }
    });
    // The folder list as the panel shows it (its list or its detail view).
    const auto shownList = []() -> QAbstractItemView* {
        QFileDialog* d = layoutnames::filePanel();
        for (const char* name : {"listView", "treeView"})
            if (auto* view = d ? d->findChild<QAbstractItemView*>(QLatin1String(name)) : nullptr; view && view->isVisible())
                return view;
        return nullptr;
    };
    const auto list = [shownList]() -> QWidget* {
        QAbstractItemView* view = shownList();
        return view ? view->viewport() : nullptr;
    };
    QPoint item;
    waitFor(QStringLiteral("the package listed in the panel"), [&item, kept, shownList] {
        QFileDialog* d = layoutnames::filePanel();
        QAbstractItemView* view = shownList();
        auto* model = view ? qobject_cast<QFileSystemModel*>(view->model()) : nullptr;
        auto* field = d ? d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
        // The folder read whole and sorted (the list sorts itself a moment after its entries
        // come, folders first, by name), the package's row under the point.
        const QStringList entries = QDir(QFileInfo(kept).path())
                                        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot,
                                                   QDir::DirsFirst | QDir::Name | QDir::IgnoreCase);
        if (!model || !field || field->text() != QStringLiteral("other figure") ||
            model->rowCount(view->rootIndex()) != entries.size() ||
            model->index(kept).row() != entries.indexOf(QFileInfo(kept).fileName()))
            return false;
        const QRect r = view->visualRect(model->index(kept));
        item = r.center();
        return r.isValid() && !r.isEmpty() &&
               view->indexAt(item).data(QFileSystemModel::FilePathRole).toString() == kept;
    });
    doubleClickAt(list, item);
    const QString asked = answerAlert(QStringLiteral("Yes"));
    check(asked == QStringLiteral("figure.layout already exists.\nDo you want to replace it?"),
          QStringLiteral("the double-click asks before replacing the package: ") + asked);
    waitFor(QStringLiteral("the save panel gone"), [] { return layoutnames::filePanel() == nullptr; });
    waitFor(QStringLiteral("the layout saved into the package"),
            [&] { return layoutnames::savedAt(QStringLiteral("figure.layout"), kept); });
    check(!QFileInfo::exists(folder() + QStringLiteral("/other figure.layout")), QStringLiteral("nothing saved under the typed name"));
    check(onMain([] { return layoutViewIn(QStringLiteral("figure.layout"))->layout()->elements().size(); }) == 2,
          QStringLiteral("both texts on the page"));
    quit();
}

} // namespace qvj_journeysLayoutNames
