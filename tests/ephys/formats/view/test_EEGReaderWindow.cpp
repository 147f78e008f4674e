#include <gtest/gtest.h>
#include "tests/support/filePanelChoice.h"

#include "tests/support/alertRecorder.h"

#include "ephys/formats/EDFReader.h"
#include "ephys/formats/view/EEGPlotView.h"
#include "ephys/formats/view/EEGReader.h"
#include "ephys/formats/view/EEGVideoView.h"
#include "platform/gui/GraphicsContextNS.h"
#include "platform/gui/PrintInfoNS.h"
#include "plot/LinePlot.h"
#include "ephys/formats/NihonKodenEEGfile.h"
#include "ephys/formats/NihonKodenEEGfile_m00.h"
#include "tests/ephys/formats/eegTestFiles.h"
#include "core/keyValueCoding.h"
#include "core/pref.h"
#include "core/qvStatus.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QFileDialog>
#include <QFileInfo>
#include <QDir>
#include <QFontMetricsF>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPointer>
#include <QProcess>
#include <QScrollArea>
#include <QTimer>
#include <QSet>

#include <cmath>
#include <set>

using eegtest::Recording;

namespace {

using Alerts = AlertRecorder;

// Closes the viewer's window and lets its controller go.
void closeViewer(EEGReader* c)
{
    if (!c)
        return;
    QPointer<EEGReader> p(c);
    c->window()->closeNS();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(p.isNull());
}

void clearPrefs()
{
    for (const char* k : {"EEGReader_xRangeSlider", "EEGReader_yRangeSlider", "EEGReader_yIntervalSlider", "EEGReader_colorSw"})
        Pref(k).setValue(QVariant());
}

// An EDF+ recording of n channels and a number of one-second records.
QUrl edfRecording(const QTemporaryDir& dir, const QString& name, int channels, int seconds, int rate = 10,
                  std::function<std::string(int)> annotations = {})
{
    Recording r;
    for (int i = 0; i < channels; ++i) {
        eegtest::Signal s;
        s.label = "CH" + std::to_string(i);
        s.samplesPerRecord = rate;
        s.value = [i](int rec, int k) { return ((rec * 37 + k * 11 + i * 5) % 2000) - 1000; };
        r.sigs.push_back(s);
    }
    r.sigs.push_back(Recording::annotations(60, annotations));
    r.records = seconds;
    return QUrl::fromLocalFile(eegtest::writeFile(dir, name, r.bytes()));
}

} // namespace

class EEGReaderWindow : public ::testing::Test {
protected:
    void SetUp() override { clearPrefs(); }
    void TearDown() override { clearPrefs(); }
};

TEST_F(EEGReaderWindow, TheExtensionChoosesTheReaderWithoutRegardToCase)
{
    QTemporaryDir dir;
    Alerts alerts;
    // A Nihon Kohden recording under three spellings of its extension: each name reaches the
    // Nihon Kohden reader, which then looks for its companions.
    for (const QString ext : {"EEG", "Eeg", "eeg"}) {
        const QUrl url = QUrl::fromLocalFile(eegtest::writeFile(dir, "rec." + ext, QByteArray("EEG-9999  V01.00") + QByteArray(200, '\0')));
        EXPECT_EQ(EEGReader::initWithURL(url), nullptr);
        ASSERT_FALSE(alerts.texts.isEmpty());
        // An unknown signature is the Nihon Kohden reader's own 270.
        EXPECT_EQ(alerts.texts.last(), QString("\"rec.%1\" can not be opened: This feature is not supported!").arg(ext))
            << ext.toStdString();
        QFile::remove(url.toLocalFile());
    }
    const QUrl edf = edfRecording(dir, "rec.EDF", 2, 3);
    EEGReader* c = EEGReader::initWithURL(edf);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(dynamic_cast<EDFReader*>(c->reader()), nullptr);
    EXPECT_EQ(c->window()->windowTitle(), QString("rec.EDF"));
    EXPECT_TRUE(c->ready());
    EXPECT_EQ(c->chanN(), 2);
    EXPECT_EQ(c->chan(2), nullptr);
    EXPECT_EQ(c->chan(-1), nullptr);
    closeViewer(c);

    alerts.texts.clear();
    const QUrl txt = QUrl::fromLocalFile(eegtest::writeFile(dir, "notes.txt", "hello"));
    EXPECT_EQ(EEGReader::initWithURL(txt), nullptr);
    ASSERT_EQ(alerts.texts.size(), 1);
    EXPECT_EQ(alerts.texts[0], QString("\"notes.txt\" can not be opened: This feature is not supported!"));
}

TEST_F(EEGReaderWindow, AReaderFailureShowsItsMessageAndOpensNoWindow)
{
    QTemporaryDir dir;
    Alerts alerts;
    Recording r = eegtest::plusRecording();
    r.reserved = "EDF+D";
    const QUrl url = QUrl::fromLocalFile(eegtest::writeFile(dir, "d.edf", r.bytes()));
    const int before = int(QApplication::topLevelWidgets().size());
    EXPECT_EQ(EEGReader::initWithURL(url), nullptr);
    ASSERT_EQ(alerts.texts.size(), 1);
    EXPECT_EQ(alerts.texts[0], QString("\"d.edf\" can not be opened: it is a discontinuous recording (EDF+D or BDF+D), "
                                       "which is not supported."));
    EXPECT_EQ(int(QApplication::topLevelWidgets().size()), before);
    // The file is released: a later viewer can open another copy under the same path.
    QFile::remove(url.toLocalFile());
    eegtest::writeFile(dir, "d.edf", eegtest::plusRecording().bytes());
    EEGReader* c = EEGReader::initWithURL(url);
    ASSERT_NE(c, nullptr);
    // A second viewer on the same file: the module refuses the path that is open.
    alerts.texts.clear();
    EXPECT_EQ(EEGReader::initWithURL(url), nullptr);
    ASSERT_EQ(alerts.texts.size(), 1);
    EXPECT_EQ(alerts.texts[0], QString("\"d.edf\" can not be opened: it is open already."));
    closeViewer(c);
}

TEST_F(EEGReaderWindow, PlotSizeFollowsTheScales)
{
    QTemporaryDir dir;
    EEGReader* c = EEGReader::initWithURL(edfRecording(dir, "a.edf", 8, 600, 2));
    ASSERT_NE(c, nullptr);
    c->yIntervalSlider()->setDoubleValue(40);
    c->xRangeSlider()->setDoubleValue(0.1);
    c->adjustFrameSize();
    EXPECT_DOUBLE_EQ(c->vInterval(), 40);
    EXPECT_DOUBLE_EQ(c->vMargin(), 20);
    EXPECT_EQ(c->eegPlotView()->height(), 360);
    EXPECT_EQ(c->eegPlotView()->width(), 6000);
    // Changing a slider stores the scales and resizes the plot.
    c->yIntervalSlider()->setValue(c->yIntervalSlider()->maximum());
    EXPECT_DOUBLE_EQ(Pref("EEGReader_yIntervalSlider").floatValue(0), float(c->yIntervalSlider()->maxValue()));
    EXPECT_FLOAT_EQ(Pref("EEGReader_xRangeSlider").floatValue(0), 0.1f);
    EXPECT_EQ(c->eegPlotView()->height(), int(std::lround(c->yIntervalSlider()->maxValue() * 9)));
    closeViewer(c);
}

