#pragma once
// The spike-timing tab of a correlation window as a user reaches it: the third mode tab clicked,
// and, for a time-course plot's correlation window, its "spike counts" box, which runs the row
// detection through the event detection dialog (Detect, then OK, as offered); and the writer of
// the sparse image packets those journeys open.

#include "tests/app/main/journey.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/SparseImagePlot.h"
#include "sequence/plots/view/SeqPlotWindow.h"

#include <QPoint>
#include <QString>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeView>
#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <QWidget>

namespace journeySpikeTab {

// Python that defines spiking_courses(S, F, seed, spikes), S pixels' courses over F frames with
// spikes planted at known frames, and write_sparse_packet(out, data, stamps, data_id, title): a native sparse
// image packet of float pixels (data: frames x pixels), the correlation switched on in its
// parameter record: the 156-byte common header, the 868-byte parameter record, then the time
// stamps (one per frame), the (x, y, 0) entries, the pixels frame by frame, and the trailing
// packet size. Pixel k stands at (10 + 7k, 20 + 5k).
inline const char* sparsePacketWriterPython()
{
    return R"PY(
import struct, numpy
def spiking_courses(S, F, seed, spikes):
    # A baseline of 100 with a little noise and, in pixel k, spikes (a fast rise and an
    # exponential fall) at the frames spikes[k].
    rng = numpy.random.default_rng(seed)
    t = numpy.arange(F, dtype=numpy.float64)
    data = numpy.full((F, S), 100.0) + rng.normal(0.0, 0.5, (F, S))
    for k, times in spikes.items():
        for s in times:
            d = t - s
            m = d >= 0
            data[m, k] += 30.0 * numpy.exp(-d[m] / 6.0)
    return data
def write_sparse_packet(out, data, stamps, data_id, title):
    F, S = data.shape
    rec = bytearray(868)
    def u16(at, v): struct.pack_into('<H', rec, at, v)
    def s16(at, v): struct.pack_into('<h', rec, at, v)
    def u32(at, v): struct.pack_into('<I', rec, at, v)
    def s32(at, v): struct.pack_into('<i', rec, at, v)
    s16(0, 6)                      # float pixels
    s16(4, 0)                      # one channel
    u16(6, 0)                      # one z slice
    struct.pack_into('<4h', rec, 20, 0, 0, 64, 64)   # frame rectangle top, left, bottom, right
    s16(28, 1); s16(30, 1)         # no binning
    s32(32, 0)                     # no sub-regions
    u32(100, S)                    # stored pixels
    u32(104, 0x20)                 # correlation on
    s32(198, F)                    # frames
    s32(202, 1); s32(206, 1)       # duration and interval units
    u16(768, 1)
    header = bytearray(156)
    stamp_bytes = numpy.asarray(stamps, dtype='<u4').tobytes()
    entries = numpy.array([(10 + 7 * k, 20 + 5 * k, 0) for k in range(S)], dtype='<u2').tobytes()
    pixels = numpy.asarray(data).astype('<f4').tobytes()
    size = 156 + 868 + len(stamp_bytes) + len(entries) + len(pixels) + 4
    struct.pack_into('<I', header, 0, size)
    struct.pack_into('<h', header, 4, 1024)
    header[6] = 6                  # record version, little-endian
    header[7] = 0
    struct.pack_into('<H', header, 8, 0)
    struct.pack_into('<H', header, 10, 0)
    struct.pack_into('<I', header, 12, 3870000000)
    struct.pack_into('<H', header, 16, 128)
    header[18:18 + len(data_id)] = data_id
    header[28:28 + len(title)] = title
    with open(out, 'wb') as f:
        f.write(header); f.write(rec); f.write(stamp_bytes); f.write(entries); f.write(pixels)
        f.write(struct.pack('<I', size))
)PY";
}

