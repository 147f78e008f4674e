#include "fitting/view/PsfFitDialog.h"

#include "sequence/core/pixelValue.h"
#include "ui/wincNS.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>

bool psfRoiPoints(SeqImage* seq, int32_t roi, int64_t z0, int64_t z1, PsfPoints* out)
{
    SeqFrameGeometry g;
    if (!seq || !out || !seq->frameGeometry(&g) || g.subregions.empty())
        return false;
    const int64_t frame = seq->currentFrame;
    // ROIs are in unbinned image pixels; the frame's data in binned ones.
    const rectT<int> r = seqImageRoiRectInt(seq, roi, frame);
    const int bx = std::max(g.binning.x, 1), by = std::max(g.binning.y, 1);
    const rectT<int>& area = g.subregions.front();
    const int64_t fw = std::abs(int64_t(area.s.x)), fh = std::abs(int64_t(area.s.y));
    const int64_t left = std::max<int64_t>(int64_t(r.minX()) / bx - area.minX(), 0);
    const int64_t top = std::max<int64_t>(int64_t(r.minY()) / by - area.minY(), 0);
    const int64_t right = std::min<int64_t>(int64_t(r.maxX()) / bx - area.minX(), fw);
    const int64_t bottom = std::min<int64_t>(int64_t(r.maxY()) / by - area.minY(), fh);
    if (right <= left || bottom <= top)
        return false;
    PsfPoints p;
    p.x0 = left;
    p.y0 = top;
    p.w = right - left;
    p.h = bottom - top;
    p.z0 = z0;
    p.z1 = z1;
    p.values.reserve(size_t(p.w * p.h * p.planes()));
    for (int64_t z = z0; z <= z1; ++z) {
        const void* plane = seq->frameChannelData(frame, 0, z);
        if (!plane)
            return false;
        for (int64_t row = top; row < bottom; ++row)
            for (int64_t col = left; col < right; ++col)
                p.values.push_back(storedPixelValue(plane, g.pixelType, row * fw + col));
    }
    *out = std::move(p);
    return true;
}

statusT fitPsfGaussian(SeqImage* seq, int64_t first, int64_t last, const std::function<void(const QString&)>& log)
{
    if (!seq || seq->roiList.count() == 0)
        return errorMessageText(QStringLiteral("no ROI selected"));
    const int64_t z0 = std::max<int64_t>(1, first) - 1;
    const int64_t z1 = std::min<int64_t>(seq->zCount - 1, last - 1);
    if (z1 - z0 < 1)
        return errorMessageText(QStringLiteral("z range invalid."));
    const double um = seq->pixelSizeUm;
    const double zStep = seq->zCount > 1 ? double(seq->stored.zIntervalUm) : 0;
    const int64_t n = seq->roiList.count();
    for (int64_t r = 0; r < n; ++r) {
        PsfPoints pts;
        if (!psfRoiPoints(seq, int32_t(r), z0, z1, &pts))
            continue;
        // Every ROI gets both fits, whatever the first one gave.
        for (bool tilted : {false, true})
            if (log)
                log(psfFitLogLine(psfFitGaussian(pts, tilted), n > 1 ? int(r + 1) : 0, um, zStep));
    }
    return 0;
}

PsfFitDialog::PsfFitDialog(SeqImage* seq, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("PSF fitting"));
    setWindowModality(Qt::WindowModal);
    const int planes = int(std::clamp<int64_t>(seq ? seq->zCount : 1, 1, 1 << 30));
    auto* form = new QFormLayout(this);
    first_ = new QSpinBox(this);
    last_ = new QSpinBox(this);
    for (QSpinBox* s : {first_, last_})
        s->setRange(1, planes);
    // The current plane (within the stack) and the last plane.
    const int64_t current = seq ? std::clamp<int64_t>(seq->currentZSlice(), 0, planes - 1) : 0;
    first_->setValue(int(current) + 1);
    last_->setValue(planes);
    form->addRow(QStringLiteral("first z plane"), first_);
    form->addRow(QStringLiteral("last z plane"), last_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

statusT psfFitDialog(SeqImage* seq, QWidget* parent, std::function<void(const QString&)> log)
{
    if (!seq || seq->roiList.count() == 0)
        return errorMessageText(QStringLiteral("no ROI selected"));
    PsfFitDialog dialog(seq, parent);
    if (dialog.exec() != QDialog::Accepted)
        return kErrCancel;
    if (!log)
        log = [](const QString& line) { appendToLog(line); };
    return fitPsfGaussian(seq, dialog.field(4)->value(), dialog.field(5)->value(), log);
}