TEST_F(EEGReaderWindow, ScrollingKeepsTheVisibleTopAndLeftAtTheirRelativePlace)
{
    QTemporaryDir dir;
    EEGReader* c = EEGReader::initWithURL(edfRecording(dir, "s.edf", 20, 120, 2));
    ASSERT_NE(c, nullptr);
    c->window()->setFrame(QRectF(50, 50, 900, 600));
    QCoreApplication::processEvents();
    c->xRangeSlider()->setDoubleValue(0.05);   // 2400 points wide
    c->yIntervalSlider()->setDoubleValue(40);  // 840 points high
    c->adjustFrameSize();
    // The first row at the top after set-up.
    c->scrollPlotTo(QPointF(0, c->eegPlotView()->height() - c->visibleRect().height() - c->vMargin()));
    QRectF vis = c->visibleRect();
    EXPECT_NEAR(vis.y() + vis.height(), 840 - 20, 1.0);
    c->scrollPlotTo(QPointF(1200, vis.y()));
    vis = c->visibleRect();
    ASSERT_NEAR(vis.x(), 1200, 1.0);
    const double topFraction = (vis.y() + vis.height()) / 840;
    c->xRangeSlider()->setDoubleValue(0.025);   // twice as wide
    c->adjustFrameSize();
    vis = c->visibleRect();
    EXPECT_NEAR(vis.x(), 2400, 2.0);
    EXPECT_NEAR((vis.y() + vis.height()) / 840, topFraction, 0.01);
    closeViewer(c);
}

TEST_F(EEGReaderWindow, ColoursOfChannels)
{
    QTemporaryDir dir;
    EEGReader* c = EEGReader::initWithURL(edfRecording(dir, "c.edf", 20, 2));
    ASSERT_NE(c, nullptr);
    const QColor fg = c->colorOfChan(12);
    c->colorSwitch()->setChecked(true);
    EXPECT_TRUE(c->colorSw());
    EXPECT_EQ(Pref("EEGReader_colorSw").intValue(0), 1);
    EXPECT_EQ(c->colorOfChan(12), QColor::fromRgbF(0, 1, 0));   // palette entry 2: green
    EXPECT_EQ(c->colorOfChan(1), QColor::fromRgbF(1, 0, 0));
    EXPECT_EQ(c->colorOfChan(10), fg);                           // entry 0: the foreground
    c->colorSwitch()->setChecked(false);
    for (int ch = 0; ch < 20; ++ch)
        EXPECT_EQ(c->colorOfChan(ch), fg) << ch;
    closeViewer(c);
}

TEST_F(EEGReaderWindow, VerticalRangeIsSymmetricAndScaledByTheGain)
{
    QTemporaryDir dir;
    const QByteArray text = "TimePoints=3 Channels=2 BeginSweep[ms]=0 SamplingInterval[ms]=1 Bins/uV=1 Time=0:0:0\n"
                            "A B\n-200 10\n5 50\n0 0\n";
    EEGReader* c = EEGReader::initWithURL(QUrl::fromLocalFile(eegtest::writeFile(dir, "y.m00", text)));
    ASSERT_NE(c, nullptr);
    ASSERT_NE(dynamic_cast<NihonKodenEEGfile_m00*>(c->reader()), nullptr);
    EXPECT_DOUBLE_EQ(c->reader()->yrange().x, -200);
    EXPECT_DOUBLE_EQ(c->reader()->yrange().y, 50);
    c->yRangeSlider()->setDoubleValue(2);
    EXPECT_DOUBLE_EQ(c->yrange().x, -100);
    EXPECT_DOUBLE_EQ(c->yrange().y, 100);
    closeViewer(c);
}

// A new viewer opens with the last one's scales: the time scale runs from 0.0002 to 1 s a point
// and the gain may lie below 1, so a value read as a whole number first (0) would never come back.
TEST_F(EEGReaderWindow, RegressionPreferencesSetTheSlidersBelowOneToo)
{
    QTemporaryDir dir;
    const QUrl url = edfRecording(dir, "p.edf", 3, 5);
    Pref("EEGReader_xRangeSlider").setValue(0.5f);
    Pref("EEGReader_yRangeSlider").setValue(0.25f);
    Pref("EEGReader_yIntervalSlider").setValue(25.0f);
    Pref("EEGReader_colorSw").setValue(1);
    EEGReader* c = EEGReader::initWithURL(url);
    ASSERT_NE(c, nullptr);
    EXPECT_DOUBLE_EQ(c->xgain(), double(0.5f));
    EXPECT_DOUBLE_EQ(c->yRangeSlider()->doubleValue(), 0.25);
    EXPECT_DOUBLE_EQ(c->vInterval(), 25.0);
    EXPECT_TRUE(c->colorSw());
    // Setting up wrote nothing back.
    EXPECT_FLOAT_EQ(Pref("EEGReader_xRangeSlider").floatValue(0), 0.5f);
    closeViewer(c);

    // Nothing stored (0) keeps the layout's values.
    for (const char* key : {"EEGReader_xRangeSlider", "EEGReader_yRangeSlider", "EEGReader_yIntervalSlider"})
        Pref(key).setValue(0.0f);
    c = EEGReader::initWithURL(url);
    ASSERT_NE(c, nullptr);
    EXPECT_DOUBLE_EQ(c->xgain(), 0.01);
    closeViewer(c);
}

namespace {
// The export panel the viewer shows, or null.
QFileDialog* exportPanel()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* panel = qobject_cast<QFileDialog*>(w); panel && panel->isVisible())
            return panel;
    return nullptr;
}
} // namespace

// Export as EDF asks for an ".edf" file named after the recording, beside it and never the
// recording itself (an EDF's export is offered as "x copy.edf"); confirming writes the
// recording there (MNE reads the same samples as from the source), cancelling writes nothing.
TEST_F(EEGReaderWindow, ExportAsEdfWritesTheRecordingWhereThePanelSays)
{
    QTemporaryDir dir;
    const QUrl source = edfRecording(dir, "x.edf", 2, 3);
    EEGReader* c = EEGReader::initWithURL(source);
    ASSERT_NE(c, nullptr);
    const QStringList before = QDir(dir.path()).entryList(QDir::Files);

    c->actionExportEDF(nullptr);
    QFileDialog* panel = exportPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->nameFilters(), QStringList{QStringLiteral("EDF (*.edf)")});
    EXPECT_EQ(panel->defaultSuffix(), QStringLiteral("edf"));
    EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    ASSERT_EQ(panel->selectedFiles().size(), 1);
    EXPECT_EQ(QFileInfo(panel->selectedFiles()[0]).fileName(), QStringLiteral("x copy.edf"));
    panel->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), before);

    c->actionExportEDF(nullptr);
    panel = exportPanel();
    ASSERT_NE(panel, nullptr);
    const QString out = dir.filePath("copy.edf");
    {
        Alerts alerts;
        chooseInFilePanel(panel, out);
        static_cast<QDialog*>(panel)->accept();  // as the Save button does
        EXPECT_TRUE(alerts.texts.isEmpty()) << alerts.texts.join("\n").toStdString();
    }
    ASSERT_TRUE(QFile::exists(out));
    const QString diff = eegtest::runMne(QStringLiteral("import numpy as np\n"
                                                        "a = mne.io.read_raw_edf('%1', preload=True)\n"
                                                        "b = mne.io.read_raw_edf('%2', preload=True)\n"
                                                        "print(b.ch_names, float(np.max(np.abs(a.get_data() - b.get_data()))))\n")
                                             .arg(source.toLocalFile(), out));
    EXPECT_EQ(diff.trimmed(), QStringLiteral("['CH0', 'CH1'] 0.0"));
    closeViewer(c);
}

