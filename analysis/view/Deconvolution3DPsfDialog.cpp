#include "analysis/view/Deconvolution3DPsfDialog.h"

#include "analysis/Deconvolution3DPsf.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/dialogT.h"
#include "ui/formBuilding.h"
#include "ui/windowT.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr const char* kPsfNib = "DialogDeconvolution3D";

enum PsfTag : int64_t {
    kPsfFirst = 4,
    kPsfCount = 6,
    kPsfImage = 8,
    kPsfRange = 9,
    kPsfTitle = 10,
    kPsfK = 12,
};

WindowNS* buildPsfDialog(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(QPointF(200, 200), QSizeF(400, 240)), WindowNS::Titled);
    w->setShowsMenuBar(false);
    w->setTitle(QStringLiteral("Deconvolution 3D using a PSF image"));
    auto* layout = new QVBoxLayout(w->contentView());
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("PSF image"), taggedAction(new QComboBox, kPsfImage, owner));
    form->addRow(QString(), tagged(new QLabel, kPsfTitle));
    form->addRow(QStringLiteral("first slice"), tagged(new QLineEdit, kPsfFirst));
    form->addRow(tagged(new QLabel, kPsfRange));
    form->addRow(QStringLiteral("number of slices"), tagged(new QLineEdit, kPsfCount));
    form->addRow(QStringLiteral("K (regularization)"), tagged(new QLineEdit, kPsfK));
    layout->addLayout(form);
    addOkCancel(w, layout, owner);
    return w;
}

} // namespace

statusT deconvolution3DWithPsfWith(SeqImageOnDisk& image, const DeconvPsfCandidates& candidates,
                                   const std::function<int64_t(dialogT&)>& pass, SeqImageOnDisk** resultOut)
{
    if (image.isSparse())
        return 270;
    static bool registered = false;
    if (!registered) {
        registered = true;
        nibNS::registerNib(QString::fromLatin1(kPsfNib), buildPsfDialog);
    }
    DeconvPsfCandidates offered;
    for (const auto& c : candidates)
        if (c.second && c.second != &image && c.second->zCount >= 2)
            offered.push_back(c);
    if (offered.empty())
        return errorMessageText(QStringLiteral("No PSF image opened!"));
    const int64_t Z = std::max<int64_t>(image.zCount, 1);
    int32_t& remembered = deconvPsfSliceCount();
    if (remembered < 0) {
        int32_t p = 2;
        while (int64_t(p) * 2 <= Z)
            p *= 2;
        remembered = p;
    }
    SeqImageOnDisk* psf = nullptr;
    int64_t first = 0, count = 2;
    double K = deconvPsfRegularizationK();
    {
        dialogT dlg(kPsfNib);
        if (!dlg.isOpen())
            return kErrGeneral;
        auto* menu = qobject_cast<QComboBox*>(dlg.viewWithTag(kPsfImage));
        if (!menu)
            return kErrGeneral;
        for (const auto& c : offered)
            menu->addItem(c.first);
        menu->setCurrentIndex(0);
        dlg.setStringf(kPsfRange, "(1..%ld)", long(Z));
        dlg.setString(kPsfFirst, QStringLiteral("1"));
        dlg.setInt(kPsfCount, remembered);
        dlg.setStringf(kPsfK, "%f", K);
        dlg.show();
        int64_t item = 0;
        for (;;) {
            dlg.setString(kPsfTitle, menu->currentText());
            item = pass(dlg);
            if (item == 1 || item == 2)
                break;
        }
        if (item == 2)
            return kErrCancel;
        psf = offered[size_t(std::clamp(menu->currentIndex(), 0, int(offered.size()) - 1))].second;
        first = Z < 3 ? 0 : std::clamp<int64_t>(int64_t(dlg.getInt(kPsfFirst)) - 1, 0, Z - 2);
        const int64_t room = Z - first;
        count = room < 3 ? 2 : std::clamp<int64_t>(dlg.getInt(kPsfCount), 2, room);
        remembered = int32_t(count);
        K = dlg.getDouble(kPsfK);
        deconvPsfRegularizationK() = K;
    }
    // Fewer slices than asked for are not in the image: the block is cut to what it holds.
    count = std::min(count, Z - first);
    if (count < 1)
        return errorMessageText(QStringLiteral("The image has too few z slices."));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const statusT st = deconvolution3DWithPsfRun(image, *psf, first, count, K, resultOut);
    QApplication::restoreOverrideCursor();
    return st;
}

statusT deconvolution3DWithPsf(SeqImageOnDisk& image, const DeconvPsfCandidates& candidates)
{
    return deconvolution3DWithPsfWith(image, candidates, [](dialogT& d) { return d.runModalLoop(false); });
}
