// The save panel of package documents (folders kept as one document): with an existing package
// named in its name field the panel's button says "Save", not Qt's "Open" for a folder, and Save
// asks before the package is replaced instead of stepping into the folder; plain folders and
// files keep Qt's own behaviour.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "platform/gui/PackageSavePanelNS.h"

namespace {

QAbstractButton* acceptButton(QFileDialog& panel)
{
    auto* box = panel.findChild<QDialogButtonBox*>();
    for (QAbstractButton* b : box ? box->buttons() : QList<QAbstractButton*>())
        if (box->buttonRole(b) == QDialogButtonBox::AcceptRole)
            return b;
    return nullptr;
}

QString shownLabel(QFileDialog& panel)
{
    QAbstractButton* b = acceptButton(panel);
    return b ? QString(b->text()).remove(QLatin1Char('&')) : QString();
}

// A folder with a layout package, a notebook package, a plain folder and a file.
struct Folder {
    QTemporaryDir dir;
    Folder()
    {
        for (const char* package : {"figure.layout", "notes.DIZIREZ", "plain.d"})
            QDir(dir.path()).mkpath(QString::fromLatin1(package));
        QFile parameters(dir.filePath(QStringLiteral("figure.layout/parameters")));
        if (parameters.open(QIODevice::WriteOnly))
            parameters.write("kept");
    }
};

// The panel shown in the folder, the name typed into its name field as a user types it.
struct Panel {
    PackageSavePanelNS panel;
    QLineEdit* name = nullptr;
    bool activeWindow = false;
    explicit Panel(const QString& folder) : panel(nullptr, QStringLiteral("Save"), {QStringLiteral("layout"), QStringLiteral("dizirez")})
    {
        panel.setDirectory(folder);
        panel.setDefaultSuffix(QStringLiteral("layout"));
        panel.show();
        // The panel keeps its folder list's selection on the name typed only while the name
        // field has the keyboard, as it has when a user types.
        panel.activateWindow();
        activeWindow = QTest::qWaitForWindowActive(&panel);
        name = panel.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    }
    void type(const QString& text)
    {
        name->setFocus(Qt::MouseFocusReason);
        name->selectAll();
        QTest::keyClicks(name, text);
    }
};

// Answers the next question box with `button` once it shows; the text it showed goes to *text.
void answerQuestion(QMessageBox::StandardButton button, QString* text)
{
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, button, text] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                *text = box->text();
                if (QAbstractButton* b = box->button(button))
                    b->click();
                poll->deleteLater();
                return;
            }
    });
    poll->start(10);
}

} // namespace

// The button says "Save" for an existing package, whatever its suffix's case; a plain folder still
// says "Open", and a new name "Save". (Qt's panel labelled it "Open" for a package too.)
TEST(PackageSavePanel, theButtonSaysSaveForAPackage)
{
    Folder f;
    ASSERT_TRUE(f.dir.isValid());
    Panel p(f.dir.path());
    ASSERT_NE(p.name, nullptr);
    ASSERT_TRUE(p.activeWindow);
    ASSERT_NE(acceptButton(p.panel), nullptr);
    const struct Case {
        const char* typed;
        const char* label;
        bool package;
    } cases[] = {{"figure.layout", "Save", true}, {"notes.DIZIREZ", "Save", true}, {"plain.d", "Open", false},
                 {"new figure.layout", "Save", false}, {"figure", "Save", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        p.type(QString::fromLatin1(c.typed));
        EXPECT_TRUE(QTest::qWaitFor([&] { return shownLabel(p.panel) == QString::fromLatin1(c.label); }, 5000))
            << shownLabel(p.panel).toStdString();
        // And it stays so once the panel's own updates have run.
        QTest::qWait(50);
        EXPECT_EQ(shownLabel(p.panel), QString::fromLatin1(c.label));
        EXPECT_TRUE(acceptButton(p.panel)->isEnabled());
        EXPECT_EQ(!p.panel.namedPackage().isEmpty(), c.package) << p.panel.namedPackage().toStdString();
    }
}

// Save As of a package document opens the panel on the package's own name: "Save" from the start.
TEST(PackageSavePanel, aPanelOpenedOnAPackageSaysSave)
{
    Folder f;
    ASSERT_TRUE(f.dir.isValid());
    PackageSavePanelNS panel(nullptr, QStringLiteral("Save"), {QStringLiteral("layout")});
    panel.setDirectory(f.dir.path());
    panel.selectFile(QStringLiteral("figure.layout"));
    panel.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownLabel(panel) == QStringLiteral("Save"); }, 5000));
    QTest::qWait(50);
    EXPECT_EQ(shownLabel(panel), QStringLiteral("Save"));
}