// A failed export is shown: the folder was removed while the panel was up.
TEST_F(EEGReaderWindow, ExportAsEdfShowsAFailure)
{
    QTemporaryDir dir;
    EEGReader* c = EEGReader::initWithURL(edfRecording(dir, "x.edf", 1, 2));
    ASSERT_NE(c, nullptr);
    Alerts alerts;
    EXPECT_EQ(c->exportEDF(QUrl::fromLocalFile(dir.filePath("gone/out.edf"))), kErrMessage);
    EXPECT_TRUE(errorMessageStore().contains("cannot be written"));
    closeViewer(c);
}

// ".bdf" files had no reader: the viewer picked readers by "edf", "eeg" and "m00" only.
TEST_F(EEGReaderWindow, BdfFileOpensWithTheEdfReader)
{
    QTemporaryDir dir;
    Recording r;
    r.bdf = true;
    r.reserved = "";
    for (int i = 0; i < 2; ++i) {
        eegtest::Signal sig;
        sig.label = "CH" + std::to_string(i);
        sig.samplesPerRecord = 10;
        sig.value = [i](int rec, int k) { return rec * 100000 + k - i * 70000; };
        r.sigs.push_back(sig);
    }
    Alerts alerts;
    EEGReader* c = EEGReader::initWithURL(QUrl::fromLocalFile(eegtest::writeFile(dir, "rec.BDF", r.bytes())));
    ASSERT_NE(c, nullptr) << alerts.texts.join('|').toStdString();
    EXPECT_NE(dynamic_cast<EDFReader*>(c->reader()), nullptr);
    EXPECT_EQ(c->chanN(), 2);
    closeViewer(c);
}

TEST_F(EEGReaderWindow, TimeReadoutFollowsTheMouseInsideTheScrollView)
{
    QTemporaryDir dir;
    EEGReader* c = EEGReader::initWithURL(edfRecording(dir, "m.edf", 2, 20));
    ASSERT_NE(c, nullptr);
    QScrollArea* sv = c->scrollView();
    const QPoint inside = sv->mapToGlobal(QPoint(sv->width() / 2, sv->height() / 2));
    const QPoint outside = sv->mapToGlobal(QPoint(-30, -40));
    QCursor::setPos(inside);
    if (QCursor::pos() != inside)
        GTEST_SKIP() << "this platform plugin does not move the pointer";
    EventNS e;
    e.type = EventTypeNS::MouseMoved;
    c->mouseMoved(e);
    EXPECT_TRUE(EEGPlotViewAxisX::mouseInside());
    // The readout is drawn while inside.
    (void)c->xaxisView()->renderImage(c->xaxisView()->bounds());
    QCursor::setPos(outside);
    c->mouseMoved(e);
    EXPECT_FALSE(EEGPlotViewAxisX::mouseInside());
    closeViewer(c);
}

TEST(EEGPlotViews, LabelStepsByPointsPerSecond)
{
    const struct {
        double pointsPerSecond, step;
        const char* what;
    } cases[] = {
        {1000, 0.05, "10 s at 10,000 points: every 50 ms (every second among them)"},
        {10, 5, "600 s at 6,000 points"},
        {1, 50, "3,600 s at 3,600 points"},
        {50, 5, "exactly 50 is not above 50"},
        {2, 5, "2 points a second"},
        {0, 50, "no duration"},
        {51, 1, "just above 50: whole seconds"},
        {100, 0.5, "the default scale of 0.01 s a point"},
        {250, 0.2, "a quarter second is 62 points"},
        {5000, 0.01, "the finest scale, 0.0002 s a point"},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(EEGPlotViewAxisX::labelStep(c.pointsPerSecond), c.step) << c.what;
    EXPECT_EQ(EEGPlotViewAxisX::labelText(12, 5), QString("12"));
    EXPECT_EQ(EEGPlotViewAxisX::labelText(0.30000000000000004, 0.1), QString("0.3"));
    EXPECT_EQ(EEGPlotViewAxisX::labelText(1.05, 0.05), QString("1.05"));
}

TEST(EEGPlotViews, AnnotationsOfTheVisibleSpan)
{
    auto a = [](double t, const char* text) { return EEGAnnotation{t, 0, QString(text)}; };
    const std::vector<EEGAnnotation> list = {a(5, "early"), a(14, "in"), a(13, ""), a(30, "late"), a(12, "first"),
                                             a(150, "beyond the end")};
    // The visible span starts at 12 s: the one at 5 s is skipped and those after it still drawn.
    EXPECT_EQ(EEGPlotViewAxisX::visibleAnnotations(list, 12, 20, 100), (std::vector<size_t>{1, 4}));
    // An onset beyond the recording's end is never drawn, even when the span reaches it.
    EXPECT_EQ(EEGPlotViewAxisX::visibleAnnotations(list, 0, 1000, 100), (std::vector<size_t>{0, 1, 3, 4}));
    EXPECT_TRUE(EEGPlotViewAxisX::visibleAnnotations({}, 0, 10, 10).empty());
}

// A label stands on its point: the ink of "Ag" lies above the point and within one line of it,
// its descender below the baseline, and it is centred on x (code 0), ends at x (codes 1 and
// above) or starts at x (the others) by its alignment code.
TEST(EEGPlotViews, AlignedTextStandsOnItsPoint)
{
    const QFont font = eegFont(11);
    const QFontMetricsF metrics(font);
    const QString text = QStringLiteral("Ag");
    const double w = metrics.horizontalAdvance(text);
    const QPointF at(60, 20);   // view coordinates, y up
    const struct {
        int align;
        double left;   // where the text's advance starts
    } cases[] = {{0, at.x() - w / 2}, {1, at.x() - w}, {2, at.x() - w}, {-1, at.x()}, {-2, at.x()}};
    for (const auto& c : cases) {
        QImage img(120, 60, QImage::Format_ARGB32);
        img.fill(Qt::white);
        {
            QPainter p(&img);
            p.translate(0, img.height());
            p.scale(1, -1);   // y up, as the views draw
            GraphicsContextNS ctx(p, GraphicsContextNS::Destination::Image, false);
            drawTextAligned(ctx, text, at, font, Qt::black, c.align);
        }
        int top = img.height(), bottom = -1, left = img.width(), right = -1;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (qGray(img.pixel(x, y)) < 128) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        ASSERT_GE(bottom, 0) << c.align;
        // Image rows run down: the point's row is height - y.
        const double pointRow = img.height() - at.y();
        EXPECT_LE(bottom, pointRow + 0.5) << c.align << ": ink below the point";
        // The descender goes below the baseline, which lies one descent above the point.
        EXPECT_GE(bottom, pointRow - metrics.descent() - 0.5) << c.align << ": no descender below the baseline";
        EXPECT_GE(top, pointRow - metrics.height() - 0.5) << c.align;
        EXPECT_GE(left, c.left - 1.5) << c.align;
        EXPECT_LE(right, c.left + w + 1.5) << c.align;
    }
    // An empty string draws nothing.
    QImage blank(20, 20, QImage::Format_ARGB32);
    blank.fill(Qt::white);
    {
        QPainter p(&blank);
        GraphicsContextNS ctx(p, GraphicsContextNS::Destination::Image, false);
        drawTextAligned(ctx, QString(), QPointF(10, 10), font, Qt::black, 2);
    }
    for (int y = 0; y < blank.height(); ++y)
        for (int x = 0; x < blank.width(); ++x)
            ASSERT_EQ(blank.pixel(x, y), QColor(Qt::white).rgb());
}

namespace {

// The rows of an image holding ink (alpha and darkness), in bands separated by blank rows: the
// first band's top and bottom.
std::pair<int, int> firstInkBand(const QImage& picture)
{
    const QImage img = picture.convertToFormat(QImage::Format_ARGB32);
    int top = -1, bottom = -1;
    for (int y = 0; y < img.height(); ++y) {
        bool ink = false;
        for (int x = 0; x < img.width() && !ink; ++x) {
            const QRgb c = img.pixel(x, y);
            ink = qAlpha(c) > 128 && qGray(c) < 128;
        }
        if (ink && top < 0)
            top = y;
        if (ink)
            bottom = y;
        else if (top >= 0)
            break;
    }
    return {top, bottom};
}

// The ink height of a text in "Helvetica" a given number of view units high, drawn black.
int referenceInkHeight(const QString& text, int size)
{
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(size);
    QImage img(200, 4 * size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QPointF(4, 3 * size), text);
    }
    const auto [top, bottom] = firstInkBand(img);
    return top < 0 ? 0 : bottom - top + 1;
}

} // namespace

