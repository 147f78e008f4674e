// A Dovek lab image set stepped with its image window's "<" and ">" where the step cannot go on:
// the next run's picture is of another format (an alert says which file failed), and the first
// run of a series has none before it (a beep, no alert).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "core/qvStatus.h"
#include "ratio/DovekSet.h"
#include "sequence/core/view/BioImageView.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMessageBox>

#include <atomic>

using namespace journey;

namespace qvj_journeysDovekSeriesStepTold {

namespace {

// The script that writes Dovek runs into the folder argv[1]: a ".pic" of 6 frames of 32 x 24
// pixels and its ".elc" for each name given after the folder.
const char* const kDovekRunsScript =
    "import sys, struct, numpy as np\n"
    "d = sys.argv[1]\n"
    "w, h, frames = 32, 24, 6\n"
    "for name in sys.argv[2:]:\n"
    "    lab = bytearray(160)\n"
    "    text = b'cell*1*5*100*0'\n"
    "    lab[:len(text)] = text\n"
    "    lab[99] = ord('@')\n"
    "    for at, v in ((120, w), (122, frames * (h + 1)), (124, 1), (126, 1), (138, h + 1), (140, 1)):\n"
    "        struct.pack_into('<H', lab, at, v)\n"
    "    pix = np.array([np.full((h, w), 100 + 10 * f) for f in range(frames)], '<u2')\n"
    "    skipped = np.full((frames, 1, w), 9999, '<u2')\n"
    "    open('%s/%s.pic' % (d, name), 'wb').write(bytes(lab) + np.concatenate([skipped, pix], axis=1).tobytes())\n"
    "    elc = np.full(120, 3, '<i2')\n"
    "    elc[0] = 1\n"
    "    open('%s/%s.elc' % (d, name), 'wb').write(elc.tobytes())\n"
    "print('made')\n";

// The last opened image when it is a Dovek set, or null.
DovekImage* stepToldSet()
{
    return dynamic_cast<DovekImage*>(ImageDocumentList::shared().last());
}

QAbstractScrollArea* stepToldView()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        for (QAbstractScrollArea* area : top->findChildren<QAbstractScrollArea*>())
            if (auto* view = dynamic_cast<BioImageView*>(area); view && stepToldSet() && view->image() == stepToldSet())
                return area;
    return nullptr;
}

// The image window's button of that object name ("previousSegment" or "nextSegment").
QWidget* stepToldButton(const QString& name)
{
    QAbstractScrollArea* view = stepToldView();
    return view ? view->window()->findChild<QWidget*>(name) : nullptr;
}

// The program started and the run `run` of the folder `dir` opened from File › Open, the set's
// window in front.
void startOnStepToldRun(const QString& dir, const QString& run)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    step(QStringLiteral("File › Open ") + run + QStringLiteral(".pic"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({dir + QLatin1Char('/') + run + QStringLiteral(".pic")});
    waitFor(QStringLiteral("the Dovek set of ") + run,
            [run] { return stepToldSet() && stepToldSet()->frameCount == 6 && stepToldSet()->dataIDString() == run; });
    activateWindowOf([] { return stepToldView() ? stepToldView()->viewport() : nullptr; });
}

// The system beeps heard since the hook was installed (the desktop's beep still sounds).
std::atomic<int> stepToldBeeps{0};

void hearStepToldBeeps()
{
    onMain([] {
        setBeepHandler([] {
            ++stepToldBeeps;
            QApplication::beep();
        });
        return 0;
    });
}

} // namespace

JOURNEY(dovek_series_next_run_of_another_format_is_told)
{
    // cell001 is a run; cell002's ".pic", with an ".elc" beside it, is a Bio-Rad picture.
    const QString dir = folder();
    const QString made = python(QString::fromLatin1(kDovekRunsScript), {dir, QStringLiteral("cell001")}).trimmed();
    check(made == QStringLiteral("made"), QStringLiteral("numpy wrote cell001: ") + made);
    const QString other = python(QStringLiteral("import sys, struct, numpy as np\n"
                                                "d = sys.argv[1]\n"
                                                "head = bytearray(76)\n"
                                                "struct.pack_into('<hhh', head, 0, 32, 24, 1)\n"
                                                "struct.pack_into('<h', head, 14, 1)\n"
                                                "struct.pack_into('<h', head, 54, 12345)\n"
                                                "open(d + '/cell002.pic', 'wb').write(bytes(head) + np.arange(32 * 24, dtype='u1').tobytes())\n"
                                                "elc = np.full(120, 3, '<i2')\n"
                                                "elc[0] = 1\n"
                                                "open(d + '/cell002.elc', 'wb').write(elc.tobytes())\n"
                                                "print(struct.unpack_from('<h', open(d + '/cell002.pic', 'rb').read(), 54)[0])\n"),
                                 {dir})
                              .trimmed();
    check(other == QStringLiteral("12345"), QStringLiteral("numpy wrote a Bio-Rad cell002.pic: ") + other);

    startOnStepToldRun(dir, QStringLiteral("cell001"));

    step(QStringLiteral("the image window's \">\": cell002 cannot be read as a run"));
    const auto nextButton = [] { return stepToldButton(QStringLiteral("nextSegment")); };
    waitFor(QStringLiteral("the window's \">\" button"),
            [&] { return nextButton() && nextButton()->isVisible() && nextButton()->isEnabled(); });
    clickAt(nextButton, onMain([&] { return nextButton()->rect().center(); }));
    const QString said = answerAlert();
    check(said == QStringLiteral("Failed loading seq file \"cell002.pic\"!"), QStringLiteral("the alert names cell002.pic: ") + said);
    check(onMain([] { return stepToldSet() && stepToldSet()->dataIDString() == QStringLiteral("cell001"); }),
          QStringLiteral("the window still shows cell001"));
    quit();
}

JOURNEY(dovek_series_step_before_its_first_run_beeps)
{
    // The series starts at cell002: nothing comes before it.
    const QString dir = folder();
    const QString made = python(QString::fromLatin1(kDovekRunsScript), {dir, QStringLiteral("cell002")}).trimmed();
    check(made == QStringLiteral("made"), QStringLiteral("numpy wrote cell002: ") + made);

    startOnStepToldRun(dir, QStringLiteral("cell002"));
    hearStepToldBeeps();

    step(QStringLiteral("the image window's \"<\": no run before cell002"));
    const auto previousButton = [] { return stepToldButton(QStringLiteral("previousSegment")); };
    waitFor(QStringLiteral("the window's \"<\" button"),
            [&] { return previousButton() && previousButton()->isVisible() && previousButton()->isEnabled(); });
    const int before = stepToldBeeps;
    clickAt(previousButton, onMain([&] { return previousButton()->rect().center(); }));
    waitFor(QStringLiteral("a beep"), [before] { return stepToldBeeps > before; });
    // The beep and the alert it could come with belong to the same turn of the main thread.
    const bool alone = onMain([before] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w) && w->isVisible())
                return false;
        return stepToldBeeps == before + 1;
    });
    check(alone, QStringLiteral("one beep and no alert"));
    check(onMain([] { return stepToldSet() && stepToldSet()->dataIDString() == QStringLiteral("cell002"); }),
          QStringLiteral("the window still shows cell002"));
    quit();
}

} // namespace qvj_journeysDovekSeriesStepTold
