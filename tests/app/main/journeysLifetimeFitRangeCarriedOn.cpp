// The side panel's lifetime box. The fit range typed into it seeds the next lifetime image
// opened: an end of 2000 typed first, then a start of 3000 above it, which takes the end along;
// the image opened next shows the range 3000 to 3000 in the box, as the first one did, rather
// than the old end of 2000 put back below the new start. And "Copy" of the box's contextual menu
// puts a PDF of the histogram view's bounds on the clipboard.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "analysis/FlimImage.h"
#include "core/fileT.h"
#include "image/formats/NativeImageFile.h"
#include "image/tools/BioImageUtilDlg.h"
#include "image/tools/BioImageUtilDlgFlim.h"
#include "sequence/core/SeqImageOffline.h"
#include "tests/analysis/flimTestData.h"
#include "ui/SlideTextEditNS.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>

#include <vector>

using namespace journey;

namespace qvj_journeysLifetimeFitRangeCarriedOn {

namespace {

constexpr int kCarryW = 8, kCarryH = 6, kCarryPhotons = 300;

// A signed 16-bit photon-counting image (TAC range 50 ns, gain 2) of 300 photons a pixel decaying
// with 3 ns from time channel 200 on, drawn by numpy; written as `name` with the data ID `id`.
QString writeLifetimeImage(const QString& name, const char* id)
{
    const std::vector<int> samples =
        journeySteps::numpyPhotonChannels(QStringLiteral("import sys, numpy\n"
                                                         "rng = numpy.random.default_rng(17)\n"
                                                         "bin_ns = 50.0 / (2 * 4096)\n"
                                                         "t = rng.exponential(3.0, 8 * 6 * 300)\n"
                                                         "c = numpy.minimum(4094, 200 + (t / bin_ns).astype(numpy.int64))\n"
                                                         "c.astype('<i4').tofile(sys.argv[1])\n"),
                                          name + QStringLiteral(".i32"));
    check(samples.size() == size_t(kCarryW) * kCarryH * kCarryPhotons, QStringLiteral("300 photons a pixel"));
    const QString path = folder() + QLatin1Char('/') + name;
    const statusT st = onMain([&] {
        SeqImageOffline seq(1);
        if (const statusT s0 =
                seq.setupNewImage(vec2<int>(1, 1), BioImage::kPixelS16, kCarryW, kCarryH, 1, 1, 1, nullptr, nullptr, 0))
            return s0;
        journeySteps::setPhotonCountingScanner(seq);
        auto* px = static_cast<int16_t*>(seq.rawDataPtr(0, 0, 0));
        std::vector<uint32_t> first;
        for (int i = 0; i < kCarryW * kCarryH; ++i) {
            px[i] = int16_t(kCarryPhotons);
            first.push_back(uint32_t(kCarryPhotons * i));
        }
        seq.setDataID(id, false);
        FlimImage flim;
        flim.setPhotons({flimPackSamples(samples)}, {}, first, 1);
        if (const statusT s1 = lifetimeSectionOf(flim, &seq.lifetimeSection))
            return s1;
        fileT file;
        file.setURL(QUrl::fromLocalFile(path));
        return appendNativeImagePacket(&seq, file);
    });
    check(st == 0, QStringLiteral("the photon-counting image %1 written (%2)").arg(name).arg(st));
    return path;
}

// Waits until the side panel's lifetime box shows the image `id`.
void waitForLifetimeBoxOf(const QString& id)
{
    waitFor(QStringLiteral("the lifetime box of ") + id, [id] {
        BioImageUtilDlg& panel = BioImageUtilDlg::shared();
        QWidget* start = panel.viewWithTag(306);
        SeqImageOnDisk* image = journeySteps::imageOfDataId(id);
        return image && panel.currentImage() == image && start && start->isVisible() && programIdle();
    });
}

// The number typed into field `tag` of the lifetime box as a user does: a double-click makes the
// field take typing, the text replaces what it shows, Return enters it.
void typeIntoLifetimeBox(int64_t tag, const QString& text)
{
    step(QStringLiteral("type %1 into field %2 of the lifetime box").arg(text).arg(tag));
    const auto field = [tag]() -> QWidget* { return BioImageUtilDlg::shared().viewWithTag(tag); };
    const QSize size = onMain([&] { return field()->size(); });
    doubleClickAt(field, QPoint(size.width() / 2, size.height() / 2));
    waitFor(QStringLiteral("the field taking typing"), [&] {
        auto* f = qobject_cast<SlideTextEditNS*>(field());
        return f && f->typingMode() && f->hasFocus();
    });
    post([field, text] {
        if (auto* f = qobject_cast<SlideTextEditNS*>(field())) {
            f->selectAll();
            QTest::keyClicks(f, text);
            QTest::keyClick(f, Qt::Key_Return);
        }
    });
}

// The fit start and end the lifetime box shows (main thread).
QString lifetimeBoxRange()
{
    BioImageUtilDlg& panel = BioImageUtilDlg::shared();
    return QStringLiteral("%1-%2").arg(panel.getInt(306)).arg(panel.getInt(307));
}

} // namespace

JOURNEY(a_typed_fit_range_seeds_the_next_lifetime_image)
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    const QString firstPath = writeLifetimeImage(QStringLiteral("first.dts"), "FLIMC00001");
    const QString secondPath = writeLifetimeImage(QStringLiteral("second.dts"), "FLIMC00002");