// The views' text sizes are in view units, one point a pixel as in the rest of the program's
// drawing: a channel label of "Helvetica" 11 is as high as that font drawn 11 pixels high, on the
// screen and in the print's picture alike, whatever the screen's dots per inch.
TEST_F(EEGReaderWindow, RegressionLabelsAreDrawnElevenViewUnitsHigh)
{
    QTemporaryDir dir;
    EEGReader* c = EEGReader::initWithURL(edfRecording(dir, "size.edf", 2, 10));
    ASSERT_NE(c, nullptr);
    c->yIntervalSlider()->setDoubleValue(60);
    c->adjustFrameSize();
    EEGPlotViewAxisY* axis = c->yaxisView();
    const auto [top, bottom] = firstInkBand(axis->renderImage(axis->bounds()));
    ASSERT_GE(top, 0);
    const int want = referenceInkHeight(c->chan(0)->label(), 11);
    ASSERT_GT(want, 4);
    EXPECT_NEAR(bottom - top + 1, want, 1) << c->chan(0)->label().toStdString();
    closeViewer(c);
}

TEST(EEGPlotViews, RowsOfADirtyRectangle)
{
    const QRectF bounds(0, 0, 1000, 20 * 40 + 40);
    // The whole view: every row.
    auto all = EEGPlotView::rowsForDirty(bounds, bounds, 40, 20, 20);
    EXPECT_EQ(all.first, 0);
    EXPECT_EQ(all.count, 20);
    // The bottom strip: rows 12-19 and the one above.
    auto low = EEGPlotView::rowsForDirty(bounds, QRectF(0, 0, 1000, 8 * 40 + 20), 40, 20, 20);
    EXPECT_LE(low.first, 12);
    EXPECT_EQ(low.first + low.count, 20);
    EXPECT_EQ(EEGPlotView::rowsForDirty(bounds, bounds, 40, 20, 0).count, 0);
}

TEST_F(EEGReaderWindow, TracesHoldOneSpanPerPixelColumnOfTheDirtyRectangle)
{
    QTemporaryDir dir;
    // 2 channels of 5,000 samples (50 s at 100 Hz) drawn 100 points wide.
    EEGReader* c = EEGReader::initWithURL(edfRecording(dir, "t.edf", 2, 50, 100));
    ASSERT_NE(c, nullptr);
    c->xRangeSlider()->setDoubleValue(0.5);
    c->yIntervalSlider()->setDoubleValue(40);
    c->adjustFrameSize();
    EEGPlotView* v = c->eegPlotView();
    ASSERT_EQ(v->width(), 100);
    QImage img(v->width(), v->height(), QImage::Format_ARGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        v->renderInto(p, GraphicsContextNS::Destination::Image, v->bounds());
    }
    ASSERT_EQ(v->lastTraces().size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const auto& t = v->lastTraces()[i];
        std::set<int> columns;
        for (const QPointF& p : t)
            columns.insert(int(p.x()));
        // Each column holds at most its low and high end: about two points per column.
        EXPECT_LE(t.size(), 2 * columns.size());
        EXPECT_GE(columns.size(), 95u);
        EXPECT_LE(*columns.rbegin(), 100);
        // Values stay inside the channel's row (the range is the 16-bit one).
        const double rowTop = v->height() - c->vMargin() - double(i) * c->vInterval();
        for (const QPointF& p : t) {
            EXPECT_LE(p.y(), rowTop + c->vInterval() / 2 + 1);
            EXPECT_GE(p.y(), rowTop - c->vInterval() / 2 - 1);
        }
    }
    // Something was drawn in the foreground colour.
    bool dark = false;
    for (int y = 0; y < img.height() && !dark; ++y)
        for (int x = 0; x < img.width() && !dark; ++x)
            dark = qGray(img.pixel(x, y)) < 128;
    EXPECT_TRUE(dark);
    closeViewer(c);
}

