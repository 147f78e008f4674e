#include "image/formats/view/FluoviewChannelsPanel.h"

#include "image/formats/BioImageTiff.h"

#include "ui/chooseFilesPanel.h"

#include <QFileInfo>
#include <QGuiApplication>

void installFluoviewChannelsPanel()
{
    OlympusFluoviewTiff::extraChannelChooser() = [](const QUrl& file, std::vector<QUrl>* chosen) -> statusT {
        // Without the Option key the channels kept for the image are opened again.
        if (!(QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier))
            return kErrNotHandled;
        FileChooser chooser;
        std::vector<fileT> files;
        const statusT st = chooseFilesPanel(chooser, &files, QUrl::fromLocalFile(QFileInfo(file.toLocalFile()).absolutePath()),
                                            {}, QObject::tr("Select files for additional channels."), QString(),
                                            QObject::tr("Select"), true, false);
        chosen->clear();
        // Cancel opens the file with its own channels only, not with the kept ones.
        if (st == 0)
            for (fileT& f : files) {
                f.setupURL();
                chosen->push_back(f.url);
            }
        return kNoErr;
    };
}
