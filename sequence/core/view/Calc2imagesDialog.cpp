#include "sequence/core/view/Calc2imagesDialog.h"

#include "image/core/BioImage.h"
#include "sequence/core/Calc2images.h"
#include "platform/gui/ControlActionNS.h"
#include "image/tools/DialogBioImageCalc2images.h"
#include "ui/QVControl.h"
#include "sequence/core/SeqImageOffline.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/dialogT.h"
#include "ui/formBuilding.h"
#include "image/tools/imageWindowObject.h"
#include "core/quickSort.h"
#include "ui/windowT.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr const char* kCalcNib = "DialogBioImageCalc2images";

enum CalcTag : int64_t {
    kCalcOperator = 6,
    kCalcImageB = 9,
    kCalcOffsetX = 12,
    kCalcOffsetY = 13,
    kCalcFactorA = 15,
    kCalcFactorB = 17,
    kCalcTitleA = 18,
    kCalcMode = 19,
    kCalcFormula = 21,
    kCalcFormulaMark = 22,
    kCalcCheck = 23,
    kCalcAllFrames = 24,
};

constexpr const char* kCalcOperatorTitles[] = {"A + B", "A − B", "A × B", "A / B", "(A + B) / 2", "larger", "smaller"};

WindowNS* buildCalcDialog(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(QPointF(220, 300), QSizeF(380, 330)), WindowNS::Titled);
    w->setShowsMenuBar(false);
    w->setTitle(QStringLiteral("Math between two images"));
    auto* layout = new QVBoxLayout(w->contentView());
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("image A"), tagged(new QLabel, kCalcTitleA));
    auto* imageB = tagged(new QComboBox, kCalcImageB);
    setControlActionNS(imageB, "action:", owner);
    form->addRow(QStringLiteral("image B"), imageB);
    layout->addLayout(form);

    auto* mode = tagged(new MatrixNS, kCalcMode);
    mode->addCell(QStringLiteral("operator"), 0, 0, 1);
    mode->addCell(QStringLiteral("formula"), 1, 0, 2);
    setControlActionNS(mode, "action:", owner);
    layout->addWidget(mode);

    auto* op = tagged(new QComboBox, kCalcOperator);
    for (const char* t : kCalcOperatorTitles)
        op->addItem(QString::fromUtf8(t));
    setControlActionNS(op, "action:", owner);
    auto* numbers = new QFormLayout;
    numbers->addRow(QStringLiteral("operator"), op);
    auto field = [&](int64_t tag) {
        auto* f = tagged(new QLineEdit, tag);
        setControlActionNS(f, "action:", owner);
        return f;
    };
    numbers->addRow(QStringLiteral("factor A"), field(kCalcFactorA));
    numbers->addRow(QStringLiteral("factor B"), field(kCalcFactorB));
    auto* offset = new QHBoxLayout;
    offset->addWidget(field(kCalcOffsetX));
    offset->addWidget(field(kCalcOffsetY));
    numbers->addRow(QStringLiteral("offset of B (dx, dy)"), offset);
    layout->addLayout(numbers);

    auto* formulaRow = new QHBoxLayout;
    formulaRow->addWidget(new QLabel(QStringLiteral("f(p, q) =")));
    formulaRow->addWidget(field(kCalcFormula), 1);
    auto* mark = tagged(new QLabel(QStringLiteral("⚠")), kCalcFormulaMark);
    mark->setToolTip(QStringLiteral("The formula cannot be read."));
    formulaRow->addWidget(mark);
    auto* check = tagged(new QPushButton(QStringLiteral("Check")), kCalcCheck);
    setControlActionNS(check, "action:", owner);
    formulaRow->addWidget(check);
    layout->addLayout(formulaRow);

    auto* all = tagged(new QCheckBox(QStringLiteral("all frames")), kCalcAllFrames);
    setControlActionNS(all, "action:", owner);
    layout->addWidget(all);
    addOkCancel(w, layout, owner);
    return w;
}

QComboBox* comboOf(dialogT& dlg, int64_t tag) { return qobject_cast<QComboBox*>(dlg.viewWithTag(tag)); }

} // namespace

std::vector<Calc2imagesCandidate> calc2imagesCandidates()
{
    std::vector<BioImage*> open;
    for (BioImage* image : imagesWithWindowObjects()) {
        windowT* w = imageWindowObject(image);
        if (dynamic_cast<SeqImageOnDisk*>(image) && w && w->isOpen())
            open.push_back(image);
    }
    if (open.size() >= 2)
        quickSortBlock(open.data(), open.size(), [](BioImage* const* x, BioImage* const* y) {
            return DialogBioImageCalc2images::compareByWindowTitle(*x, *y);
        });
    std::vector<Calc2imagesCandidate> sorted;
    for (BioImage* image : open) {
        const WindowNS* win = imageWindowObject(image)->window();
        sorted.push_back({dynamic_cast<SeqImageOnDisk*>(image), win ? win->title() : QString()});
    }
    return sorted;
}