namespace {

// The polyline of one row as drawn from every sample, one point per sample into the line plot:
// the reference for the zoomed-out drawing, which must not differ from it by a pixel.
std::vector<QPointF> everySampleTrace(EEGReader* c, EEGPlotView* v, int64_t ch, const QRectF& dirty)
{
    const QRectF b = v->bounds();
    const double W = std::fabs(b.width()), T = c->totalDurationSec();
    const double vI = c->vInterval(), vM = c->vMargin();
    // Each channel is drawn about its own display level.
    const double level = v->displayOffset(ch);
    const double lo = c->yrange().x + level, hi = c->yrange().y + level;
    auto toSec = [&](double x) { return W != 0 ? x * T / W : 0.0; };
    EEGChannelProtocol* chan = c->chan(int32_t(ch));
    const int64_t idx0 = std::max<int64_t>(0, chan->sec2idx(toSec(dirty.x())));
    const int64_t idx1 = std::min<int64_t>(chan->sec2idx(toSec(dirty.x() + dirty.width() + 1)), chan->sampleN() - 1);
    const int64_t k = idx1 - idx0;
    heapT<double> buf;
    chan->readDataAt(idx0, k + 1, buf);
    const double rowTop = std::fabs(b.height()) - vM - double(ch) * vI;
    const int64_t x0 = int64_t(std::trunc(dirty.x())), span = int64_t(std::trunc(dirty.x() + dirty.width())) - x0;
    LinePlot plot;
    for (int64_t j = 0; j < buf.count(); ++j) {
        const double y = (buf.data()[j] - lo) * (-vI) / (hi - lo) + rowTop;
        plot.add(vec2<double>{double(k == 0 ? x0 : x0 + (j * span) / k), y});
    }
    std::vector<vec2<double>> pts;
    plot.toPoints(pts);
    std::vector<QPointF> out;
    for (const auto& p : pts)
        out.emplace_back(p.x, p.y);
    return out;
}

// Renders the viewer at several zooms (seconds per pixel column) and row heights, whole and in a
// strip starting between columns, and checks every row against the drawing from every sample.
// Low rows let whole blocks settle most columns, tall ones make the column edges be read; the
// ends read for a set of columns are kept and must draw right at any height.
void expectDrawnAsEverySample(EEGReader* c, std::initializer_list<double> zooms)
{
    EEGPlotView* v = c->eegPlotView();
    bool pyramidUsed = false;
    for (double secPerPixel : zooms) {
        // Back to a height drawn before: the column ends read then are taken from the view.
        for (double rowHeight : {10.0, 300.0, 10.0, 300.0}) {
            c->xRangeSlider()->setDoubleValue(secPerPixel);
            c->yIntervalSlider()->setDoubleValue(rowHeight);
            c->adjustFrameSize();
            const QRectF all = v->bounds();
            for (const QRectF& dirty : {all, QRectF(all.width() / 3 + 0.5, all.y(), all.width() / 4, all.height())}) {
                QImage img(v->width(), v->height(), QImage::Format_ARGB32);
                QPainter p(&img);
                v->renderInto(p, GraphicsContextNS::Destination::Image, dirty);
                ASSERT_FALSE(v->lastTraces().empty());
                for (size_t i = 0; i < v->lastTraces().size(); ++i) {
                    const auto want = everySampleTrace(c, v, v->lastChannels()[i], dirty);
                    EXPECT_EQ(v->lastTraces()[i], want) << secPerPixel << " s/px, row " << rowHeight << ", channel "
                                                       << v->lastChannels()[i] << ", dirty x " << dirty.x();
                }
            }
            pyramidUsed = pyramidUsed || v->pyramidBytes() > 0;
        }
    }
    EXPECT_TRUE(pyramidUsed);
}

} // namespace

TEST_F(EEGReaderWindow, ZoomedOutTracesDrawTheSameColumnsAsEverySample)
{
    QTemporaryDir dir;
    // 200 s at three rates, noise with rare spikes of either sign, so column extremes fall both
    // inside whole blocks and in the partly covered blocks at column edges.
    Recording r;
    const int rates[] = {1000, 256, 333};
    for (int i = 0; i < 3; ++i) {
        eegtest::Signal s;
        s.label = "CH" + std::to_string(i);
        s.samplesPerRecord = rates[i];
        s.value = [i](int rec, int k) {
            const uint32_t h = uint32_t(rec * 7919 + k * 104729 + i * 31) * 2654435761u;
            const int noise = int(h >> 22) - 512;
            return (h % 397 == 0) ? (h & 1 ? 30000 : -30000) : noise;
        };
        r.sigs.push_back(s);
    }
    r.sigs.push_back(Recording::annotations(60));
    r.records = 200;
    EEGReader* c = EEGReader::initWithURL(QUrl::fromLocalFile(eegtest::writeFile(dir, "zoom.edf", r.bytes())));
    ASSERT_NE(c, nullptr);
    expectDrawnAsEverySample(c, {0.02, 0.13, 0.5, 1.0});
    closeViewer(c);
}

TEST_F(EEGReaderWindow, ZoomedOutNihonKohdenTracesDrawTheSameColumnsAsEverySample)
{
    EEGReader* c = EEGReader::initWithURL(QUrl::fromLocalFile(eegtest::samplesDir() + "/nihonkohden/MB0400FU.EEG"));
    ASSERT_NE(c, nullptr);
    expectDrawnAsEverySample(c, {0.3, 1.0});
    closeViewer(c);
}

TEST_F(EEGReaderWindow, ARecordingWithoutChannelsDrawsOnlyTheTimeAxis)
{
    QTemporaryDir dir;
    Recording r;
    r.duration = "0";
    r.records = 1;
    r.sigs = {Recording::annotations(40)};
    EEGReader* c = EEGReader::initWithURL(QUrl::fromLocalFile(eegtest::writeFile(dir, "ann.edf", r.bytes())));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->chanN(), 0);
    for (ViewNS* v : std::initializer_list<ViewNS*>{c->eegPlotView(), c->xaxisView(), c->yaxisView()})
        (void)v->renderImage(v->bounds().isEmpty() ? QRectF(0, 0, 10, 10) : v->bounds());
    EXPECT_TRUE(c->eegPlotView()->lastTraces().empty());
    closeViewer(c);
}

