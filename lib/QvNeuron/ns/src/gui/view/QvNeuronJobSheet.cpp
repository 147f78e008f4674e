#include "lib/QvNeuron/ns/src/gui/view/QvNeuronJobSheet.h"

#include <QFileDialog>
#include <QStringList>
#include <QWidget>

#include <cstring>

namespace {

QWidget* widgetOf(GuiWindow window)
{
    QObject* o = static_cast<QObject*>(window);
    while (o && !o->isWidgetType())
        o = o->parent();
    return qobject_cast<QWidget*>(o);
}

}   // namespace

int guiOpenFileDialog(GuiWindow window, const char* title, char* pathOut, uint64_t pathSize, const char* allowedTypes,
                      const char* startFolder)
{
    if (!pathOut || pathSize == 0)
        return 0;
    QWidget* parent = widgetOf(window);
    QFileDialog panel(parent, QString::fromUtf8(title ? title : ""));
    panel.setFileMode(QFileDialog::ExistingFile);
    panel.setAcceptMode(QFileDialog::AcceptOpen);
    if (parent)
        panel.setWindowModality(Qt::WindowModal);
    if (startFolder && *startFolder)
        panel.setDirectory(QString::fromUtf8(startFolder));
    if (allowedTypes && *allowedTypes) {
        QStringList patterns;
        for (const QString& t : QString::fromUtf8(allowedTypes).split(';', Qt::SkipEmptyParts))
            patterns << QStringLiteral("*.") + t.trimmed();
        panel.setNameFilter(patterns.join(' '));
    }
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return 0;
    const QByteArray path = panel.selectedFiles().first().toUtf8();
    if (uint64_t(path.size()) >= pathSize)
        return 0;   // a cut path would name another file
    std::memcpy(pathOut, path.constData(), size_t(path.size()));
    pathOut[path.size()] = '\0';
    return 1;
}
