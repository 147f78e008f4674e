#include "image/tools/OutlierDialog.h"

#include "platform/gui/ControlActionNS.h"
#include "ui/SlideTextEditNS.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/dialogT.h"
#include "ui/formBuilding.h"
#include "core/pref.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr const char* kOutlierNib = "DialogBioImageOutlier";
constexpr const char* kOutlierRadiusKey = "BioImageFilterOutlierRadius";
constexpr const char* kOutlierThresKey = "BioImageFilterOutlierThres";
constexpr int64_t kOutlierRadiusField = 3, kOutlierThresField = 4;

WindowNS* buildOutlierDialog(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(QPointF(280, 280), QSizeF(260, 120)), WindowNS::Titled);
    w->setShowsMenuBar(false);
    w->setTitle(QStringLiteral("Outlier filter"));
    auto* layout = new QVBoxLayout(w->contentView());
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Radius (pixels)")), 0, 0);
    grid->addWidget(tagged(new SlideTextEditNS, kOutlierRadiusField), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Threshold")), 1, 0);
    grid->addWidget(tagged(new SlideTextEditNS, kOutlierThresField), 1, 1);
    layout->addLayout(grid);
    addOkCancel(w, layout, owner);
    return w;
}

} // namespace

statusT outlierDialogWith(int32_t& radius, float& threshold, const std::function<int64_t(dialogT&)>& pass)
{
    static bool registered = false;
    if (!registered) {
        registered = true;
        nibNS::registerNib(QString::fromLatin1(kOutlierNib), buildOutlierDialog);
    }
    Pref radiusPref(QString::fromLatin1(kOutlierRadiusKey));
    Pref thresPref(QString::fromLatin1(kOutlierThresKey));
    radiusPref.setValue(QVariant(radius));
    if (threshold > 0)
        thresPref.setValue(QVariant(double(threshold)));
    dialogT dlg(kOutlierNib);
    if (!dlg.isOpen())
        return 256;
    dlg.setInt(kOutlierRadiusField, radiusPref.intValue(0));
    dlg.setString(kOutlierThresField, QString::number(double(thresPref.floatValue(0)), 'g', 7));
    for (;;) {
        const int64_t hit = pass(dlg);
        if (hit == 1) {
            if (WindowNS* win = dlg.window())
                win->makeFirstResponder(win);
            radiusPref.setValue(QVariant(dlg.getInt(kOutlierRadiusField)));
            thresPref.setValue(QVariant(dlg.getDouble(kOutlierThresField)));
            radius = radiusPref.intValue(0);
            threshold = thresPref.floatValue(0);
            return 0;
        }
        if (hit == 2 || hit < 0)
            return 257;
    }
}