statusT calc2imagesDialogWith(SeqImageOnDisk* a, const QString& titleA,
                              const std::vector<Calc2imagesCandidate>& candidates,
                              const std::function<int64_t(dialogT&)>& pass, SeqImageOffline** resultOut)
{
    if (!a)
        return kErrGeneral;
    if (candidates.empty())
        return errorMessage("There is no image window.");
    static bool registered = false;
    if (!registered) {
        registered = true;
        nibNS::registerNib(QString::fromLatin1(kCalcNib), buildCalcDialog);
    }
    dialogT dlg(kCalcNib);
    if (!dlg.isOpen())
        return kErrGeneral;
    Calc2imagesSettings& set = calc2imagesSettings();

    QComboBox* imageB = comboOf(dlg, kCalcImageB);
    if (auto* model = imageB ? qobject_cast<QStandardItemModel*>(imageB->model()) : nullptr) {
        for (const Calc2imagesCandidate& c : candidates) {
            auto* item = new QStandardItem(c.title);
            item->setEnabled(calc2imagesSameFormat(a, c.image));
            model->appendRow(item);
        }
        imageB->setCurrentIndex(-1);
    }
    dlg.setString(kCalcTitleA, titleA);
    dlg.turnControl(kCalcAllFrames, set.allFrames, true);
    dlg.setStringf(kCalcFactorA, "%.2f", set.factorA);
    dlg.setStringf(kCalcFactorB, "%.2f", set.factorB);
    dlg.setInt(kCalcOffsetX, set.offsetX);
    dlg.setInt(kCalcOffsetY, set.offsetY);
    dlg.setInt(kCalcOperator, std::clamp(set.operatorCode, 1, 7));
    dlg.setString(kCalcFormula, set.formula);

    auto chosenB = [&]() -> SeqImageOnDisk* {
        const int i = imageB ? imageB->currentIndex() : -1;
        return i >= 0 && size_t(i) < candidates.size() ? candidates[size_t(i)].image : nullptr;
    };
    dlg.show();
    bool formulaFailed = false;
    for (;;) {
        dlg.setInt(kCalcMode, set.useOperator ? 1 : 2);
        dlg.showControl(kCalcFormulaMark, formulaFailed);
        SeqImageOnDisk* b = chosenB();
        dlg.hiliteControl(kCalcAllFrames, b && a->frameCount >= 2 && b->frameCount == a->frameCount);
        const int64_t item = pass(dlg);
        if (item == 1)
            break;
        if (item == 2)
            return kErrCancel;
        switch (item) {
        case kCalcOperator:
        case kCalcOffsetX:
        case kCalcOffsetY:
        case kCalcFactorA:
        case kCalcFactorB: set.useOperator = true; break;
        case kCalcMode: set.useOperator = QVControl::selectedTag(dlg.viewWithTag(kCalcMode)) == 1; break;
        case kCalcFormula: set.useOperator = false; break;
        case kCalcCheck:
            set.useOperator = false;
            formulaFailed = !calc2imagesFormulaCompiles(dlg.getString(kCalcFormula));
            break;
        default: break;
        }
    }

    if (!set.useOperator) {
        set.formula = dlg.getString(kCalcFormula);
        if (!calc2imagesFormulaCompiles(set.formula))
            return kErrGeneral;
    }
    SeqImageOnDisk* b = chosenB();
    if (!b)
        return 0;
    if (!calc2imagesSameFormat(a, b))
        return kErrGeneral;
    set.allFrames = dlg.isControlOn(kCalcAllFrames);
    set.factorA = dlg.getDouble(kCalcFactorA);
    set.factorB = dlg.getDouble(kCalcFactorB);
    set.offsetX = dlg.getInt(kCalcOffsetX);
    set.offsetY = dlg.getInt(kCalcOffsetY);
    set.operatorCode = std::clamp(dlg.getInt(kCalcOperator), 1, 7);
    return calc2imagesCompute(a, b, set, resultOut);
}

statusT calc2imagesDialog(SeqImageOnDisk* a)
{
    const std::vector<Calc2imagesCandidate> candidates = calc2imagesCandidates();
    QString titleA;
    for (const Calc2imagesCandidate& c : candidates)
        if (c.image == a)
            titleA = c.title;
    return calc2imagesDialogWith(a, titleA, candidates, [](dialogT& d) { return d.runModalLoop(false); });
}
