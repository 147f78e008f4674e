// The read options of a TIFF file with numbered neighbours, as the started program shows them:
// the choice to open the file alone (not its numbered series) is there for every file of a
// series, whatever was chosen last time, and what a multi-page file opened alone offers (its
// pages as one sequence, a second file) only when the file is opened alone.
#include "tests/app/startup/startedProgram.h"

#include "app/BioImageWindow.h"
#include "app/model/imageDocuments.h"
#include "app/qvrn_cocoa.h"
#include "core/pref.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/gui/WindowNS.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "tests/ephys/windows/view/modalSteps.h"
#include "tests/support/pythonPeer.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <vector>

namespace {

const QString kNumberedReadOptions = QStringLiteral("TIFF read options");

bool shownInNumberedReadOptions(int tag)
{
    QWidget* c = modalSteps::control(kNumberedReadOptions, tag);
    return c && c->isVisible();
}

// Whether the read options show a label with this text (found by its text, as a user reads it).
bool labelShownInNumberedReadOptions(const QString& text)
{
    QWidget* ok = modalSteps::control(kNumberedReadOptions, 1);
    if (!ok)
        return false;
    for (const QLabel* label : ok->window()->findChildren<QLabel*>())
        if (label->text() == text && label->isVisible())
            return true;
    return false;
}

// cell_007.tif and cell_008.tif: one page each, every pixel the file's number; stack_001.tif and
// stack_002.tif: five pages each; lone.tif: five pages and no number.
QString writeNumberedFiles(const QTemporaryDir& dir)
{
    return pypeer::run(QStringLiteral("import sys, os, numpy, tifffile\n"
                                      "d = sys.argv[1]\n"
                                      "for k in (7, 8):\n"
                                      "    tifffile.imwrite(os.path.join(d, 'cell_%03d.tif' % k), numpy.full((4, 6), k, numpy.uint16))\n"
                                      "for k in (1, 2):\n"
                                      "    tifffile.imwrite(os.path.join(d, 'stack_%03d.tif' % k), numpy.full((5, 4, 6), 10 * k, numpy.uint16), photometric='minisblack')\n"
                                      "tifffile.imwrite(os.path.join(d, 'lone.tif'), numpy.zeros((5, 4, 6), numpy.uint16), photometric='minisblack')\n"
                                      "print(len(tifffile.TiffFile(os.path.join(d, 'stack_001.tif')).pages))\n"),
                       {dir.path()})
        .trimmed();
}

// The documents a test opens are closed with their windows when it ends, as a user closes them,
// however it ends: the program is left to the next test of the process as it was found (their
// files, in the test's folder, go with it).
class ClosesWhatItOpened {
public:
    ClosesWhatItOpened()
    {
        for (const auto& doc : ImageDocumentList::shared().documents())
            before_.push_back(doc.get());
    }
    ~ClosesWhatItOpened()
    {
        std::vector<SeqImageOnDisk*> opened;
        for (const auto& doc : ImageDocumentList::shared().documents())
            if (std::find(before_.begin(), before_.end(), doc.get()) == before_.end())
                opened.push_back(doc.get());
        for (SeqImageOnDisk* doc : opened)
            if (BioImageWindow* w = BioImageWindow::windowFor(doc); w && w->window())
                w->window()->performClose();
        qvDrainMainQueue();
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    }
    ClosesWhatItOpened(const ClosesWhatItOpened&) = delete;
    ClosesWhatItOpened& operator=(const ClosesWhatItOpened&) = delete;

private:
    std::vector<const SeqImageOnDisk*> before_;
};

} // namespace