// Save on an existing package asks whether to replace it: No keeps the panel up in its folder
// with nothing chosen, Yes chooses the package (the panel does not step into it) and keeps what
// the package holds for the save to replace.
TEST(PackageSavePanel, saveAsksBeforeReplacingAPackage)
{
    Folder f;
    ASSERT_TRUE(f.dir.isValid());
    const QString package = QDir(f.dir.path()).absoluteFilePath(QStringLiteral("figure.layout"));
    {
        Panel p(f.dir.path());
        p.type(QStringLiteral("figure.layout"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return shownLabel(p.panel) == QStringLiteral("Save"); }, 5000));
        QString asked;
        answerQuestion(QMessageBox::No, &asked);
        acceptButton(p.panel)->click();
        EXPECT_EQ(asked, QStringLiteral("figure.layout already exists.\nDo you want to replace it?"));
        EXPECT_TRUE(p.panel.isVisible());
        EXPECT_EQ(p.panel.result(), int(QDialog::Rejected));
        EXPECT_TRUE(p.panel.chosenPackage().isEmpty());
        EXPECT_EQ(QDir(p.panel.directory()).absolutePath(), QDir(f.dir.path()).absolutePath());

        asked.clear();
        answerQuestion(QMessageBox::Yes, &asked);
        QTest::keyClick(p.name, Qt::Key_Return);
        EXPECT_FALSE(asked.isEmpty());
        EXPECT_FALSE(p.panel.isVisible());
        EXPECT_EQ(p.panel.result(), int(QDialog::Accepted));
        EXPECT_EQ(p.panel.chosenPackage(), QUrl::fromLocalFile(package));
    }
    EXPECT_TRUE(QFile::exists(package + QStringLiteral("/parameters")));
}

// A new name is the panel's own answer, with no question; a name without its suffix that names a
// package asks about the package.
TEST(PackageSavePanel, aNewNameIsSavedWithoutAQuestion)
{
    Folder f;
    ASSERT_TRUE(f.dir.isValid());
    Panel p(f.dir.path());
    p.type(QStringLiteral("other"));
    QPointer<QMessageBox> seen;
    QTest::keyClick(p.name, Qt::Key_Return);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            seen = box;
    EXPECT_TRUE(seen.isNull());
    EXPECT_FALSE(p.panel.isVisible());
    EXPECT_TRUE(p.panel.chosenPackage().isEmpty());
    ASSERT_EQ(p.panel.selectedFiles().size(), 1);
    EXPECT_EQ(p.panel.selectedFiles().front(), QDir(f.dir.path()).absoluteFilePath(QStringLiteral("other.layout")));

    Panel again(f.dir.path());
    again.type(QStringLiteral("figure"));
    QString asked;
    answerQuestion(QMessageBox::Yes, &asked);
    QTest::keyClick(again.name, Qt::Key_Return);
    EXPECT_EQ(asked, QStringLiteral("figure.layout already exists.\nDo you want to replace it?"));
    EXPECT_EQ(again.panel.chosenPackage(), QUrl::fromLocalFile(QDir(f.dir.path()).absoluteFilePath(QStringLiteral("figure.layout"))));
}

namespace {

// The folder list's item for `name` once the panel has listed it (its rectangle in the list's
// viewport), or an empty rectangle.
QRect listedItem(QFileDialog& panel, const QString& name, QAbstractItemView** viewOut)
{
    // The list the panel shows (its list or its detail view, by the panel's view mode).
    QAbstractItemView* view = nullptr;
    for (const char* name : {"listView", "treeView"})
        if (auto* v = panel.findChild<QAbstractItemView*>(QLatin1String(name)); v && v->isVisible())
            view = v;
    *viewOut = view;
    auto* model = view ? qobject_cast<QFileSystemModel*>(view->model()) : nullptr;
    if (!model)
        return QRect();
    QRect r;
    (void)QTest::qWaitFor([&] {
        r = view->visualRect(model->index(QDir(panel.directory()).absoluteFilePath(name)));
        return r.isValid() && !r.isEmpty();
    }, 10000);
    return r;
}

// A user's double-click: a click, then the second press that the window reports as a double
// click (the list takes a double click only on the item it was pressed on).
void doubleClick(QAbstractItemView* view, QPoint at)
{
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
}

} // namespace