TEST_F(EEGReaderWindow, NihonKohdenSampleOpensInTheViewer)
{
    EEGReader* c = EEGReader::initWithURL(QUrl::fromLocalFile(eegtest::samplesDir() + "/nihonkohden/MB0400FU.EEG"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->chanN(), 25);
    EXPECT_DOUBLE_EQ(c->totalDurationSec(), 29.0);
    EEGPlotView* v = c->eegPlotView();
    (void)v->renderImage(QRectF(0, 0, std::min(300.0, v->bounds().width()), v->bounds().height()));
    EXPECT_FALSE(v->lastTraces().empty());
    closeViewer(c);
}

// A screen of a second or less reads its times: the labels follow the span instead of waiting
// for whole seconds (a 1-s recording at the default scale showed only "0").
TEST_F(EEGReaderWindow, ASubSecondScreenReadsItsTimes)
{
    QTemporaryDir dir;
    EEGReader* c = EEGReader::initWithURL(edfRecording(dir, "short.edf", 2, 1, 100));
    ASSERT_NE(c, nullptr);
    EEGPlotViewAxisX* axis = c->xaxisView();
    const struct {
        double secPerPoint;
        std::vector<QString> labels;   // the first ones, in order
    } cases[] = {
        {0.01, {"0.0", "0.5", "1.0"}},                        // the default scale: 100 points
        {0.002, {"0.0", "0.1", "0.2", "0.3", "0.4", "0.5"}},  // 500 points
    };
    for (const auto& k : cases) {
        c->xRangeSlider()->setDoubleValue(k.secPerPoint);
        c->adjustFrameSize();
        c->scrollPlotTo(QPointF(0, c->visibleRect().y()));
        (void)axis->renderImage(axis->bounds());
        const auto& drawn = axis->lastTimeLabels();
        ASSERT_GE(drawn.size(), k.labels.size()) << k.secPerPoint;
        const double W = c->eegPlotView()->bounds().width(), T = c->totalDurationSec();
        for (size_t i = 0; i < k.labels.size(); ++i) {
            EXPECT_EQ(drawn[i].second, k.labels[i]) << k.secPerPoint;
            // Each at its time's place.
            EXPECT_NEAR(drawn[i].first, drawn[i].second.toDouble() * W / T - c->visibleRect().x(), 1e-6);
        }
    }
    closeViewer(c);
}

// The Nihon Kohden annotation "A1+A2 OFF" lies at 1.14 s (the log's time and its sub-second
// milliseconds; the recording system's own EDF export of the recording says +1.14 s as well) and
// is drawn there, not pushed behind the long text of the annotation at 0 s.
TEST_F(EEGReaderWindow, AnnotationsAreDrawnAtTheirOnsets)
{
    EEGReader* c = EEGReader::initWithURL(QUrl::fromLocalFile(eegtest::samplesDir() + "/nihonkohden/MB0400FU.EEG"));
    ASSERT_NE(c, nullptr);
    const auto& list = c->reader()->annotations;
    ASSERT_EQ(list.size(), 2u);
    EXPECT_NEAR(list[1].onsetSec, 1.14, 1e-9);
    // As wide as on a desktop screen (the test's screen is narrower): at the finest scale both
    // onsets lie in view.
    c->window()->setContentSize(QSizeF(1400, 600));
    EEGPlotViewAxisX* axis = c->xaxisView();
    for (double secPerPoint : {0.01, 0.002, 0.05}) {
        c->xRangeSlider()->setDoubleValue(secPerPoint);
        c->adjustFrameSize();
        c->scrollPlotTo(QPointF(0, c->visibleRect().y()));
        (void)axis->renderImage(axis->bounds());
        const std::vector<QRectF> boxes = axis->lastAnnotationBoxes();
        ASSERT_EQ(boxes.size(), 2u) << secPerPoint;
        const double W = c->eegPlotView()->bounds().width(), T = c->totalDurationSec();
        for (size_t i = 0; i < 2; ++i)
            EXPECT_NEAR(boxes[i].x(), list[i].onsetSec * W / T - c->visibleRect().x(), 1e-6) << secPerPoint;
        // Neither text covers the other.
        EXPECT_FALSE(boxes[0].intersects(boxes[1])) << secPerPoint;
        EXPECT_GT(boxes[1].width(), 0) << secPerPoint;
    }
    closeViewer(c);
}

// A DC-coupled recording (each channel at its own level, far beyond what a row shows at a gain
// that shows its variation) is drawn about its rows: each trace keeps inside its own row and
// shows its wave.
TEST_F(EEGReaderWindow, ChannelsAtDcLevelsAreDrawnInTheirRows)
{
    QTemporaryDir dir;
    const int levels[] = {-8900, 14500, 300, -2000};
    Recording r;
    for (int i = 0; i < 4; ++i) {
        eegtest::Signal sig;
        sig.label = "DC" + std::to_string(i);
        sig.samplesPerRecord = 100;
        sig.value = [level = levels[i]](int rec, int k) {
            return level + int(std::lround(50 * std::sin(2 * M_PI * 5 * (rec + k / 100.0))));
        };
        r.sigs.push_back(sig);
    }
    r.sigs.push_back(Recording::annotations(60));
    r.records = 10;
    EEGReader* c = EEGReader::initWithURL(QUrl::fromLocalFile(eegtest::writeFile(dir, "dc.edf", r.bytes())));
    ASSERT_NE(c, nullptr);
    // A gain at which ±50 counts span half of a 40-point row.
    c->yRangeSlider()->setDoubleValue(32767.0 / 100);
    c->yIntervalSlider()->setDoubleValue(40);
    c->adjustFrameSize();
    EEGPlotView* v = c->eegPlotView();
    (void)v->renderImage(v->bounds());
    ASSERT_EQ(v->lastTraces().size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        const int64_t ch = v->lastChannels()[i];
        EXPECT_NEAR(v->displayOffset(ch), levels[ch], 1.0) << ch;
        const double rowTop = v->height() - c->vMargin() - double(ch) * c->vInterval();
        double lo = 1e300, hi = -1e300;
        for (const QPointF& p : v->lastTraces()[i]) {
            lo = std::min(lo, p.y());
            hi = std::max(hi, p.y());
        }
        EXPECT_GE(lo, rowTop - c->vInterval()) << ch;
        EXPECT_LE(hi, rowTop) << ch;
        EXPECT_GT(hi - lo, c->vInterval() / 4) << ch;
    }
    // The recorded values are kept: the reader still gives the level.
    heapT<double> buf;
    c->chan(1)->readDataAt(0, 100, buf);
    EXPECT_NEAR(buf.data()[0], 14500, 1);
    closeViewer(c);
}

// The page set-up's layout was never used: the print panel came up on a fresh printer's portrait
// page whatever was set up. It comes up on the shared page layout.
TEST_F(EEGReaderWindow, RegressionThePrintPanelIgnoredThePageSetup)
{
    QTemporaryDir dir;
    EEGReader* c = EEGReader::initWithURL(edfRecording(dir, "s.edf", 3, 10, 100));
    ASSERT_NE(c, nullptr);
    PrintInfoNS::setSharedPageLayout(
        QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Landscape, QMarginsF(), QPageLayout::Point));
    bool seen = false;
    QPageLayout offered;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* panel = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        if (!panel || seen)
            return;
        seen = true;
        offered = panel->printer()->pageLayout();
        panel->reject();
    });
    poll.start();
    c->performAction("print:", nullptr);
    poll.stop();
    PrintInfoNS::setSharedPageLayout(QPageLayout());
    ASSERT_TRUE(seen);
    EXPECT_EQ(offered.orientation(), QPageLayout::Landscape);
    EXPECT_TRUE(offered.pageSize().isEquivalentTo(QPageSize(QPageSize::Letter)));
    closeViewer(c);
}

// The print holds the time axis, the labels and the traces in view, not the window's controls.
TEST_F(EEGReaderWindow, ThePrintHoldsTheTracesAndAxesOnly)
{
    QTemporaryDir dir;
    EEGReader* c = EEGReader::initWithURL(edfRecording(dir, "p.edf", 6, 20, 100));
    ASSERT_NE(c, nullptr);
    c->window()->resize(900, 600);
    QCoreApplication::processEvents();
    c->adjustFrameSize();
    const QRectF vis = c->visibleRect();
    const QImage picture = c->printPicture(GraphicsContextNS::Destination::Image);
    ASSERT_FALSE(picture.isNull());
    const int left = c->yaxisView()->width(), top = c->xaxisView()->height();
    EXPECT_EQ(picture.size(), QSize(left + int(std::lround(vis.width())), top + int(std::lround(vis.height()))));
    // Smaller than the window's content, which holds the sliders and the video still too.
    EXPECT_LT(picture.height(), c->window()->contentView()->height() - c->xRangeSlider()->height());
    // Its trace part is the trace view's own drawing of what is in view.
    QImage traces(int(std::lround(vis.width())), int(std::lround(vis.height())), QImage::Format_ARGB32_Premultiplied);
    traces.fill(Qt::white);
    {
        QPainter p(&traces);
        c->eegPlotView()->renderInto(p, GraphicsContextNS::Destination::Image, vis);
    }
    EXPECT_EQ(picture.copy(left, top, traces.width(), traces.height()), traces);
    // The time axis and the labels carry ink.
    auto inked = [](const QImage& img) {
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (qGray(img.pixel(x, y)) < 128)
                    return true;
        return false;
    };
    EXPECT_TRUE(inked(picture.copy(left, 0, picture.width() - left, top)));
    EXPECT_TRUE(inked(picture.copy(0, top, left, picture.height() - top)));
    closeViewer(c);
}

// ---- video still -------------------------------------------------------------------------------

