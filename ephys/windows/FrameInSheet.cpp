#include "ephys/windows/FrameInSheet.h"

#include "ephys/data/AdConv.h"
#include "ephys/windows/AdDisplayMath.h"
#include "ephys/windows/AdSummaryText.h"
#include "ephys/windows/AdWindowSettings.h"
#include "core/byteOrder.h"
#include "core/fileT.h"

#include <algorithm>
#include <cmath>
#include <cstring>

PrintCanvas::~PrintCanvas() = default;

FrameInSheet::~FrameInSheet() = default;

void FrameInSheet::startPage() { ++pageCount; }

void FrameInSheet::advanceFrame()
{
    ++framePosition;
    if (framesPerSheet() > 0 && framePosition >= framesPerSheet()) {
        printSheet();
        framePosition = 0;
        startPage();
    }
}

void FrameInSheet::printSheet() { ++sheetsPrinted; }

const rectT<double>& FrameInSheet::placeFrame()
{
    double fx = frameFractions[0], fy = frameFractions[1];
    if (frameGrid) {
        const int c = gridColumns(), r = gridRows();
        const int i = std::max(0, int(frameCounter));
        fx = double(i % c) * 0.9 / c + 0.05 + 0.9 / c;
        fy = double(i / c) * 0.9 / r + 0.05 + 0.9 / r;
    }
    const double px = fx * std::fabs(sheet.s.x) - horizontalFrameSpacing();
    const double py = fy * std::fabs(sheet.s.y) - verticalFrameSpacing();
    frame.o = vec2<double>(std::min(0.0, px), std::min(0.0, py));
    frame.s = vec2<double>(std::fabs(px), std::fabs(py));
    return frame;
}

rectT<double> FrameInSheet::cellFrame() const
{
    const double farX = frame.o.x + std::max(frame.s.x, 0.0), farY = frame.o.y + std::max(frame.s.y, 0.0);
    double nearX = frame.o.x + std::min(frame.s.x, 0.0), nearY = frame.o.y + std::min(frame.s.y, 0.0);
    if (frameGrid) {
        const int c = gridColumns(), r = gridRows();
        const int i = std::max(0, int(frameCounter));
        nearX = (double(i % c) * 0.9 / c + 0.05) * std::fabs(sheet.s.x);
        nearY = (double(i / c) * 0.9 / r + 0.05) * std::fabs(sheet.s.y);
    }
    if (!(farX > nearX) || !(farY > nearY))
        return rectT<double>(nearX, nearY, 0, 0);
    return rectT<double>(nearX, nearY, farX - nearX, farY - nearY);
}

void FrameInSheet::printNextFrame(int n)
{
    if (n < 0)
        return;
    printState = 2;
    placeFrame();
    drawFrame();
    if (frameGrid)
        frameCounter += frameAdvance(n);
    endPageWhenFull();
}

void FrameInSheet::endPageWhenFull()
{
    if (!frameGrid || frameCounter < gridColumns() * gridRows())
        return;
    endPage();
    drawPageLabel();
    printState = 1;
    frameCounter = 0;
}

MacAdPrintDialog::MacAdPrintDialog() = default;

MacAdPrintDialog::~MacAdPrintDialog() = default;

namespace {

void put16(std::vector<uint8_t>& r, size_t at, int16_t v) { storeField<int16_t>(r.data() + at, v); }

int16_t get16(const std::vector<uint8_t>& r, size_t at) { return loadField<int16_t>(r.data() + at, false); }

} // namespace

std::vector<uint8_t> MacAdPrintDialog::fillPageSettings() const
{
    std::vector<uint8_t> r(kPageSettingsSize, 0);
    const int16_t head[4] = {20, 20, 100, 100};
    for (size_t i = 0; i < 4; ++i)
        put16(r, 2 * i, head[i]);
    put16(r, 8, frameBorder);
    put16(r, 10, oneChannelPanel);
    put16(r, 12, gridCounts[0]);
    put16(r, 14, gridCounts[1]);
    put16(r, 16, detailedFrame);
    put16(r, 18, furtherSwitch);
    put16(r, 24, gridInPanels);
    put16(r, 26, pageLabel);
    storeField<float>(r.data() + 28, lineWidth > 0 ? float(lineWidth) : 1.0f);
    return r;
}

int MacAdPrintDialog::takePageSettings(const std::vector<uint8_t>& record)
{
    if (record.size() < kPageSettingsSize)
        return 256;
    frameBorder = get16(record, 8) != 0;
    oneChannelPanel = get16(record, 10) != 0;
    // Frames are placed by dividing by both counts: a grid needs at least one column and row.
    gridCounts[0] = std::max<int16_t>(get16(record, 12), 1);
    gridCounts[1] = std::max<int16_t>(get16(record, 14), 1);
    detailedFrame = get16(record, 16) != 0;
    furtherSwitch = get16(record, 18) != 0;
    gridInPanels = get16(record, 24) != 0;
    pageLabel = get16(record, 26) != 0;
    lineWidth = takenLineWidth(double(loadField<float>(record.data() + 28, false)));
    return 0;
}

