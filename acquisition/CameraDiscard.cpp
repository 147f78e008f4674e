// What the discard question of an image needs of the camera images: their unsaved frame or run,
// their windows' titles, and records for their windows routed as the windows route them.

#include "acquisition/BioImageDialog.h"
#include "ui/messageT.h"
#include "core/qvStatus.h"

QString BioImageDialog::partTitle(Part part) const
{
    const QString camera = panelIndex() == 0 ? QStringLiteral("CCD") : QStringLiteral("CCD 2");
    switch (part) {
    case Part::FullImage:
        return camera + QStringLiteral(" full frame");
    case Part::Sequence:
        return camera + QStringLiteral(" sequence");
    case Part::Panel:
        break;
    }
    return camera;
}

bool BioImageDialog::FullImageT::holdsUnsavedChanges()
{
    // What its window's Save As validation enables: a frame held that was not saved yet.
    return doFullCommand(30007) == kNoErr;
}

QString BioImageDialog::FullImageT::shownWindowTitle() const
{
    return panel ? panel->partTitle(Part::FullImage) : QString();
}

statusT BioImageDialog::FullImageT::commandToWindow(int64_t code)
{
    messageT m;
    m.code = code;
    const int64_t st = doCommand(m);
    const CommandHost& host = commandHost();
    if (st != kErrNotSupported || !panel || !host.fullWindowCommand)
        return st;
    return host.fullWindowCommand(*panel, m);
}

bool BioImageDialog::SeqImageT::holdsUnsavedChanges()
{
    return dataLoaded && hasUnsavedRun && !skipConfirmSave;
}

QString BioImageDialog::SeqImageT::shownWindowTitle() const
{
    return panel ? panel->partTitle(Part::Sequence) : QString();
}

statusT BioImageDialog::SeqImageT::commandToWindow(int64_t code)
{
    messageT m;
    m.code = code;
    return routeWindowRecord(m);
}

int64_t BioImageDialog::SeqImageT::routeWindowRecord(messageT& m)
{
    const FullImageT::CommandHost& host = FullImageT::commandHost();
    if (host.seqWindowCommand && panel) {
        const int64_t st = host.seqWindowCommand(*panel, m);
        if (st != kErrNotSupported)
            return st;
    }
    return BioImageOnline::doCommand(m);
}
