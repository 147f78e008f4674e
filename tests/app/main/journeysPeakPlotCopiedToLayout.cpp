// A peak plot copied with Edit › Copy and pasted into a new layout: the page holds the plot's
// picture with the record of its A/D window (the data file and the shown sweep's place in it)
// and the sweep's data ID beside it, as a copied A/D window gives them.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyAdRecord.h"
#include "tests/app/main/journeySteps.h"

#include "layout/LayoutController.h"
#include "layout/LayoutElementImage.h"
#include "layout/LayoutElementText.h"
#include "layout/view/LayoutView.h"

#include <QApplication>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>
#include <QWidget>

using namespace journey;

namespace qvj_journeysPeakPlotCopiedToLayout {

namespace {

LayoutController* peakCopyLayoutIn(const QString& title)
{
    LayoutView* v = journeySteps::layoutViewIn(title);
    return v ? v->layout() : nullptr;
}

} // namespace

JOURNEY(peak_plot_copied_into_a_layout_keeps_its_ad_windows_record)
{
    const QStringList stored = journeySteps::startAndOpenLevelSweeps(QStringLiteral("copied"), QStringLiteral("cpyd"));
    check(stored.size() == 4, QStringLiteral("four recording times written"));
    const QString file = folder() + QStringLiteral("/copied.dta");

    step(QStringLiteral("the peak plot in front, then Edit › Copy"));
    journeySteps::openPeakPlotOf(QStringLiteral("copied"));
    bringToFront(QStringLiteral("copied peak plot"));
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Copy")});

    step(QStringLiteral("a new layout, Edit › Paste"));
    const QString layoutTitle = journeySteps::newLayoutWindow();
    journeySteps::pastePictureIntoLayout(layoutTitle, QStringLiteral("the plot's picture on the page"));

    step(QStringLiteral("the picture holds the A/D window's record"));
    struct Pasted {
        QString path;
        qint64 fpos = -1;
        QString dataID;
        QStringList texts;
    };
    const Pasted got = onMain([&] {
        Pasted out;
        for (const LayoutElementRef& e : peakCopyLayoutIn(layoutTitle)->elements()) {
            if (auto* im = dynamic_cast<LayoutElementImage*>(e.get())) {
                out.path = im->url().toLocalFile();
                out.fpos = im->fpos();
                out.dataID = im->dataID();
            } else if (auto* t = dynamic_cast<LayoutElementText*>(e.get())) {
                out.texts << t->plainText();
            }
        }
        return out;
    });
    check(QFileInfo(got.path).canonicalFilePath() == QFileInfo(file).canonicalFilePath(),
          QStringLiteral("the picture names the data file: ") + got.path);
    // The file holds four records of 896 bytes each (a 692-byte header, 100 samples of 2 bytes,
    // the 4-byte length), named cpyd000001 to cpyd000004: the shown sweep's ID and place agree.
    const int number = got.dataID.startsWith(QStringLiteral("cpyd")) ? got.dataID.mid(4).toInt() : 0;
    check(number >= 1 && number <= 4, QStringLiteral("the picture carries a sweep's data ID: ") + got.dataID);
    check(got.fpos == qint64(896) * (number - 1),
          QStringLiteral("the place in the file is that sweep's: ") + QString::number(got.fpos));
    check(got.texts.contains(got.dataID), QStringLiteral("the data ID stands beside the picture: ") + got.texts.join(QLatin1Char('|')));

    journeySteps::quitLeavingTheLayoutUnsaved();
}

} // namespace qvj_journeysPeakPlotCopiedToLayout