TEST(TiffNumberedReadOptions, theSeriesChoiceIsShownForEveryNumberedFile)
{
    startedProgram::delegate();
    QTemporaryDir dir;
    ASSERT_EQ(writeNumberedFiles(dir), QStringLiteral("5"));
    struct Case {
        const char* file;
        int asStack;   // "tiffNumberedFileAsStack" before the dialog opens
        bool alone, box1, timeLapse, interval;
        bool zInterval;   // the z interval field and its label
    } const cases[] = {
        // one page of a series, to be combined: no page choices, the series' own ones
        {"cell_007.tif", 0, true, false, true, true, true},
        // the same file opened alone: nothing to choose but the series box (no label left
        // standing without its field)
        {"cell_007.tif", 1, true, false, false, false, false},
        // several pages of a series, to be combined: the frame interval is the series'
        {"stack_001.tif", 0, true, false, true, false, true},
        // several pages opened alone: the page choices of a multi-page file
        {"stack_001.tif", 1, true, true, true, true, true},
        // no series: the series box is not offered, whatever it held
        {"lone.tif", 0, false, true, true, true, true},
        {"lone.tif", 1, false, true, true, true, true},
    };
    for (const Case& c : cases) {
        Pref(QStringLiteral("tiffNumberedFileAsStack")).setValue(c.asStack);
        struct Seen {
            bool alone = false, box1 = false, timeLapse = false, interval = false;
            bool zField = false, zLabel = false;
        } seen;
        modalSteps::run({[&] {
                             seen = {shownInNumberedReadOptions(40), shownInNumberedReadOptions(42),
                                     shownInNumberedReadOptions(13), shownInNumberedReadOptions(10),
                                     shownInNumberedReadOptions(16),
                                     labelShownInNumberedReadOptions(QStringLiteral("Z interval (µm):"))};
                             return true;
                         },
                         [] { return modalSteps::click(kNumberedReadOptions, 2); }});
        const size_t before = ImageDocumentList::shared().documents().size();
        startedProgram::delegate().applicationOpenFile(dir.filePath(QString::fromLatin1(c.file)));
        startedProgram::takeAlerts();
        const std::string what = std::string(c.file) + " as stack " + std::to_string(c.asStack);
        EXPECT_EQ(ImageDocumentList::shared().documents().size(), before) << what;   // cancelled
        EXPECT_EQ(seen.alone, c.alone) << what;
        EXPECT_EQ(seen.box1, c.box1) << what;
        EXPECT_EQ(seen.timeLapse, c.timeLapse) << what;
        EXPECT_EQ(seen.interval, c.interval) << what;
        EXPECT_EQ(seen.zField, c.zInterval) << what;
        EXPECT_EQ(seen.zLabel, c.zInterval) << what;
    }
    Pref(QStringLiteral("tiffNumberedFileAsStack")).setValue(0);
}

// Ticking the box opens the one file; unticking it again combines the series.
TEST(TiffNumberedReadOptions, theSeriesBoxOpensTheFileAloneOrTheSeries)
{
    startedProgram::delegate();
    QTemporaryDir dir;
    const ClosesWhatItOpened closing;
    ASSERT_EQ(writeNumberedFiles(dir), QStringLiteral("5"));
    Pref(QStringLiteral("tiffNumberedFileAsStack")).setValue(0);
    const QString path = dir.filePath(QStringLiteral("cell_007.tif"));

    // On: the next pass hides the series' choices (the file has one page), then OK. A dialog
    // without the box is cancelled.
    bool offered = false;
    auto tick = modalSteps::check(kNumberedReadOptions, 40, true);
    modalSteps::run({[&] {
                         offered = shownInNumberedReadOptions(40);
                         return offered || modalSteps::click(kNumberedReadOptions, 2);
                     },
                     [&] { return !offered || tick(); }, [&] { return !offered || !shownInNumberedReadOptions(13); },
                     [&] { return !offered || modalSteps::click(kNumberedReadOptions, 1); }});
    startedProgram::delegate().applicationOpenFile(path);
    ASSERT_TRUE(offered) << "the read options offer no choice to open the file alone";
    EXPECT_TRUE(startedProgram::takeAlerts().isEmpty());
    EXPECT_EQ(Pref(QStringLiteral("tiffNumberedFileAsStack")).intValue(0), 1);
    SeqImageOnDisk* alone = ImageDocumentList::shared().last();
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(alone->frameCount * alone->zCount, 1);
    const auto* first = static_cast<const uint16_t*>(alone->rawDataPtr(0, 0, 0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first[0], 7);

    // Off again: the series' choices come back, and OK combines the two files.
    modalSteps::run({modalSteps::check(kNumberedReadOptions, 40, false), [] { return shownInNumberedReadOptions(13); },
                     [] { return modalSteps::click(kNumberedReadOptions, 1); }});
    startedProgram::delegate().applicationOpenFile(path);
    EXPECT_TRUE(startedProgram::takeAlerts().isEmpty());
    EXPECT_EQ(Pref(QStringLiteral("tiffNumberedFileAsStack")).intValue(1), 0);
    SeqImageOnDisk* series = ImageDocumentList::shared().last();
    ASSERT_NE(series, nullptr);
    ASSERT_NE(series, alone);
    EXPECT_EQ(series->frameCount * series->zCount, 2);
}