    journeySteps::openAndBringToFront(firstPath, QStringLiteral("first.dts"));
    waitForLifetimeBoxOf(QStringLiteral("FLIMC00001"));
    typeIntoLifetimeBox(307, QStringLiteral("2000"));
    waitFor(QStringLiteral("the end at 2000"), [] { return lifetimeBoxRange().endsWith(QStringLiteral("-2000")); });
    typeIntoLifetimeBox(306, QStringLiteral("3000"));
    QString first;
    waitFor(QStringLiteral("the start at 3000 with the end taken along"), [&first] {
        first = lifetimeBoxRange();
        return first == QStringLiteral("3000-3000");
    });
    step(QStringLiteral("the first image's range: ") + first);

    journeySteps::openAndBringToFront(secondPath, QStringLiteral("second.dts"));
    waitForLifetimeBoxOf(QStringLiteral("FLIMC00002"));
    const QString second = onMain([] {
        FlimImage* flim = flimDataOf(journeySteps::imageOfDataId(QStringLiteral("FLIMC00002")));
        return flim ? QStringLiteral("%1-%2 %3").arg(flim->fitLow()).arg(flim->fitHigh()).arg(lifetimeBoxRange())
                    : QString();
    });
    check(second == QStringLiteral("3000-3000 3000-3000"),
          QStringLiteral("the next image starts with the range typed, 3000-3000, in its box too: ") + second);
    quit();
}

JOURNEY(the_lifetime_box_copies_as_a_pdf_of_its_view)
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    const QString path = writeLifetimeImage(QStringLiteral("copied.dts"), "FLIMC00003");
    journeySteps::openAndBringToFront(path, QStringLiteral("copied.dts"));
    waitForLifetimeBoxOf(QStringLiteral("FLIMC00003"));
    const auto view = []() -> QWidget* { return BioImageUtilDlg::shared().flimView(); };
    const QSize size = onMain([&] { return view()->size(); });
    step(QStringLiteral("Copy from the lifetime box's contextual menu"));
    chooseContextMenuItem(view, QPoint(size.width() / 2, size.height() / 2), QStringLiteral("Copy"));
    const QString pdfPath = folder() + QStringLiteral("/copied.pdf");
    waitFor(QStringLiteral("a PDF on the clipboard"), [&pdfPath] {
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        if (!mime || !mime->hasFormat(QStringLiteral("application/pdf")))
            return false;
        QFile out(pdfPath);
        return out.open(QIODevice::WriteOnly) && out.write(mime->data(QStringLiteral("application/pdf"))) > 0;
    });
    // poppler reads the page: one page of the view's size in points.
    const QString info = run(QStringLiteral("pdfinfo"), {pdfPath});
    const QRegularExpression onePage(QStringLiteral("Pages:\\s+1\\n"));
    const QRegularExpression pageSize(
        QStringLiteral("Page size:\\s+%1 x %2 pts").arg(size.width()).arg(size.height()));
    check(info.contains(onePage) && info.contains(pageSize),
          QStringLiteral("one page of the view's %1 x %2 points: ").arg(size.width()).arg(size.height()) + info);
    quit();
}

} // namespace qvj_journeysLifetimeFitRangeCarriedOn
