// The EEG viewer's channel labels on the values it offers: each label stands on its row's point,
// the lower left of its line there, so its descenders end at the point and its letters above it,
// and is as high as "Helvetica" 11 points a view unit each, whatever the screen's dots per inch.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "tests/support/testPaths.h"
#include "ephys/formats/EEGReaderSource.h"
#include "ephys/formats/view/EEGPlotView.h"
#include "ephys/formats/view/EEGReader.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QWindow>

#include <algorithm>
#include <cmath>

using namespace journey;

namespace qvj_journeysEegLabels {

// The helpers have a namespace of their own: the journeys of every file are compiled together.
namespace eegLabelsJourney {

namespace {

bool isInk(QRgb p)
{
    const int r = qRed(p), g = qGreen(p), b = qBlue(p);
    return qGray(p) < 128 || std::max({r, g, b}) - std::min({r, g, b}) > 80;
}

// The rows of ink of a text drawn black on white in "Helvetica" `size` pixels high.
int referenceInkRows(const QString& text, int size)
{
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(size);
    QImage img(40 * size, 4 * size, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QPointF(size, 3 * size), text);
    }
    int top = -1, bottom = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (isInk(img.pixel(x, y))) {
                if (top < 0)
                    top = y;
                bottom = y;
                break;
            }
    return top < 0 ? 0 : bottom - top + 1;
}

} // namespace

} // namespace eegLabelsJourney

// The Nihon Kohden recording opened through File › Open: the first label with a descender ("Fp2")
// is drawn with its descender down to the point the row gives it (half a row below the row's top,
// less 4 points) and no lower, its right edge 5 points inside the axis.
JOURNEY(eeg_channel_labels_stand_on_their_rows)
{
    using namespace eegLabelsJourney;
    const QString eeg = QString::fromUtf8(QV_SAMPLES_DIR) + QStringLiteral("/nihonkohden/MB0400FU.EEG");
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString title = QStringLiteral("MB0400FU.EEG");
    journeySteps::openThroughPanel(eeg);
    waitWindow(title);
    waitFor(QStringLiteral("the labels of \"%1\" on screen").arg(title), [title] {
        EEGReader* c = journeySteps::eegViewer(title);
        QWidget* w = window(title);
        return c && c->ready() && c->chanN() > 0 && c->yaxisView() && c->yaxisView()->isVisible() &&
               c->yaxisView()->width() > 0 && w && w->windowHandle() && w->windowHandle()->isExposed() &&
               programIdle();
    });
    struct Drawn {
        QString label;
        int64_t channel = -1;
        double point = 0, descent = 0, height = 0, edge = 0;
        int inkBottom = -1, inkTop = -1, inkRight = -1, referenceRows = 0;
        bool boundsAreTheWidget = false;
    };
    const Drawn d = onMain([title] {
        Drawn out;
        EEGReader* c = journeySteps::eegViewer(title);
        EEGPlotViewAxisY* axis = c->yaxisView();
        EEGPlotView* plot = c->eegPlotView();
        for (int64_t ch = 0; ch < c->chanN() && out.channel < 0; ++ch) {
            const EEGChannelProtocol* p = c->chan(int32_t(ch));
            const QString label = p ? p->label() : QString();
            if (label.contains(QRegularExpression(QStringLiteral("[gjpqy]")))) {
                out.channel = ch;
                out.label = label;
            }
        }
        if (out.channel < 0)
            return out;
        out.boundsAreTheWidget = std::fabs(plot->bounds().height() - plot->height()) < 0.5;
        // The top of row 0 lies vMargin below the trace view's top; seen in the axis's rows.
        const double rowTop = axis->mapFromGlobal(plot->mapToGlobal(QPointF(0, c->vMargin()))).y();
        out.point = rowTop + (double(out.channel) + 0.5) * c->vInterval() + 4;
        const QFontMetricsF metrics(eegFont(11));
        out.descent = metrics.descent();
        out.height = metrics.height();
        out.edge = axis->width() - 5;
        const QImage pic = axis->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const int from = std::max(0, int(std::floor(out.point - out.height - 1)));
        const int to = std::min(pic.height() - 1, int(std::ceil(out.point + out.descent + 2)));
        for (int y = from; y <= to; ++y)
            for (int x = 0; x < pic.width(); ++x)
                if (isInk(pic.pixel(x, y))) {
                    if (out.inkTop < 0)
                        out.inkTop = y;
                    out.inkBottom = y;
                    out.inkRight = std::max(out.inkRight, x);
                }
        out.referenceRows = referenceInkRows(out.label, 11);
        return out;
    });
    step(QStringLiteral("label \"%1\" of channel %2: point at row %3 (descent %4), ink rows %5 to %6, right %7 of %8")
             .arg(d.label)
             .arg(d.channel)
             .arg(d.point)
             .arg(d.descent)
             .arg(d.inkTop)
             .arg(d.inkBottom)
             .arg(d.inkRight)
             .arg(d.edge));
    check(d.channel >= 0, QStringLiteral("a channel label with a descender"));
    check(d.boundsAreTheWidget, QStringLiteral("the trace view's bounds are its widget's"));
    check(d.inkBottom >= 0, QStringLiteral("the label is drawn"));
    // Image rows run down: the ink's bottom row is the one just above the point.
    check(d.inkBottom <= d.point + 0.5, QStringLiteral("no ink of \"%1\" below its point").arg(d.label));
    check(d.inkBottom >= d.point - d.descent - 1.5,
          QStringLiteral("the descender of \"%1\" reaches below its baseline, one descent above the point").arg(d.label));
    check(d.inkRight <= d.edge + 1, QStringLiteral("the label ends 5 points inside the axis"));
    step(QStringLiteral("the label's ink %1 rows high; \"Helvetica\" 11 pixels high gives %2")
             .arg(d.inkBottom - d.inkTop + 1)
             .arg(d.referenceRows));
    check(d.referenceRows > 4 && std::abs(d.inkBottom - d.inkTop + 1 - d.referenceRows) <= 1,
          QStringLiteral("the label is \"Helvetica\" 11, a view unit a point"));
    quit();
}

} // namespace qvj_journeysEegLabels