// A double-click on a package in the list chooses it, as its name and Save do: the replace
// question, No leaving the panel up in its folder, Yes choosing the package. A plain folder is
// still stepped into. (Qt's panel stepped into the package as into a folder.)
TEST(PackageSavePanel, aDoubleClickOnAPackageChoosesItAndOnAFolderStepsIn)
{
    Folder f;
    ASSERT_TRUE(f.dir.isValid());
    const QString folder = QDir(f.dir.path()).absolutePath();
    const QString package = QDir(folder).absoluteFilePath(QStringLiteral("figure.layout"));
    {
        Panel p(folder);
        QAbstractItemView* view = nullptr;
        const QRect item = listedItem(p.panel, QStringLiteral("figure.layout"), &view);
        ASSERT_NE(view, nullptr);
        ASSERT_FALSE(item.isEmpty());
        QString asked;
        answerQuestion(QMessageBox::No, &asked);
        doubleClick(view, item.center());
        EXPECT_EQ(asked, QStringLiteral("figure.layout already exists.\nDo you want to replace it?"));
        EXPECT_TRUE(p.panel.isVisible());
        EXPECT_TRUE(p.panel.chosenPackage().isEmpty());
        EXPECT_EQ(QDir(p.panel.directory()).absolutePath(), folder);

        asked.clear();
        answerQuestion(QMessageBox::Yes, &asked);
        doubleClick(view, item.center());
        EXPECT_FALSE(asked.isEmpty());
        EXPECT_FALSE(p.panel.isVisible());
        EXPECT_EQ(p.panel.result(), int(QDialog::Accepted));
        EXPECT_EQ(p.panel.chosenPackage(), QUrl::fromLocalFile(package));
        EXPECT_EQ(QDir(p.panel.directory()).absolutePath(), folder);
    }
    EXPECT_TRUE(QFile::exists(package + QStringLiteral("/parameters")));
    {
        Panel p(folder);
        QAbstractItemView* view = nullptr;
        const QRect item = listedItem(p.panel, QStringLiteral("plain.d"), &view);
        ASSERT_FALSE(item.isEmpty());
        // A question here would be wrong: it is noted and answered No, by a poll that goes with
        // the panel.
        QString asked;
        auto* poll = new QTimer(&p.panel);
        QObject::connect(poll, &QTimer::timeout, poll, [&asked] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                    asked = box->text();
                    if (QAbstractButton* b = box->button(QMessageBox::No))
                        b->click();
                }
        });
        poll->start(10);
        doubleClick(view, item.center());
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return QDir(p.panel.directory()).absolutePath() == QDir(folder).absoluteFilePath(QStringLiteral("plain.d")); },
            10000))
            << p.panel.directory().absolutePath().toStdString();
        EXPECT_TRUE(p.panel.isVisible());
        EXPECT_TRUE(p.panel.chosenPackage().isEmpty());
        EXPECT_TRUE(asked.isEmpty()) << asked.toStdString();
    }
}

// Return on a package chosen in the list asks as Save does; on a plain folder it steps in.
TEST(PackageSavePanel, returnInTheListOnAPackageChoosesIt)
{
    Folder f;
    ASSERT_TRUE(f.dir.isValid());
    const QString folder = QDir(f.dir.path()).absolutePath();
    Panel p(folder);
    QAbstractItemView* view = nullptr;
    ASSERT_FALSE(listedItem(p.panel, QStringLiteral("plain.d"), &view).isEmpty());
    auto* model = qobject_cast<QFileSystemModel*>(view->model());
    ASSERT_NE(model, nullptr);
    view->setFocus(Qt::MouseFocusReason);
    view->setCurrentIndex(model->index(QDir(folder).absoluteFilePath(QStringLiteral("notes.DIZIREZ"))));
    QString asked;
    answerQuestion(QMessageBox::Yes, &asked);
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(asked, QStringLiteral("notes.DIZIREZ already exists.\nDo you want to replace it?"));
    EXPECT_FALSE(p.panel.isVisible());
    EXPECT_EQ(p.panel.chosenPackage(), QUrl::fromLocalFile(QDir(folder).absoluteFilePath(QStringLiteral("notes.DIZIREZ"))));

    Panel again(folder);
    ASSERT_FALSE(listedItem(again.panel, QStringLiteral("plain.d"), &view).isEmpty());
    model = qobject_cast<QFileSystemModel*>(view->model());
    view->setFocus(Qt::MouseFocusReason);
    view->setCurrentIndex(model->index(QDir(folder).absoluteFilePath(QStringLiteral("plain.d"))));
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return QDir(again.panel.directory()).absolutePath() == QDir(folder).absoluteFilePath(QStringLiteral("plain.d")); },
        10000));
    EXPECT_TRUE(again.panel.isVisible());
    EXPECT_TRUE(again.panel.chosenPackage().isEmpty());
}
