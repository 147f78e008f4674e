// The general file chooser: one item or several (only with a list), the first chosen becoming the
// chooser's file, the list in the panel's order, the accessory view shown and given back, and
// Cancel leaving chooser and list as they were.
#include "ui/chooseFilesPanel.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

namespace {

// Answers the panel once it shows: `look` sees it first; then the names typed into its name
// field and Open, or Cancel when `names` is empty. The panel lists its folder in the background:
// the answer is given again until the panel takes it. The caller keeps the polling timer: the
// panel's own event loop ends with the answer, so no later tick could free it.
[[nodiscard]] std::unique_ptr<QTimer> answerPanel(const QStringList& names,
                                                  const std::function<void(QFileDialog&)>& look)
{
    auto poll = std::make_unique<QTimer>();
    auto answered = std::make_shared<std::pair<bool, QPointer<QFileDialog>>>();
    QTimer* const timer = poll.get();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, names, look, answered] {
        // Answered once: the panel gone or hidden ends the polling (later panels are not ours).
        if (answered->first && (!answered->second || !answered->second->isVisible())) {
            timer->stop();
            return;
        }
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* panel = qobject_cast<QFileDialog*>(top);
            if (!panel || !panel->isVisible())
                continue;
            if (answered->second != panel) {
                *answered = {true, panel};
                look(*panel);
            }
            if (names.isEmpty()) {
                QMetaObject::invokeMethod(panel, "reject");
                return;
            }
            auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!name)
                return;
            QStringList quoted;
            for (const QString& n : names)
                quoted << (names.size() > 1 ? QLatin1Char('"') + n + QLatin1Char('"') : n);
            name->setText(quoted.join(QLatin1Char(' ')));
            QMetaObject::invokeMethod(panel, "accept");
            return;
        }
    });
    poll->start(30);
    return poll;
}

QString pathOf(fileT f)
{
    f.setupURL();
    return f.url.toLocalFile();
}

} // namespace

TEST(ChooseFilesPanel, SeveralOnlyWithAListTheFirstBecomingTheChoosersFile)
{
    QTemporaryDir dir;
    for (const char* n : {"a.dts", "b.dts", "c.tif"}) {
        QFile f(dir.filePath(QString::fromLatin1(n)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QWidget owner;
    auto* accessory = new QLabel(QStringLiteral("extra"), &owner);
    FileChooser chooser;
    chooser.accessoryView = accessory;
    std::vector<fileT> list;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    QString title, prompt;
    bool accessoryShown = false, messageShown = false;
    const auto several = answerPanel({QStringLiteral("b.dts"), QStringLiteral("a.dts")}, [&](QFileDialog& p) {
        mode = p.fileMode();
        title = p.windowTitle();
        prompt = p.labelText(QFileDialog::Accept);
        accessoryShown = accessory->parentWidget() == &p && accessory->isVisibleTo(&p);
        for (QLabel* l : p.findChildren<QLabel*>())
            messageShown = messageShown || l->text() == QStringLiteral("Pick the segments.");
    });
    ASSERT_EQ(chooseFilesPanel(chooser, &list, QUrl::fromLocalFile(dir.path()), {QStringLiteral("dts")},
                               QStringLiteral("Segments"), QStringLiteral("Pick the segments."),
                               QStringLiteral("Choose"), true, false),
              0);
    EXPECT_EQ(mode, QFileDialog::ExistingFiles);
    EXPECT_EQ(title, QStringLiteral("Segments"));
    EXPECT_EQ(prompt, QStringLiteral("Choose"));
    EXPECT_TRUE(accessoryShown);
    EXPECT_TRUE(messageShown);
    EXPECT_EQ(accessory->parentWidget(), &owner) << "the accessory goes back to its owner";
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(pathOf(list[0]), dir.filePath(QStringLiteral("b.dts")));
    EXPECT_EQ(pathOf(list[1]), dir.filePath(QStringLiteral("a.dts")));
    EXPECT_EQ(pathOf(chooser.file), dir.filePath(QStringLiteral("b.dts")));

    // Without a list one file only.
    FileChooser single;
    const auto one = answerPanel({QStringLiteral("c.tif")}, [&](QFileDialog& p) { mode = p.fileMode(); });
    ASSERT_EQ(chooseFilesPanel(single, nullptr, QUrl::fromLocalFile(dir.path()), {}, QString(), QString(), QString(),
                               true, false),
              0);
    EXPECT_EQ(mode, QFileDialog::ExistingFile);
    EXPECT_EQ(pathOf(single.file), dir.filePath(QStringLiteral("c.tif")));

    // Folders only.
    const auto folders = answerPanel({}, [&](QFileDialog& p) { mode = p.fileMode(); });
    FileChooser folder;
    EXPECT_EQ(chooseFilesPanel(folder, nullptr, QUrl(), {}, QString(), QString(), QString(), false, true), 257);
    EXPECT_EQ(mode, QFileDialog::Directory);
}

TEST(ChooseFilesPanel, CancelLeavesTheChooserAndTheList)
{
    QTemporaryDir dir;
    FileChooser chooser;
    chooser.file = fileT(QUrl::fromLocalFile(dir.filePath(QStringLiteral("kept.dts"))));
    std::vector<fileT> list(1, fileT(QUrl::fromLocalFile(dir.filePath(QStringLiteral("earlier.dts")))));
    const auto cancel = answerPanel({}, [](QFileDialog&) {});
    EXPECT_EQ(chooseFilesPanel(chooser, &list, QUrl::fromLocalFile(dir.path()), {}, QString(), QString(), QString(),
                               true, false),
              257);
    EXPECT_EQ(pathOf(chooser.file), dir.filePath(QStringLiteral("kept.dts")));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(pathOf(list[0]), dir.filePath(QStringLiteral("earlier.dts")));
}
