#include "image/formats/view/FluoviewChannelsPanel.h"

#include "image/formats/BioImageTiff.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>

void installFluoviewChannelsPanel()
{
    OlympusFluoviewTiff::extraChannelChooser() = [](const QUrl& file, std::vector<QUrl>* chosen) -> statusT {
        // Without the Option key the channels kept for the image are opened again.
        if (!(QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier))
            return kErrNotHandled;
        QFileDialog panel(nullptr, QObject::tr("Select files for additional channels."),
                          QFileInfo(file.toLocalFile()).absolutePath());
        panel.setOption(QFileDialog::DontUseNativeDialog, true);
        panel.setFileMode(QFileDialog::ExistingFiles);
        panel.setLabelText(QFileDialog::Accept, QObject::tr("Select"));
        chosen->clear();
        // Cancel opens the file with its own channels only, not with the kept ones.
        if (panel.exec() == QDialog::Accepted) {
            const QList<QUrl> urls = panel.selectedUrls();
            chosen->assign(urls.begin(), urls.end());
        }
        return kNoErr;
    };
}