TEST(EEGVideoView, ListEntriesResolveTheirFilesAndTimes)
{
    const QByteArray xml = "<?xml version=\"1.0\"?>\n<VideoList>\n  <VideoElement>\n"
                           "    <VideoFile>VIDEO\\REC0001.mp4</VideoFile>\n"
                           "    <StartTime>240315093000</StartTime>\n    <EndTime>2403150931xx</EndTime>\n"
                           "  </VideoElement>\n  <VideoElement><VideoFile>second.mp4</VideoFile></VideoElement>\n"
                           "</VideoList>\n";
    const auto list = EEGVideoView::parseList(xml, "/data/eeg");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].url.toLocalFile(), QString("/data/eeg/VIDEO/REC0001.mp4"));
    EXPECT_EQ(list[0].startTime.tm_year, 124);
    EXPECT_EQ(list[0].startTime.tm_mon, 2);
    EXPECT_EQ(list[0].startTime.tm_mday, 15);
    EXPECT_EQ(list[0].startTime.tm_hour, 9);
    EXPECT_EQ(list[0].startTime.tm_min, 30);
    EXPECT_EQ(list[0].startTime.tm_sec, 0);
    EXPECT_EQ(list[0].endTime.tm_min, 31);
    EXPECT_EQ(list[0].endTime.tm_sec, 0);   // "xx" reads as 0
    EXPECT_EQ(list[1].url.toLocalFile(), QString("/data/eeg/second.mp4"));
    EXPECT_EQ(EEGVideoView::videoListPath(QUrl::fromLocalFile("/data/eeg/REC0001.EEG")),
              QString("/data/eeg/REC0001.VF2.xml"));
}

// A video file named with a leading backslash was looked up at the root of the file system
// (QDir::filePath keeps an absolute name), so the view stayed empty.
TEST(EEGVideoView, RegressionALeadingSeparatorStillNamesTheRecordingsFolder)
{
    const QByteArray xml = "<VideoList><VideoElement><VideoFile>\\VIDEO\\REC0001.mp4</VideoFile></VideoElement>"
                           "<VideoElement><VideoFile>/clip.mp4</VideoFile></VideoElement></VideoList>";
    const auto list = EEGVideoView::parseList(xml, "/data/eeg");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].url.toLocalFile(), QString("/data/eeg/VIDEO/REC0001.mp4"));
    EXPECT_EQ(list[1].url.toLocalFile(), QString("/data/eeg/clip.mp4"));
}

TEST(EEGVideoView, StillOfTheFirstVideoAndNothingWithoutAList)
{
    QTemporaryDir dir;
    const QString movie = eegtest::samplesDir() + "/movie/imageio_cockatoo.mp4";
    const QString rel = QDir(dir.path()).relativeFilePath(movie);
    eegtest::writeFile(dir, "REC.VF2.xml",
                       QString("<List><VideoElement><VideoFile>%1</VideoFile></VideoElement>"
                               "<VideoElement><VideoFile>missing.mp4</VideoFile></VideoElement></List>")
                           .arg(rel)
                           .toUtf8());
    EEGVideoView view;
    view.resize(200, 150);
    view.setupWithEEGfile(QUrl::fromLocalFile(dir.filePath("REC.EEG")));
    ASSERT_NE(view.videoInfo(), nullptr);
    EXPECT_EQ(view.videoInfo()->size(), 2u);
    EXPECT_TRUE(view.still().isNull());   // taken at the first drawing
    (void)view.renderImage(view.bounds());
    EXPECT_FALSE(view.still().isNull());

    EEGVideoView none;
    none.setupWithEEGfile(QUrl::fromLocalFile(dir.filePath("OTHER.EEG")));
    EXPECT_EQ(none.videoInfo(), nullptr);
    EXPECT_FALSE(none.prepareStill());
}

namespace {

// The mean grey level of the frame ffmpeg decodes at `sec` seconds of the movie (-1 when none).
double eegVideoFfmpegGreyAt(const QString& movie, double sec)
{
    QProcess p;
    p.start("ffmpeg", {"-v", "error", "-ss", QString::number(sec), "-i", movie, "-frames:v", "1", "-f", "rawvideo",
                       "-pix_fmt", "gray", "-"});
    p.waitForFinished(60000);
    const QByteArray px = p.readAllStandardOutput();
    if (px.isEmpty())
        return -1;
    double sum = 0;
    for (char c : px)
        sum += uint8_t(c);
    return sum / double(px.size());
}

}  // namespace

// A 20-second movie whose grey level rises 2 steps a frame (5 frames a second): the still is the
// frame ffmpeg decodes at 10 s, not one of its neighbours.
TEST(EEGVideoView, StillOfATwentySecondVideoIsItsFrameAtTenSeconds)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath("VIDEO/clip.mp4");
    ASSERT_TRUE(QDir(dir.path()).mkpath("VIDEO"));
    QProcess make;
    make.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                          "color=c=black:s=64x48:r=5:d=20,format=gray,geq=lum='min(255,10*T)'", "-pix_fmt", "yuv420p",
                          movie});
    ASSERT_TRUE(make.waitForFinished(60000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
    eegtest::writeFile(dir, "REC0001.VF2.xml",
                       "<VideoList>\n  <VideoElement>\n    <VideoFile>VIDEO\\clip.mp4</VideoFile>\n"
                       "    <StartTime>240315093000</StartTime>\n  </VideoElement>\n</VideoList>\n");
    const double at10 = eegVideoFfmpegGreyAt(movie, 10.0), before = eegVideoFfmpegGreyAt(movie, 9.8),
                 after = eegVideoFfmpegGreyAt(movie, 10.2);
    ASSERT_GT(at10 - before, 1.0);
    ASSERT_GT(after - at10, 1.0);

    EEGVideoView view;
    view.resize(64, 48);
    view.setupWithEEGfile(QUrl::fromLocalFile(dir.filePath("REC0001.EEG")));
    ASSERT_TRUE(view.prepareStill());
    const QImage still = view.still().convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int y = 0; y < still.height(); ++y)
        for (int x = 0; x < still.width(); ++x)
            sum += qGray(still.pixel(x, y));
    const double grey = sum / double(still.width() * still.height());
    EXPECT_NEAR(grey, at10, 0.5) << "frames at 9.8 s and 10.2 s: " << before << ", " << after;
}

#include "ui/menuT.h"
#include "ui/messageT.h"
#include "ui/wincNS.h"

#include <QAction>
#include <QMenu>

