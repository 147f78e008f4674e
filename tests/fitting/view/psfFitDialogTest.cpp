// The PSF fit over a sequence image: a float z-stack holding Gaussian spots of known widths is
// read through each ROI and fitted; the dialog's plane fields and the refusals.
#include <gtest/gtest.h>

#include "fitting/view/PsfFitDialog.h"
#include "sequence/core/SeqImageOffline.h"

#include <QApplication>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTimer>

#include <cmath>

namespace {

// 40 x 30 pixels, 12 planes; spots of sigma(rho) 1.8 px and sigma(z) 2.5 planes at (10.4, 12.2,
// 5.3) and (28.6, 15.5, 6.1), amplitude 500 over 20.
struct PsfStack : SeqImageOffline {
    PsfStack() : SeqImageOffline(1)
    {
        EXPECT_EQ(setupNewImage(vec2<int>(1, 1), 6, 40, 30, 1, 1, 12,
                                [](SeqImageOnDisk* im) -> statusT {
                                    const double spots[2][3] = {{10.4, 12.2, 5.3}, {28.6, 15.5, 6.1}};
                                    for (int64_t z = 0; z < 12; ++z) {
                                        auto* d = static_cast<float*>(im->rawDataPtr(0, 0, z));
                                        for (int y = 0; y < 30; ++y)
                                            for (int x = 0; x < 40; ++x) {
                                                double v = 20;
                                                for (const auto& s : spots) {
                                                    const double dx = x - s[0], dy = y - s[1], dz = double(z) - s[2];
                                                    v += 500 * std::exp(-0.5 * ((dx * dx + dy * dy) / (1.8 * 1.8) +
                                                                                 dz * dz / (2.5 * 2.5)));
                                                }
                                                d[y * 40 + x] = float(v);
                                            }
                                    }
                                    return 0;
                                },
                                nullptr, 0),
                  0);
    }
};

double logNumber(const QString& line, const QString& key)
{
    const QRegularExpression re(QRegularExpression::escape(key) + QStringLiteral(" ?([-0-9.]+)"));
    const QRegularExpressionMatch m = re.match(line);
    return m.hasMatch() ? m.captured(1).toDouble() : std::nan("");
}

} // namespace

TEST(PsfFitImage, EachRoiGetsBothFitsWithItsWidthsInMicrometres)
{
    PsfStack img;
    img.pixelSizeUm = 0.1f;
    img.stored.zIntervalUm = 0.5f;
    img.roiList.add(Roi(rectT<double>(2, 4, 17, 17)));
    img.roiList.add(Roi(rectT<double>(21, 8, 15, 15)));
    QStringList lines;
    ASSERT_EQ(fitPsfGaussian(&img, 1, 12, [&lines](const QString& l) { lines << l; }), 0);
    ASSERT_EQ(lines.size(), 4);
    const double centreX[2] = {10.4, 28.6};
    for (int i = 0; i < 4; ++i) {
        const QString& l = lines[i];
        const bool tilted = i % 2 == 1;
        EXPECT_TRUE(l.startsWith(tilted ? QStringLiteral("PSF gaussian fit(tilt): (ROI") : QStringLiteral("PSF gaussian fit: (ROI")))
            << l.toStdString();
        EXPECT_TRUE(l.contains(QStringLiteral("(ROI%1) ").arg(i / 2 + 1))) << l.toStdString();
        EXPECT_NEAR(logNumber(l, QStringLiteral("sigma(rho):")), 0.18, 2e-3) << l.toStdString();
        EXPECT_NEAR(logNumber(l, QStringLiteral("sigma(z):")), 1.25, 1e-2) << l.toStdString();
        EXPECT_NEAR(logNumber(l, QStringLiteral("center(")), centreX[i / 2] * 0.1, 2e-3) << l.toStdString();
        EXPECT_TRUE(l.contains(QStringLiteral("[um]"))) << l.toStdString();
    }
}

TEST(PsfFitImage, RefusalsAndUncalibratedUnits)
{
    PsfStack img;
    QStringList lines;
    const auto log = [&lines](const QString& l) { lines << l; };
    EXPECT_EQ(fitPsfGaussian(&img, 1, 12, log), 266);
    EXPECT_EQ(currentErrorText(), QStringLiteral("no ROI selected"));
    img.roiList.add(Roi(rectT<double>(2, 4, 17, 17)));
    EXPECT_EQ(fitPsfGaussian(&img, 4, 4, log), 266) << "one plane";
    EXPECT_EQ(currentErrorText(), QStringLiteral("z range invalid."));
    EXPECT_EQ(fitPsfGaussian(&img, 12, 40, log), 266) << "the last plane alone";
    EXPECT_TRUE(lines.isEmpty());
    img.pixelSizeUm = 0;
    ASSERT_EQ(fitPsfGaussian(&img, 0, 40, log), 0) << "the range is clipped to the stack";
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("PSF gaussian fit:  A:"))) << "one ROI: no prefix";
    EXPECT_TRUE(lines[0].contains(QStringLiteral("[pix]")));
    EXPECT_TRUE(lines[0].contains(QStringLiteral("[z]")));
    // A ROI outside the frame is skipped.
    img.roiList.add(Roi(rectT<double>(100, 100, 5, 5)));
    lines.clear();
    ASSERT_EQ(fitPsfGaussian(&img, 1, 12, log), 0);
    EXPECT_EQ(lines.size(), 2);
}

TEST(PsfFitImage, DialogFieldsStartAtTheCurrentPlaneAndCancelAnswers257)
{
    PsfStack img;
    img.currentZ = 3;
    img.roiList.add(Roi(rectT<double>(2, 4, 17, 17)));
    PsfFitDialog d(&img);
    EXPECT_EQ(d.field(4)->value(), 4);
    EXPECT_EQ(d.field(5)->value(), 12);
    EXPECT_EQ(d.field(5)->maximum(), 12);

    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dlg = dynamic_cast<PsfFitDialog*>(w); dlg && dlg->isVisible())
                dlg->reject();
    });
    EXPECT_EQ(psfFitDialog(&img, nullptr, [](const QString&) {}), 257);

    QStringList lines;
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dlg = dynamic_cast<PsfFitDialog*>(w); dlg && dlg->isVisible())
                dlg->accept();
    });
    EXPECT_EQ(psfFitDialog(&img, nullptr, [&lines](const QString& l) { lines << l; }), 0);
    EXPECT_EQ(lines.size(), 2);
    PsfStack empty;
    EXPECT_EQ(psfFitDialog(&empty, nullptr), 266);
}
