#include "sequence/core/view/RoiColorDialog.h"

#include "platform/gui/ControlActionNS.h"
#include "platform/gui/WindowControllerNS.h"
#include "sequence/core/view/ImageOptionWidgets.h"
#include "sequence/core/SeqImage.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/view/SeqImageRoiDialogs.h"
#include "platform/gui/WindowNS.h"
#include "ui/controlClassesNS.h"
#include "ui/dialogT.h"
#include "ui/formBuilding.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace {

constexpr const char* kRoiColNib = "DialogSeqImageRoiCol";
constexpr int kRoiColCount = 20;
constexpr int64_t kFirstWell = 6, kLastWellItem = 44, kMakeDefault = 45, kUseDefault = 46;
// The colour of a ROI beyond an image's colour list.
constexpr RGBColor kBeyondListColor{61440, 0, 0};

WindowNS* buildRoiColDialog(WindowControllerNS* owner)
{
    WindowNS* w = optionDialogWindow("ROI color", QSizeF(360, 260));
    auto* layout = new QVBoxLayout(w->contentView());
    auto* grid = new QGridLayout;
    for (int k = 0; k < kRoiColCount; ++k) {
        auto* cell = new QHBoxLayout;
        cell->addWidget(new QLabel(QString::number(k + 1)));
        cell->addWidget(tagged(new ColorWellNS, kFirstWell + 2 * k));
        grid->addLayout(cell, k % 5, k / 5);
    }
    layout->addLayout(grid);
    auto* row = new QHBoxLayout;
    row->addWidget(optionButton("set as default", kMakeDefault, owner));
    row->addWidget(optionButton("default", kUseDefault, owner));
    row->addStretch(1);
    layout->addLayout(row);
    addOkCancel(w, layout, owner);
    return w;
}

void registerRoiColNib()
{
    static const bool done = [] {
        nibNS::registerNib(QString::fromLatin1(kRoiColNib), buildRoiColDialog);
        return true;
    }();
    (void)done;
}

void showWells(dialogT& d, const std::vector<RGBColor>& working)
{
    for (int k = 0; k < kRoiColCount; ++k)
        if (auto* well = qobject_cast<ColorWellNS*>(d.viewWithTag(kFirstWell + 2 * k))) {
            const RGBColor c = size_t(k) < working.size() ? working[size_t(k)] : kBeyondListColor;
            well->setColor(QColor::fromRgbF(c.red / 65535.0f, c.green / 65535.0f, c.blue / 65535.0f, 1.0f));
        }
}

}  // namespace

statusT roiColorDialogWith(SeqImage* seq, const ImageDialogPass& pass, WindowNS* imageWindow)
{
    if (!seq)
        return kErrGeneral;
    registerRoiColNib();
    dialogT d(kRoiColNib);
    if (!d.isOpen())
        return kErrGeneral;
    std::vector<RGBColor> working = seq->roiColors;
    // It hangs from the image's window, as the image's other option sheets do.
    if (imageWindow)
        d.window()->beginSheetOn(imageWindow);
    else
        d.show();
    for (;;) {
        showWells(d, working);
        const int64_t item = pass(d);
        if (item == kUseDefault) {
            const std::vector<RGBColor>& table = globalRoiColorTable();
            working.assign(kRoiColCount, kBeyondListColor);
            std::copy_n(table.begin(), std::min<size_t>(table.size(), kRoiColCount), working.begin());
        } else if (item == kMakeDefault) {
            std::vector<RGBColor>& table = globalRoiColorTable();
            const size_t n = std::min({working.size(), size_t(kRoiColCount), table.size()});
            std::copy_n(working.begin(), n, table.begin());
        } else if (item >= 5 && item <= kLastWellItem) {
            const size_t k = size_t((item - kFirstWell) / 2);   // toward zero: items 5 to 7 are colour 0
            const RGBColor current = k < working.size() ? working[k] : kBeyondListColor;
            RGBColor chosen = current;
            if (roiColourPicker() && roiColourPicker()(current, &chosen)) {
                if (k >= working.size())
                    working.resize(k + 1, kBeyondListColor);
                working[k] = chosen;
            }
        } else if (item == 1) {
            seq->roiColors = working;
            seq->sendToChildWindows(SeqImage::kFrameDataChangedCommand);
            seq->markViewForRedraw();
            // The file plot, which is no child window, draws its curves in the ROI colours too.
            if (SeqImagePlotEntry* file = seq->filePlot(); file && file->isOpen() && file->isVisible())
                file->command(SeqImage::kFrameDataChangedCommand, 0, 0);
            // A file-backed sequence's reference window shows the same ROIs.
            if (auto* offline = dynamic_cast<SeqImageOffline*>(seq))
                if (SeqImageOffline::RefImage* ref = offline->referenceImageIfMade())
                    ref->markViewForRedraw();
            return 0;
        } else if (item == 2 || item <= 0) {
            return kErrCancel;
        }
    }
}

statusT runRoiColorDialog(SeqImage* seq, WindowNS* imageWindow)
{
    return roiColorDialogWith(seq, [](dialogT& d) { return d.runModalLoop(false); }, imageWindow);
}
