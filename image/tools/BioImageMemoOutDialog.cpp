#include "image/tools/BioImageMemoOutDialog.h"

#include "image/core/BioImage.h"
#include "platform/gui/ControlActionNS.h"
#include "ui/QVControl.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/dialogT.h"
#include "image/core/memoOut.h"
#include "ui/formBuilding.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <iterator>

namespace {

constexpr const char* kMemoOutNib = "DialogBioImageMemoOutOption";

// Check boxes and the flag of the record each one shows.
struct Switch {
    int64_t tag;
    uint8_t MemoOutOption::*flag;
    const char* title;
};
constexpr Switch kSwitches[] = {
    {5, &MemoOutOption::dataId, "data ID"},
    {6, &MemoOutOption::recordingTime, "recording time"},
    {7, &MemoOutOption::frame, "frame, channels and ratio"},
    {8, &MemoOutOption::exposure, "exposure and interval"},
    {9, &MemoOutOption::pixelType, "pixel type"},
    {10, &MemoOutOption::background, "background"},
    {11, &MemoOutOption::sequenceInfo, "sequence information"},
    {12, &MemoOutOption::fullPixel, "full pixel size"},
    {13, &MemoOutOption::binning, "binning"},
    {14, &MemoOutOption::subregions, "sub-regions"},
    {15, &MemoOutOption::displayRange, "display range"},
    {26, &MemoOutOption::roiNumbers, "ROI numbers"},
    {16, &MemoOutOption::roiRects, "ROI rectangles"},
    {17, &MemoOutOption::roiMeanF1, "ROI mean of F1"},
    {27, &MemoOutOption::roiMeanF2, "ROI mean of F2"},
    {18, &MemoOutOption::comment, "comment"},
    {19, &MemoOutOption::acquisition, "acquisition settings"},
    {29, &MemoOutOption::acquisitionVariant, "long acquisition settings"},
    {20, &MemoOutOption::linkedAd, "linked A/D data"},
    {28, &MemoOutOption::adComment, "A/D comment"},
};

// The separator radio buttons, in the order of their delimiter codes 0 to 3.
struct Radio {
    int64_t tag;
    const char* title;
};
constexpr Radio kRadios[] = {{23, "comma"}, {24, "space"}, {21, "tab"}, {4, "new line"}};

WindowNS* buildMemoOutOption(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(QPointF(240, 300), QSizeF(420, 420)), WindowNS::Titled);
    w->setShowsMenuBar(false);
    w->setTitle(QStringLiteral("Image note format"));
    auto* layout = new QVBoxLayout(w->contentView());
    auto* grid = new QGridLayout;
    const int rows = (int(std::size(kSwitches)) + 1) / 2;
    for (int i = 0; i < int(std::size(kSwitches)); ++i) {
        const Switch& s = kSwitches[i];
        auto* box = tagged(new QCheckBox(QString::fromLatin1(s.title)), s.tag);
        setControlActionNS(box, "action:", owner);
        grid->addWidget(box, i % rows, i / rows);
    }
    layout->addLayout(grid);
    // The radio buttons are set by the dialog's loop, which may also leave them all off (a
    // separator code without a button), so they do not exclude each other by themselves.
    auto* radios = new QHBoxLayout;
    radios->addWidget(new QLabel(QStringLiteral("Separator:")));
    for (const Radio& r : kRadios) {
        auto* b = tagged(new QRadioButton(QString::fromLatin1(r.title)), r.tag);
        b->setAutoExclusive(false);
        setControlActionNS(b, "action:", owner);
        radios->addWidget(b);
    }
    radios->addStretch(1);
    layout->addLayout(radios);
    addOkCancel(w, layout, owner);
    return w;
}

} // namespace

statusT memoOutDialogWith(const std::function<int64_t(dialogT&)>& pass)
{
    static bool registered = false;
    if (!registered) {
        registered = true;
        nibNS::registerNib(QString::fromLatin1(kMemoOutNib), buildMemoOutOption);
    }
    dialogT dlg(kMemoOutNib);
    if (!dlg.isOpen())
        return 256;
    MemoOutOption& record = globalMemoOutOption();
    int32_t delimiter = record.delimiter;
    for (const Switch& s : kSwitches)
        dlg.turnControl(s.tag, record.*s.flag != 0, true);
    for (;;) {
        for (int32_t code = 0; code < int32_t(std::size(kRadios)); ++code)
            dlg.turnControl(kRadios[code].tag, delimiter == code, true);
        // The acquisition variant only means something with the acquisition settings shown.
        dlg.hiliteControl(29, dlg.isControlOn(19));
        const int64_t item = pass(dlg);
        switch (item) {
        case 1: {
            if (WindowNS* win = dlg.window())
                win->makeFirstResponder(win);
            record.delimiter = delimiter;
            for (const Switch& s : kSwitches)
                record.*s.flag = dlg.isControlOn(s.tag) ? 1 : 0;
            return 0;
        }
        case 2:
            return 257;
        case 23: delimiter = 0; break;
        case 24: delimiter = 1; break;
        case 21: delimiter = 2; break;
        case 4: delimiter = 3; break;
        // The two acquisition boxes turn each other off.
        case 19: dlg.turnControl(29, false, true); break;
        case 29: dlg.turnControl(19, false, true); break;
        default: break;
        }
    }
}

void BioImage::memoOutDialog()
{
    memoOutDialogWith([](dialogT& d) { return d.runModalLoop(false); });
}