// The File menu reaches the viewer through its records: the Export submenu gets "Export as EDF",
// which opens the export panel; other records are not the viewer's. Copy gives the traces'
// picture with their values. (The export had no menu item, and Copy wrote nothing.)
TEST_F(EEGReaderWindow, FileExportAndCopyReachTheViewer)
{
    QTemporaryDir dir;
    EEGReader* c = EEGReader::initWithURL(edfRecording(dir, "x.edf", 2, 3));
    ASSERT_NE(c, nullptr);
    menuT submenu;
    ASSERT_EQ(submenu.create(QString(), nullptr), 0);
    messageT fill{30013, int64_t(reinterpret_cast<intptr_t>(&submenu)), 0, nullptr};
    EXPECT_EQ(controllerMessage(c, &fill), 0);
    ASSERT_NE(submenu.nsMenu, nullptr);
    QAction* item = nullptr;
    for (QAction* a : submenu.nsMenu->actions())
        if (a->text() == QStringLiteral("Export as EDF"))
            item = a;
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isEnabled());

    messageT run{30014, EEGReader::kExportEdfTag, 0, nullptr};
    EXPECT_EQ(controllerMessage(c, &run), 0);
    QFileDialog* panel = exportPanel();
    ASSERT_NE(panel, nullptr);
    panel->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (int64_t code : {int64_t(30019), int64_t(30015), int64_t(30005)}) {
        messageT other{code, 0, 0, nullptr};
        EXPECT_EQ(controllerMessage(c, &other), 270) << code;
    }

    const PasteboardWritersNS writers = c->pasteboardWriters();
    ASSERT_EQ(writers.size(), 1);
    EXPECT_EQ(writers[0].kind(), PasteboardWriterNS::Kind::Item);
    EXPECT_TRUE(writers[0].itemValue().hasType(pbNS::PNG));
    EXPECT_TRUE(writers[0].itemValue().hasType(pbNS::String));
    closeViewer(c);
}

// Edit › Copy put a picture of the whole window, its scroll bars and sliders with it, and no
// values. It puts the print's picture of the traces in view and, in the same item, the shown
// channels' values as text: a header "time (s)" then each channel's label and unit, then a line
// a sample (its time, then each channel's physical value), tabs between.
TEST_F(EEGReaderWindow, CopyGivesThePictureOfTheTracesAndTheirValues)
{
    QTemporaryDir dir;
    EEGReader* c = EEGReader::initWithURL(edfRecording(dir, "v.edf", 3, 20, 10));
    ASSERT_NE(c, nullptr);
    const std::vector<int64_t> shown = c->shownChannels();
    ASSERT_FALSE(shown.empty());
    const PasteboardWritersNS writers = c->pasteboardWriters();
    ASSERT_EQ(writers.size(), 1);
    const PasteboardItemNS item = writers[0].itemValue();
    QImage picture;
    ASSERT_TRUE(picture.loadFromData(item.dataForType(pbNS::PNG), "PNG"));
    EXPECT_EQ(picture.size(), c->printPicture(GraphicsContextNS::Destination::Screen).size());
    EXPECT_LT(picture.width(), c->window()->contentView()->width());

    const QStringList lines = item.stringForType(pbNS::String).split('\n', Qt::SkipEmptyParts);
    ASSERT_GT(lines.size(), 2);
    QStringList header{"time (s)"};
    for (int64_t k : shown)
        header << QString("CH%1 (uV)").arg(k);
    EXPECT_EQ(lines[0], header.join('\t'));
    // The file's digital values through its ranges (-32768..32767 to -3276.8..3276.7): a tenth.
    const QRectF vis = c->visibleRect();
    const double W = c->eegPlotView()->width(), T = c->totalDurationSec();
    const double from = vis.x() * T / W, to = (vis.x() + vis.width()) * T / W;
    for (int row = 1; row < lines.size(); ++row) {
        const QStringList f = lines[row].split('\t');
        ASSERT_EQ(f.size(), qsizetype(shown.size() + 1)) << row;
        const int64_t i = std::llround(f[0].toDouble() * 10);
        EXPECT_NEAR(f[0].toDouble(), i * 0.1, 1e-9) << row;
        EXPECT_EQ(i, std::llround(lines[1].split('\t')[0].toDouble() * 10) + row - 1) << "one line a sample";
        EXPECT_GE(f[0].toDouble(), from - 1e-9);
        EXPECT_LE(f[0].toDouble(), to + 1e-9);
        for (size_t j = 0; j < shown.size(); ++j) {
            const int rec = int(i / 10), k = int(i % 10), ch = int(shown[j]);
            const int digital = ((rec * 37 + k * 11 + ch * 5) % 2000) - 1000;
            EXPECT_NEAR(f[int(j) + 1].toDouble(), digital * 0.1, 1e-6) << row << " " << ch;
        }
    }
    closeViewer(c);
}

// A recording whose level drifts (a DC-coupled amplifier: here 2 counts a second over ten
// minutes, 1,200 counts in all, while a row shows ±100) drew each trace out of its row further
// on, because the level removed was the first screen's. The level follows the stretch on screen:
// at the start, in the middle and at the end each trace keeps inside its row, and the level is
// the drift's mean over the stretch shown.
TEST_F(EEGReaderWindow, RegressionADriftingLevelStaysInItsRowOverTheWholeRecording)
{
    QTemporaryDir dir;
    constexpr int kRate = 100, kSeconds = 600;
    const double base[] = {1000, -3000};
    Recording r;
    for (int i = 0; i < 2; ++i) {
        eegtest::Signal sig;
        sig.label = "DRIFT" + std::to_string(i);
        sig.samplesPerRecord = kRate;
        sig.value = [b = base[i]](int rec, int k) {
            const double t = rec + k / double(kRate);
            return int(std::lround(b + 2.0 * t + 40 * std::sin(2 * M_PI * 2 * t)));
        };
        r.sigs.push_back(sig);
    }
    r.sigs.push_back(Recording::annotations(60));
    r.records = kSeconds;
    EEGReader* c = EEGReader::initWithURL(QUrl::fromLocalFile(eegtest::writeFile(dir, "drift.edf", r.bytes())));
    ASSERT_NE(c, nullptr);
    c->yRangeSlider()->setDoubleValue(32767.0 / 100);   // a row shows ±100 counts
    c->yIntervalSlider()->setDoubleValue(40);
    c->xRangeSlider()->setDoubleValue(0.05);             // 20 points a second
    c->adjustFrameSize();
    c->window()->resize(700, 300);
    QCoreApplication::processEvents();
    EEGPlotView* v = c->eegPlotView();
    const double W = v->bounds().width(), T = c->totalDurationSec();
    ASSERT_GT(W, 0);
    for (double at : {0.0, 0.5, 1.0}) {
        const QRectF before = c->visibleRect();
        ASSERT_GT(before.width(), 50) << at;
        ASSERT_LT(before.width(), W / 4) << at;
        c->scrollPlotTo(QPointF(at * (W - before.width()), before.y()));
        const QRectF vis = c->visibleRect();
        (void)v->renderImage(vis);
        ASSERT_EQ(v->lastTraces().size(), 2u) << at;
        const double t0 = vis.x() * T / W, t1 = (vis.x() + vis.width()) * T / W;
        for (size_t i = 0; i < 2; ++i) {
            const int64_t ch = v->lastChannels()[i];
            // the drift's mean over the stretch (the 2-Hz wave averages out within a count)
            EXPECT_NEAR(v->displayOffset(ch), base[ch] + (t0 + t1), 3.0) << at << " " << ch;
            const double rowTop = v->height() - c->vMargin() - double(ch) * c->vInterval();
            double lo = 1e300, hi = -1e300;
            for (const QPointF& p : v->lastTraces()[i]) {
                lo = std::min(lo, p.y());
                hi = std::max(hi, p.y());
            }
            EXPECT_GE(lo, rowTop - c->vInterval()) << at << " " << ch;
            EXPECT_LE(hi, rowTop) << at << " " << ch;
            EXPECT_GT(hi - lo, c->vInterval() / 4) << at << " " << ch;   // the wave is shown
        }
    }
    closeViewer(c);
}