// Clicks the correlation window's spike-timing tab (the mode tabs' third, control 1300).
inline void chooseSpikeTimingTab(const QString& correlationWindow)
{
    using namespace journey;
    const auto tabBar = [correlationWindow]() -> QWidget* {
        auto* tabs = qobject_cast<QTabWidget*>(control(correlationWindow, 1300));
        return tabs ? tabs->tabBar() : nullptr;
    };
    const QPoint tabAt = onMain([&tabBar] {
        auto* bar = qobject_cast<QTabBar*>(tabBar());
        return bar && bar->count() >= 3 ? bar->tabRect(2).center() : QPoint(-1, -1);
    });
    check(tabAt.x() >= 0, QStringLiteral("the mode tabs offer spike timing"));
    clickAt(tabBar, tabAt);
}

// The tab's "spike counts" box ticked, and the detection dialog of the plot (the sparse plot's
// unless another dialog title is given) run as offered, but for the first set's threshold when
// one is given: Detect (OK takes the shown results only), then OK.
inline void detectRowSpikesAsOffered(const QString& correlationWindow,
                                     const QString& detectDialog = QStringLiteral("re:^Event Detect \\(.* sparse plot\\)$"),
                                     const QString& threshold = QString())
{
    using namespace journey;
    // On the box itself: the check box spans the page, its label only the left part.
    const auto countsBox = [correlationWindow]() -> QWidget* {
        return button(correlationWindow, QStringLiteral("spike counts"));
    };
    const QPoint boxAt = onMain([&countsBox] {
        QWidget* w = countsBox();
        return w ? QPoint(6, w->height() / 2) : QPoint(-1, -1);
    });
    check(boxAt.x() >= 0, QStringLiteral("the spike-timing page has its spike counts box"));
    clickAt(countsBox, boxAt);
    waitWindow(detectDialog);
    if (!threshold.isEmpty())
        type(detectDialog, 27, threshold);
    click(detectDialog, QStringLiteral("Detect"));
    waitFor(QStringLiteral("OK enabled after Detect"), [detectDialog] {
        QWidget* ok = button(detectDialog, QStringLiteral("OK"));
        return ok && ok->isEnabled();
    });
    click(detectDialog, QStringLiteral("OK"));
    waitWindowGone(detectDialog);
}

// The last opened image when it is a sparse image of `frames` frames and `pixels` pixels (one the
// writer above made), or null.
inline SeqImageOnDisk* lastSparseImage(int64_t frames, int64_t pixels)
{
    SeqImageOnDisk* im = ImageDocumentList::shared().last();
    return im && im->isSparse() && im->frameCount == frames && im->pixelsPerFrame() == pixels ? im : nullptr;
}

// That image's pixel plot, or null.
inline SparseImagePlot* sparsePlotOf(SeqImageOnDisk* im)
{
    if (!im)
        return nullptr;
    for (SeqPlotWindowT* w : SeqPlotWindowT::windowsOf(im))
        if (auto* p = dynamic_cast<SparseImagePlot*>(w->plot()))
            return p;
    return nullptr;
}

// The viewport of the curves browser of the correlation fits window titled `fits` once it lists
// curves, or null (main thread).
inline QWidget* fitsBrowserViewport(const QString& fits)
{
    for (QWidget* w : journey::windows(fits))
        for (QTreeView* v : w->findChildren<QTreeView*>())
            if (v->isVisible() && v->model() && v->model()->rowCount() > 0)
                return v->viewport();
    return nullptr;
}

// Waits until that browser lists the curves, clicks the second curve's row and waits until it is
// the chosen row; the row's centre in the viewport.
inline QPoint chooseSecondFitsRow(const QString& fits)
{
    const auto tree = [fits] { return fitsBrowserViewport(fits); };
    journey::waitFor(QStringLiteral("the browser lists the curves"), [&tree] { return tree() != nullptr; });
    const QPoint rowAt = journey::onMain([&tree] {
        auto* v = qobject_cast<QTreeView*>(tree()->parentWidget());
        return v->visualRect(v->model()->index(1, 0)).center();
    });
    journey::clickAt(tree, rowAt);
    journey::waitFor(QStringLiteral("the curve's row chosen"), [&tree] {
        QWidget* viewport = tree();
        auto* v = viewport ? qobject_cast<QTreeView*>(viewport->parentWidget()) : nullptr;
        return v && v->currentIndex().row() == 1 && v->selectionModel() &&
               v->selectionModel()->isRowSelected(1, v->currentIndex().parent());
    });
    return rowAt;
}

} // namespace journeySpikeTab