double MacAdPrintDialog::takenLineWidth(double width)
{
    constexpr double kWidest = 32767.0;
    return width > kWidest ? kWidest : width;
}

bool MacAdPrintDialog::recordHasData() const { return record && !record->isEmpty(); }

QString MacAdPrintDialog::titleText() const { return record ? record->dataIDString() : QString(); }

int MacAdPrintDialog::panelCount() const
{
    if (!recordHasData())
        return 0;
    int n = 0;
    const int channels = std::clamp(int(record->channel_num), 0, AdConv::kMaxChannels);
    for (int c = 0; c < channels; ++c)
        if (record->channels[c].dispsw)
            ++n;
    return n;
}

int MacAdPrintDialog::headerLineCount() const
{
    if (!recordHasData())
        return 0;
    if (!detailedFrame)
        return 1;
    return record->commentString().isEmpty() ? 3 : 4;
}

QString MacAdPrintDialog::pageLabelText() const { return QString::fromStdString(title); }

void MacAdPrintDialog::beginFrame()
{
    fontSize = std::max(std::fabs(frame.s.y) / 126.0, mm(minimumFontSize));
    characterWidth = 0.55 * fontSize;
    lineHeight = 1.2 * fontSize;
}

void MacAdPrintDialog::setupSheet(vec2<double> pageOrigin)
{
    resolution[0] = resolution[1] = 144.0f;
    sheet.o = pageOrigin;
    sheet.s = vec2<double>(1152, 1440);
}

void MacAdPrintDialog::drawPageLabel()
{
    if (pageLabel && canvas) {
        // Sheet units run down the page (the first row of frames is the top one), so the foot of
        // the sheet, where the label stands one label size above the edge, is its high y.
        const double highX = sheet.o.x + std::max(sheet.s.x, 0.0), highY = sheet.o.y + std::max(sheet.s.y, 0.0);
        canvas->drawRightAlignedText(pageLabelText(), mm(labelSize), highX - mm(5), highY - mm(labelSize));
    }
    ++pageNumber;
}

void MacAdPrintDialog::drawPanel()
{
    const int c = shownChannel(currentPanel);
    if (c < 0)
        return;
    if (canvas) {
        if (gridInPanels)
            canvas->drawPanelGrid(plotRect);
        const auto& colours = adWindowSettings().channelColors;
        const RGB16 rgb = colours[size_t(std::min(c, int(colours.size()) - 1))];
        canvas->drawChannel(*record, c, plotRect, rgb.red / 65535.0, rgb.green / 65535.0, rgb.blue / 65535.0);
    }
    fileT file(record->datafile);
    title = file.nameWOext().toStdString();
}

int MacAdPrintDialog::shownChannel(int panel) const
{
    if (!recordHasData() || panel < 0)
        return -1;
    const int channels = std::clamp(int(record->channel_num), 0, AdConv::kMaxChannels);
    int shown = -1;
    for (int c = 0; c < channels; ++c)
        if (record->channels[c].dispsw && ++shown == panel)
            return c;
    return -1;
}

QString MacAdPrintDialog::headerLine(int i) const
{
    if (!recordHasData() || i < 0 || i >= headerLineCount())
        return QString();
    const QString id = record->dataIDString().left(10);
    const QString when = adSummaryDateTime(record->exp_time);
    const double ms = record->intervalSec() * 1000.0;
    const QByteArray comment = record->commentString().toUtf8();
    if (!detailedFrame)
        return QString::asprintf("data ID: %s   [%s]; time range %.3f - %.3f [sec]; interval: %.3f[msec]; comment: %s",
                                 id.toUtf8().constData(), when.toUtf8().constData(), record->disp_starttime,
                                 record->disp_stoptime, ms, comment.constData());
    switch (i) {
    case 0:
        return QString::asprintf("Data ID: %s   [%s]", id.toUtf8().constData(), when.toUtf8().constData());
    case 1:
        return QString::asprintf("Time range %.3f - %.3f [sec]", record->disp_starttime, record->disp_stoptime);
    case 2:
        return QString::asprintf("interval: %.3f[msec]", ms);
    default:
        return QString::asprintf("Comment: %s", comment.constData());
    }
}

QString MacAdPrintDialog::panelLine(int panel) const
{
    const int c = shownChannel(panel);
    if (c < 0)
        return QString();
    const AdConvChannel& ch = record->channels[c];
    const double lo = (ch.displayLow() - ch.scale0) * ch.scale, hi = (ch.displayHigh() - ch.scale0) * ch.scale;
    const QByteArray unit = ch.unitText().toUtf8();
    return QString::asprintf("Channel [%d]  gain: %.3f[%s] min/max: %.3f/%.3f", c + 1,
                             addisp::roundSignificant3(double(ch.gain) * ch.scale), unit.constData(), lo, hi);
}
