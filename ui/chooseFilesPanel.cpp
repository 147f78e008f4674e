#include "ui/chooseFilesPanel.h"

#include <QDialog>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>

statusT chooseFilesPanel(FileChooser& chooser, std::vector<fileT>* list, const QUrl& startFolder,
                         const QStringList& types, const QString& title, const QString& message,
                         const QString& prompt, bool canChooseFiles, bool canChooseFolders)
{
    QFileDialog panel;
    panel.setOption(QFileDialog::DontUseNativeDialog, true);
    panel.setSizeGripEnabled(true);
    if (canChooseFolders && !canChooseFiles) {
        panel.setFileMode(QFileDialog::Directory);
        panel.setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        panel.setFileMode(list ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    }
    if (!title.isEmpty())
        panel.setWindowTitle(title);
    if (!prompt.isEmpty())
        panel.setLabelText(QFileDialog::Accept, prompt);
    if (startFolder.isLocalFile())
        panel.setDirectory(startFolder.toLocalFile());
    if (!types.isEmpty()) {
        QStringList patterns;
        for (const QString& t : types)
            patterns << QStringLiteral("*.") + t;
        panel.setNameFilter(patterns.join(QLatin1Char(' ')));
    }
    // The message above the list, the accessory view below it.
    QPointer<QWidget> accessory = chooser.accessoryView;
    QWidget* accessoryParent = accessory ? accessory->parentWidget() : nullptr;
    if (auto* grid = qobject_cast<QGridLayout*>(panel.layout())) {
        if (!message.isEmpty()) {
            auto* label = new QLabel(message);
            label->setWordWrap(true);
            grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
        }
        if (accessory)
            grid->addWidget(accessory, grid->rowCount(), 0, 1, grid->columnCount());
    }
    const int result = panel.exec();
    // The accessory is the caller's: it leaves with the panel's end, not with the panel.
    if (accessory && accessory->parentWidget() == &panel) {
        accessory->hide();
        accessory->setParent(accessoryParent);
    }
    const QList<QUrl> chosen = panel.selectedUrls();
    if (result != QDialog::Accepted || chosen.isEmpty())
        return kErrCancel;
    chooser.file = fileT(chosen.first());
    if (list)
        for (const QUrl& u : chosen)
            list->push_back(fileT(u));
    return 0;
}
