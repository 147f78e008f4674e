#include "ui/exportSavePanel.h"

#include "core/openSources.h"
#include "core/qvStatus.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>

ExportSavePanel::ExportSavePanel(QWidget* parent, const QString& title, const QString& source, const QString& extension)
    : QFileDialog(parent, title)
{
    setAcceptMode(QFileDialog::AcceptSave);
    setOption(QFileDialog::DontUseNativeDialog, true);
    if (!extension.isEmpty()) {
        setNameFilter(QStringLiteral("%1 (*.%2)").arg(extension.toUpper(), extension));
        setDefaultSuffix(extension);
    }
    if (!source.isEmpty()) {
        const QFileInfo offered(exportNameBeside(source, extension));
        setDirectory(offered.absolutePath());
        selectFile(offered.fileName());
    }
}

void ExportSavePanel::accept()
{
    const QStringList chosen = acceptMode() == QFileDialog::AcceptSave ? selectedFiles() : QStringList();
    for (const QString& path : chosen)
        if (!exportPanelAccepts(this, path, &refusal_))
            return;
    QFileDialog::accept();
}

QString exportSaveFileName(QWidget* parent, const QString& title, const QString& proposed, const QString& filter)
{
    ExportSavePanel panel(parent, title, QString(), QString());
    panel.setFileMode(QFileDialog::AnyFile);
    if (!filter.isEmpty())
        panel.setNameFilter(filter);
    const QFileInfo info(proposed);
    if (info.isDir()) {
        panel.setDirectory(proposed);
    } else if (proposed.contains(QLatin1Char('/'))) {
        panel.setDirectory(info.absolutePath());
        panel.selectFile(info.fileName());
    } else if (!proposed.isEmpty()) {
        panel.selectFile(proposed);
    }
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return QString();
    return panel.selectedFiles().constFirst();
}

bool exportPanelAccepts(QWidget* parent, const QString& path, QString* refusal)
{
    if (refuseOpenSource(path) == 0)
        return true;
    const QString text = currentErrorText();
    if (refusal)
        *refusal = text;
    auto* box = new QMessageBox(QMessageBox::Warning, QObject::tr("The file cannot be replaced"), text, QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("exportSourceRefusal"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    // Answered, the panel takes the keys again for the other name.
    if (parent) {
        QPointer<QWidget> panel(parent);
        QObject::connect(box, &QMessageBox::finished, parent, [panel] {
            if (panel) {
                panel->activateWindow();
                panel->raise();
            }
        });
    }
    box->open();
    return false;
}
