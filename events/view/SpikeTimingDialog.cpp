#include "events/view/SpikeTimingDialog.h"

#include "platform/gui/ControlActionNS.h"
#include "platform/gui/GraphicsContextNS.h"
#include "platform/gui/PasteboardNS.h"
#include "ui/QVControl.h"
#include "ui/SlideTextEdit.h"
#include "ui/SlideTextEditNS.h"
#include "ui/ViewCategoriesNS.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/messageT.h"
#include "platform/dispatch/qvAppFlags.h"
#include "platform/dispatch/qvDispatch.h"
#include "plot/AppControl.h"
#include "scripting/igorBridge.h"
#include "scripting/igorText.h"
#include "events/spikeTimingFile.h"
#include "ui/wincNS.h"
#include "ui/formBuilding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QTreeView>
#include <QCoreApplication>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QList>
#include <QPalette>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

QHBoxLayout* spikeTimingSettingsRow(QObject* target, bool autoSave)
{
    auto* panel = new QHBoxLayout;
    auto field = [&](const char* title, int64_t tag) {
        auto* label = new QLabel(QObject::tr(title));
        // The browser names its time unit in the captions of the time fields (see showTimeUnit).
        label->setObjectName(QStringLiteral("caption%1").arg(tag));
        panel->addWidget(label);
        auto* f = tagged(new SlideTextEditNS, tag);
        f->setFixedWidth(56);
        setControlActionNS(f, "action:", target);
        panel->addWidget(f);
    };
    field("bin (ms)", 1602);
    field("range ±(ms)", 1603);
    field("min ISI (ms)", 1607);
    auto* test = tagged(new QComboBox, 1606);
    // Item n carries tag n: 1 no test, 2..5 the test methods 1..4.
    for (const char* t : {"no test", "z-test", "b-strap(x)", "b-strap(xy)", "b-strap(xyMix)"})
        test->addItem(QString::fromLatin1(t));
    setControlActionNS(test, "action:", target);
    panel->addWidget(test);
    auto box = [&](const char* title, int64_t tag) {
        auto* b = tagged(new QCheckBox(QObject::tr(title)), tag);
        setControlActionNS(b, "action:", target);
        panel->addWidget(b);
    };
    box("log bins", 1609);
    box("sort by pair", 1610);
    field("row height", 1604);
    field("asym. %", 1608);
    if (autoSave)
        box("auto save", 1605);
    panel->addStretch(1);
    return panel;
}

namespace {

// The window "SpikeTimingNS": the panel in one row above the outline.
WindowNS* buildSpikeTimingWindow(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(140, 140, 980, 520));
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(6, 6, 6, 6);
    QHBoxLayout* panel = spikeTimingSettingsRow(owner, true);
    layout->addLayout(panel);
    auto* outline = tagged(new MyOutlineView, SpikeTimingDialog::kOutlineTag);
    outline->setObjectName(QStringLiteral("browser"));
    layout->addWidget(outline, 1);
    w->setContentView(content);
    return w;
}

void setRowHeight(int64_t, void* context, float value)
{
    auto* view = static_cast<QTreeView*>(context);
    if (view && value >= 1)
        view->setStyleSheet(QStringLiteral("QTreeView::item { height: %1px; }").arg(int(value)));
}

QString coloured(const QString& text, const QColor& c)
{
    return QStringLiteral("<span style=\"color:%1\">%2</span>").arg(c.name(), text.toHtmlEscaped());
}

// The intervals cell (rich text): the significant intervals' mean ± sd in red, then all
// intervals' in gray, each part only where it has two intervals or more.
QString linesOf(const SpikeTimingUnit& u)
{
    QString s;
    IntervalAccumulator sig;
    u.accumulateIntervals(sig, true, u.correlogram);
    auto part = [](const IntervalAccumulator& a, const char* format, const QColor& colour) {
        const double mean = a.sum / double(a.count);
        const double var = (a.sumOfSquares - a.sum * a.sum / double(a.count)) / double(a.count);
        return coloured(sprintfNS(format, mean * 1000, (var > 0 ? std::sqrt(var) : 0) * 1000), colour);
    };
    if (sig.count >= 2 && sig.sumOfSquares != 0)
        s += part(sig, "%.1f±%.1f", QColor::fromRgba64(64256, 12800, 12800));
    IntervalAccumulator all;
    u.accumulateIntervals(all, false, u.correlogram);
    if (all.count >= 2 && all.sumOfSquares != 0)
        s += part(all, " %.1f±%.1f", QColor::fromRgba64(47872, 47872, 47872));
    return s;
}

} // namespace

// ---- browser -----------------------------------------------------------------------------------

namespace {

// The live browsers by key: a drag item names its browser by key, never by address.
struct SpikeBrowserRegistry {
    std::map<uint64_t, SpikeTimingBrowser*> browsers;
    uint64_t nextKey = 1;
};

SpikeBrowserRegistry& spikeBrowserRegistry()
{
    static SpikeBrowserRegistry r;
    return r;
}

} // namespace

SpikeTimingBrowser::SpikeTimingBrowser(int32_t e) : editable(e), sums(ownSums_) { registerBrowser(); }

SpikeTimingBrowser::SpikeTimingBrowser(int32_t e, SpikeTimingSumListT& shown) : editable(e), sums(shown)
{
    registerBrowser();
}

SpikeTimingBrowser::~SpikeTimingBrowser()
{
    spikeBrowserRegistry().browsers.erase(registryKey_);
    ownSums_.deleteAll();
}

void SpikeTimingBrowser::registerBrowser()
{
    SpikeBrowserRegistry& r = spikeBrowserRegistry();
    registryKey_ = r.nextKey++;
    r.browsers[registryKey_] = this;
}

QByteArray SpikeTimingBrowser::pasteboardReference() const
{
    return QByteArray::number(qint64(QCoreApplication::applicationPid())) + ' ' + QByteArray::number(quint64(registryKey_));
}

SpikeTimingBrowser* SpikeTimingBrowser::fromPasteboardReference(const QByteArray& reference)
{
    const QList<QByteArray> f = reference.trimmed().split(' ');
    if (f.size() != 2)
        return nullptr;
    bool pidOk = false, keyOk = false;
    const qint64 pid = f[0].toLongLong(&pidOk);
    const quint64 key = f[1].toULongLong(&keyOk);
    if (!pidOk || !keyOk || pid != qint64(QCoreApplication::applicationPid()))
        return nullptr;
    const auto& browsers = spikeBrowserRegistry().browsers;
    const auto it = browsers.find(key);
    return it == browsers.end() ? nullptr : it->second;
}

bool SpikeTimingBrowser::addDragItems(const listT<unsigned long>& itemIDs, PasteboardNS* pasteboard)
{
    if (!pasteboard || itemIDs.count() == 0)
        return false;
    QByteArray item = pasteboardReference() + '\n' + QByteArray::number(qint64(itemIDs.count())) + '\n';
    for (int64_t i = 0; i < itemIDs.count(); ++i)
        item += QByteArray::number(quint64(itemIDs.data()[i])) + '\n';
    const QString text = QStringLiteral("public.utf8-plain-text");
    pasteboard->declareTypes({text, QString::fromLatin1(kDragType)});
    pasteboard->setData(item, QString::fromLatin1(kDragType));
    pasteboard->setString(copyText(&itemIDs), text);
    return true;
}

bool SpikeTimingBrowser::receiveDrag(PasteboardNS* pasteboard, uint64_t itemID, int64_t)
{
    if (!editable || !pasteboard)
        return false;
    const QList<QByteArray> lines = pasteboard->dataForType(QString::fromLatin1(kDragType)).split('\n');
    if (lines.size() < 2)
        return false;
    SpikeTimingBrowser* source = fromPasteboardReference(lines[0]);
    bool ok = false;
    const int64_t n = lines[1].toLongLong(&ok);
    if (!source || !ok || n < 1 || n > lines.size() - 2)
        return false;
    bool first = true, added = false;
    for (int64_t i = 0; i < n; ++i) {
        const quint64 id = lines[2 + i].toULongLong(&ok);
        if (ok && dropOne(source, int64_t(id), int64_t(itemID), &first))
            added = true;
    }
    if (!added)
        return false;
    // After the drag has ended: the moved rows leave their old places, and the outline is
    // rebuilt. Both browsers are found again by key, as either may be gone by then.
    const QByteArray from = source->pasteboardReference(), to = pasteboardReference();
    dispatch_async(dispatch_get_main_queue(), [from, to] {
        if (SpikeTimingBrowser* s = fromPasteboardReference(from)) {
            for (auto* c = s->sums.head; c; c = c->next)
                pruneMarkedChildren(c->item);
            s->sums.removeMarked();
            if (s != fromPasteboardReference(to))
                s->rebuildOutline();
        }
        if (SpikeTimingBrowser* t = fromPasteboardReference(to))
            t->rebuildOutline();
    });
    return true;
}

bool SpikeTimingBrowser::dropOne(SpikeTimingBrowser* source, int64_t id, int64_t targetId, bool* first)
{
    SpikeTimingSum* s = nullptr;
    SpikeTimingUnit* u = source->itemAtID(id, &s);
    if (!u || !s)
        return false;
    // Times that count frames and times in seconds share no axis: the browser keeps one of them.
    if (sums.head && sums.head->item.countsFrames != u->countsFrames)
        return false;
    SpikeTimingSum* t = nullptr;
    if (targetId != 0 && sums.count() > 0)
        itemAtID(targetId, &t);
    if (t == s)
        return false;
    const bool dragsSum = u == static_cast<SpikeTimingUnit*>(s);
    if (source == this && !t && dragsSum)
        return false;
    if (*first) {
        clearSpikeTimingMarks(source->sums);
        *first = false;
    }
    if (source == this) {
        // A move: the queued clean-up takes the row from its old place.
        if (dragsSum) {
            if (auto* node = sums.containerAt(id >> 16))
                node->mark = 1;
        } else if (auto* node = s->children.containerAt((id & 0xFFFF) - 2)) {
            node->mark = 1;
        }
    }
    if (!t) {
        if (dragsSum) {
            sums.add(*s);
        } else {
            SpikeTimingSum* made = sums.addNew();
            static_cast<SpikeTimingUnit&>(*made) = *u;
        }
        return true;
    }
    if (t->children.count() == 0) {
        // The target becomes a real sum: its own unit is its first child.
        t->children.add(static_cast<const SpikeTimingUnit&>(*t));
        t->clearIntervals();
    }
    if (dragsSum && s->children.count() > 0) {
        for (auto* c = s->children.head; c; c = c->next)
            t->children.add(c->item);
    } else {
        t->children.add(*u);
    }
    return true;
}

std::function<statusT(const QString&, QUrl*)>& SpikeTimingBrowser::savePanel()
{
    // The program's save panel, with the proposed name in its name field; tests put their own
    // answer in its place.
    static std::function<statusT(const QString&, QUrl*)> panel = [](const QString& proposed, QUrl* chosen) -> statusT {
        QFileDialog d(QApplication::activeWindow(), QString(), QString(), QString());
        d.setAcceptMode(QFileDialog::AcceptSave);
        d.setFileMode(QFileDialog::AnyFile);
        d.setSizeGripEnabled(true);
        d.selectFile(proposed);
        if (d.exec() != QDialog::Accepted || d.selectedUrls().isEmpty())
            return kErrCancel;
        *chosen = d.selectedUrls().front();
        return 0;
    };
    return panel;
}

void SpikeTimingBrowser::setupControls(windowT* h, int64_t outlineTag, int32_t rangeMs, float binMs,
                                       float minIntervalMs)
{
    host = h;
    if (!host)
        return;
    auto* view = qobject_cast<QTreeView*>(host->viewWithTag(outlineTag));
    if (view && !outlineView()) {
        setup(view);
        addColumn(kLabel, "spike pair", 60, 400, 120, 0, 0, 0, 0);
        addColumn(kCorrelogram, "correlogram", 100, 600, 220, 0, 0, 0, 0);
        addColumn(kSynchrony, "SI", 60, 600, 260, 0, 0, 0, 0);
        addColumn(kAsymmetry, "asymmetry", 60, 400, 160, 0, 0, 0, 0);
        addColumn(kIntervals, "intervals (ms)", 60, 300, 120, 0, 0, 0, 0);
        addColumn(kCoincidence, "coincidence", 60, 300, 100, 0, 0, 0, 0);
        setOutlineColumn(kLabel);
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(view, &QWidget::customContextMenuRequested, view, [this, view](const QPoint& at) {
            QMenu menu(view);
            buildMenu(&menu);
            if (QAction* chosen = menu.exec(view->viewport()->mapToGlobal(at)))
                menuCommand(chosen->data().toLongLong());
        });
    }
    struct Field {
        int64_t tag;
        bool integer;
        bool linear;
        bool autoStep;
        float step;
        double min, max;
        int32_t kind;
        const char* format;
    };
    const Field fields[] = {
        {1602, false, false, true, 0, 0.1, 1000, 10, "%.1f"},
        {1603, true, false, true, 0, 1, 10000, 10, nullptr},
        {1607, false, true, false, 1.0f, 0, 1000, 0, "%.1f"},
        {1604, true, true, false, 1.0f, 9, 200, 0, "%.0f"},
        {1608, false, true, false, 0.1f, 1, 50, 0, "%.1f"},
    };
    for (const Field& f : fields) {
        auto* w = qobject_cast<SlideTextEditNS*>(host->viewWithTag(f.tag));
        SlideTextEdit* te = w ? w->slideTextEdit() : nullptr;
        if (!te)
            continue;
        te->integerValues = f.integer;
        te->linearStep = f.linear;
        te->autoStep = f.autoStep;
        te->step = f.step;
        te->minValue = f.min;
        te->maxValue = f.max;
        te->autoStepKind = f.kind;
        te->format.set(f.format ? f.format : "");
        if (f.tag == 1604) {
            te->callback = setRowHeight;
            te->callbackContext = view;
        }
    }
    host->setStringf(1602, "%.1f", double(binMs > 0 ? binMs : 5.0f));
    host->setStringf(1603, "%d", rangeMs >= 1 ? rangeMs : 100);
    host->setStringf(1607, "%.1f", double(minIntervalMs));
    host->setStringf(1604, "%.0f", 15.0);
    host->setStringf(1608, "%.1f", 10.0);
    setRowHeight(1604, view, 15);
}

SpikeTimingBrowser::Settings SpikeTimingBrowser::settings() const
{
    Settings s;
    if (!host)
        return s;
    s.logScale = host->isControlOn(1609) ? 1 : 0;
    const double r = host->getInt(1603) / 1000.0;
    s.range[0] = -r;
    s.range[1] = r;
    s.binWidth = host->getFloat(1602) / 1000.0;
    s.minInterval = host->getFloat(1607) / 1000.0;
    const int item = host->getInt(1606);
    s.testMethod = item >= 2 && item <= 5 ? item - 1 : 0;
    s.threshold = host->getFloat(1608);
    return s;
}

int SpikeTimingBrowser::controlChanged(int64_t tag)
{
    switch (tag) {
    case 1602:
    case 1603:
    case 1606:
    case 1607:
    case 1609:
        // Every sum recomputes at its next drawing.
        for (auto* s = sums.head; s; s = s->next)
            s->item.cache.resize(0);
        [[fallthrough]];
    case 1608:
        if (QTreeView* v = outlineView())
            v->viewport()->update();
        return 1;
    case 1604:
        // The field calls back only while it slides: a typed height sets the rows here, kept to
        // the field's own limits as a slide keeps it.
        if (host) {
            const float typed = host->getFloat(1604);
            const float height = std::clamp(std::isfinite(typed) ? typed : 15.0f, 9.0f, 200.0f);
            if (height != typed)
                host->setStringf(1604, "%.0f", double(height));
            setRowHeight(1604, outlineView(), height);
        }
        return 1;
    case 1610:
        rebuildOutline();
        return 1;
    default:
        return 0;
    }
}

void SpikeTimingBrowser::rebuildOutline()
{
    const bool variant = host && host->isControlOn(1610);
    sums.sort([variant](const SpikeTimingSum* a, const SpikeTimingSum* b) {
        return compareSpikeTimingLabels(a->label.text(), b->label.text(), variant);
    });
    if (!root)
        return;
    model()->removeAllChildren(root);
    QList<uint64_t> ids;
    for (int64_t i = 0; i < sums.count(); ++i)
        ids << ((uint64_t(i) << 16) | 1);
    model()->insertChildren(root, ids);
    reload();
    int64_t i = 0;
    for (auto* s = sums.head; s; s = s->next, ++i)
        if (s->item.expanded && outlineView())
            if (ListViewItem* item = root->find((uint64_t(i) << 16) | 1))
                outlineView()->expand(model()->indexForItem(item));
    showTimeUnit();
}

bool SpikeTimingBrowser::countsFrames() const
{
    // A browser holds rows of one unit: a drop of the other is refused.
    return sums.head && sums.head->item.countsFrames;
}

void SpikeTimingBrowser::showTimeUnit()
{
    const QString unit = countsFrames() ? QStringLiteral("frame") : QStringLiteral("ms");
    if (host)
        if (QWidget* panel = host->controlRoot())
            for (const auto& [tag, caption] : {std::pair<int64_t, const char*>{1602, "bin (%1)"},
                                               {1603, "range ±(%1)"},
                                               {1607, "min ISI (%1)"}})
                if (auto* label = panel->findChild<QLabel*>(QStringLiteral("caption%1").arg(tag)))
                    label->setText(QString::fromUtf8(caption).arg(unit));
    if (outlineView())
        setColumnTitle(kIntervals, QStringLiteral("intervals (%1)").arg(unit).toUtf8().constData());
}

SpikeTimingUnit* SpikeTimingBrowser::itemAtID(int64_t id, SpikeTimingSum** sumOut) const
{
    if (sums.count() == 0)
        return nullptr;
    if ((id & 0xFFFF) == 0) {
        if (sumOut)
            *sumOut = nullptr;
        return nullptr;
    }
    const int64_t index = id >> 16;
    if (id < 0 || index >= sums.count())
        return nullptr;
    SpikeTimingSum* sum = sums.elementAt(index);
    if (sumOut)
        *sumOut = sum;
    const int64_t low = id & 0xFFFF;
    if (low == 1)
        return sum;
    return sum->children.elementAt(low - 2);
}

void SpikeTimingBrowser::buildMenu(QMenu* menu)
{
    if (!menu)
        return;
    const bool rows = root && root->numberOfChildren() > 0;
    const bool selected = selectedItemIDs(0, true).count() > 0;
    messageT canSave{30005, 0, 0, nullptr}, canIgor{30019, 0, 0, nullptr};
    const struct {
        int64_t tag;
        const char* text;
        bool enabled;
    } items[] = {
        {995, "deselect all", rows},
        {996, "select all", rows},
        {998, "copy", true},
        {999, "create a spike cross-correlation viewer", true},
        {1000, "save", handleCommand(&canSave) == 0},
        {1001, "save as spike correlation format file...", true},
        {1002, "selected spike timing data set to Igor", handleCommand(&canIgor) == 0},
        {1005, "spike data pair to R", selected},
        {1006, "correlation tau to clipboard", true},
        {1004, "delete", selected},
    };
    for (const auto& it : items) {
        QAction* a = menu->addAction(QString::fromLatin1(it.text));
        a->setData(qlonglong(it.tag));
        a->setEnabled(it.enabled);
    }
}

QString SpikeTimingBrowser::correlationReports()
{
    listT<unsigned long> rows = selectedItemIDs(0, true);
    if (rows.count() == 0 && root)
        rows = root->itemsAtState(kDataBrowserItemAnyState, true);
    QString text;
    for (int64_t i = rows.count() - 1; i >= 0; --i)
        if (SpikeTimingUnit* u = itemAtID(int64_t(rows.data()[i]), nullptr))
            text += u->text(3) + QLatin1Char('\n');
    return text;
}

SpikeTimingDialog* SpikeTimingBrowser::openCopyViewer()
{
    auto* viewer = new SpikeTimingDialog;
    for (auto* c = sums.head; c; c = c->next)
        viewer->browser.sums.add(c->item);
    const int32_t range = host ? int32_t(host->getInt(1603)) : 100;
    const float bin = host ? float(host->getFloat(1602)) : 5.0f;
    const float minInterval = host ? float(host->getFloat(1607)) : 0.0f;
    if (viewer->openWindow(range, bin, minInterval) != 0) {
        delete viewer;
        return nullptr;
    }
    return viewer;
}

bool SpikeTimingBrowser::menuCommand(int64_t tag)
{
    switch (tag) {
    case 995: {
        const listT<unsigned long> all = root ? root->itemsAtState(kDataBrowserItemAnyState, true) : listT<unsigned long>();
        selectItems(all, 3);
        return true;
    }
    case 996:
        selectAll();
        return true;
    case 998:
        // The outline as a vector picture (with its bitmap for programs that take no PDF), so
        // that a layout or a drawing program scales it without blur.
        if (QTreeView* v = outlineView()) {
            const ImageNS picture = makeNSImageAsPDF(v);
            PasteboardNS& pb = PasteboardNS::general();
            pb.clearContents();
            if (!picture.isNull())
                pb.writeObjects({PasteboardWriterNS::image(picture)});
        }
        return true;
    case 999:
        openCopyViewer();
        return true;
    case 1000:
    case 1001: {
        // A file that could not be written is told (Cancel is not).
        messageT m{tag == 1000 ? 30006 : 30008, 0, 0, nullptr};
        alertErrorCode(statusT(handleCommand(&m)));
        return true;
    }
    case 1002: {
        messageT m{30020, 0, 0, nullptr};
        handleCommand(&m);
        return true;
    }
    case 1004:
        deleteSelectedItems();
        return true;
    case 1005: {
        // One sum, its own spike trains (a pooled sum holds none once computed).
        const listT<unsigned long> top = selectedItemIDs(0, false);
        if (top.count() != 1)
            return true;
        SpikeTimingSum* sum = nullptr;
        itemAtID(int64_t(top.data()[0]), &sum);
        if (!sum)
            return true;
        Rscript r;
        // Seconds, or frame numbers for trains that count frames (held as thousandths).
        const double scale = sum->countsFrames ? 1000.0 : 1.0;
        auto scaled = [scale](const listT<double>& times) {
            std::vector<double> v(times.data(), times.data() + times.count());
            for (double& t : v)
                t *= scale;
            return v;
        };
        const std::vector<double> a = scaled(sum->timesA), b = scaled(sum->timesB);
        int64_t st = exportPlotToR(r, QStringLiteral("raw.a"), a.data(), int64_t(a.size()), true);
        if (st == 0)
            st = exportPlotToR(r, QStringLiteral("raw.b"), b.data(), int64_t(b.size()), true);
        // A pair R did not get is told, as the other exports to R tell theirs (R's own error
        // text): a menu item that said nothing would look as if it had worked.
        if (st != 0)
            alertErrorCode(statusT(st));
        return true;
    }
    case 1006: {
        PasteboardNS& pb = PasteboardNS::general();
        pb.clearContents();
        pb.declareTypes({QStringLiteral("public.utf8-plain-text")});
        pb.setString(correlationReports(), QStringLiteral("public.utf8-plain-text"));
        return true;
    }
    default:
        return false;
    }
}

bool SpikeTimingBrowser::deleteSelectedItems()
{
    if (!editable || !root)
        return false;
    const listT<unsigned long> rows = selectedItemIDs(0, true);
    if (rows.count() == 0)
        return false;
    if (alertNote(QString(), 1, "remove the selected item%s?", rows.count() == 1 ? "" : "s") != 0)
        return false;
    clearSpikeTimingMarks(sums);
    for (int64_t i = 0; i < rows.count(); ++i) {
        const int64_t id = int64_t(rows.data()[i]);
        SpikeTimingSum* sum = nullptr;
        if (!itemAtID(id, &sum) || !sum)
            continue;
        const int64_t low = id & 0xFFFF;
        auto* node = low == 1 ? sums.containerAt(id >> 16) : nullptr;
        auto* child = low >= 2 ? sum->children.containerAt(low - 2) : nullptr;
        if (node)
            node->mark = 1;
        if (child)
            child->mark = 1;
    }
    for (auto* s = sums.head; s; s = s->next)
        pruneMarkedChildren(s->item);
    sums.removeMarked();
    rebuildOutline();
    return true;
}

QString SpikeTimingBrowser::copyText(const listT<unsigned long>* ids) const
{
    listT<unsigned long> rows(0, 1000);
    if (ids && ids->count() > 0) {
        rows = *ids;
    } else {
        if (outlineView())
            rows = const_cast<SpikeTimingBrowser*>(this)->selectedItemIDs(0, false);
        if (rows.count() == 0 && root)
            rows = root->itemsAtState(kDataBrowserItemAnyState, false);
    }
    QString s;
    if (rows.count() > 0)
        s = QStringLiteral("spike pair\tSI\tCV5\tCV1\trange\tT\tb\tN\tJ\n");
    for (int64_t i = 0; i < rows.count(); ++i) {
        SpikeTimingUnit* u = itemAtID(int64_t(rows.data()[i]), nullptr);
        if (!u)
            continue;
        u->correlogram.window.summarize(u->correlogram.window.start, u->correlogram.window.end);
        s += u->text(0) + QStringLiteral("\n");
    }
    return s;
}

statusT SpikeTimingBrowser::exportSelectionToIgor()
{
    const listT<unsigned long> rows = selectedItemIDs(0, true);
    if (rows.count() == 0)
        return kErrGeneral;
    const Settings s = settings();
    const QString fileName = QFileInfo(file.fileName()).fileName();
    IgorHandOverScope scope(fileName.isEmpty() ? QStringLiteral("spike timing") : fileName);
    for (int64_t i = 0; i < rows.count(); ++i) {
        SpikeTimingUnit* u = itemAtID(int64_t(rows.data()[i]), nullptr);
        if (!u)
            continue;
        const IgorWaveName name("%s_%s_%.0f_%.0f", fileName.toUtf8().constData(), u->label.text(),
                                s.binWidth * 1000.0, s.range[1] * 1000.0);
        // A row whose export fails is skipped; the others still go.
        (void)u->exportToIgor(s.logScale, s.range, QString::fromUtf8(name.text()), s.testMethod, s.binWidth,
                              s.minInterval);
    }
    return scope.finish();
}

statusT SpikeTimingBrowser::save()
{
    fileT target(file);
    if (!target.url.isEmpty()) {
        if (QFileInfo(target.url.toLocalFile()).isDir())
            return kErrGeneral;
    } else if (!target.isFrefValid && !(target.isParentRefAndFnameValid && !target.fname.isEmpty())) {
        return kErrGeneral;
    }
    target.setupURL();
    const QString path = target.url.toLocalFile();
    if (path.isEmpty() || QFileInfo(path).isDir())
        return kErrGeneral;
    return writeSpikeFileToPath(sums, path);
}

int64_t SpikeTimingBrowser::handleCommand(messageT* msg)
{
    switch (msg->code) {
    case 30005:
        return file.isExist() ? 0 : kErrNotSupported;
    case 30006:
        return save();
    case 30007:
        return 0;
    case 30008: {
        QString proposed = file.isExist() ? file.fileName() : defaultFileName;
        QUrl chosen;
        const statusT st = savePanel() ? savePanel()(proposed, &chosen) : kErrCancel;
        if (st != 0)
            return kErrCancel;
        file.setURL(chosen);
        return save();
    }
    case 30019:
        return selectedItemIDs(0, true).count() > 0 ? 0 : kErrGeneral;
    case 30020:
        return exportSelectionToIgor();
    case 30030:
        return sums.count() > 0 ? 0 : kErrNotSupported;
    case 30031: {
        PasteboardNS& pb = PasteboardNS::general();
        pb.clearContents();
        pb.declareTypes({QStringLiteral("public.utf8-plain-text")});
        return pb.setString(copyText(nullptr), QStringLiteral("public.utf8-plain-text")) ? 0 : kErrGeneral;
    }
    case 30046:
        return 0;
    case 30047:
        return selectAll() ? 0 : kErrGeneral;
    default:
        return kErrNotSupported;
    }
}

int64_t SpikeTimingBrowser::itemData(uint64_t itemID, uint32_t property, QVariant* value, bool set)
{
    if (set)
        return kErrPropertyNotSupported;
    SpikeTimingSum* sum = nullptr;
    SpikeTimingUnit* u = itemAtID(int64_t(itemID), &sum);
    if (property == kDataBrowserItemIsContainerProperty) {
        *value = (itemID & 0xFFFF) == 1 && sum && sum->children.count() > 0;
        return 0;
    }
    switch (property) {
    case kLabel:
    case kSynchrony:
    case kAsymmetry:
    case kIntervals:
    case kCoincidence:
        break;
    default:
        return kErrPropertyNotSupported;
    }
    if (!u)
        return 0;
    // The cells show what the panel's settings give; a unit computes only when they changed.
    const Settings st = settings();
    u->calc(st.logScale, st.range, st.testMethod, st.binWidth, st.minInterval);
    SpikeTimingUnit::CorrelogramT& c = u->correlogram;
    const QColor text = QApplication::palette().color(QPalette::Text);
    switch (property) {
    case kLabel:
        *value = QString::fromUtf8(u->label.text());
        break;
    case kSynchrony:
        if (u->single) {
            *value = sprintfNS("Bernoulli:%s, Poisson:%s(p=%.2f)", c.binnedA.maxCount < 2 ? "yes" : "no",
                               c.binnedA.poissonP > 0.05f ? "yes" : "no", double(c.binnedA.poissonP));
        } else if (c.counts.count() > 0) {
            c.window.summarize(c.window.start, c.window.end);
            // Without bins in the window or pairs in the range (decade bins have no window) there
            // is no critical excess to pass: the excess of 0 is no synchrony, and shows plain.
            const bool testable = c.window.bins >= 1 && c.window.total > 0;
            const QColor colour = !testable                                           ? text
                                  : c.window.excess >= criticalExcess(c.window, 0.01) ? QColor(Qt::red)
                                  : c.window.excess >= criticalExcess(c.window, 0.05) ? QColor(Qt::magenta)
                                                                                      : text;
            *value = coloured(sprintfNS("%.3f ", c.window.excess), colour) + u->text(2).toHtmlEscaped();
        }
        break;
    case kAsymmetry: {
        if (u->single || c.counts.count() == 0)
            break;
        const int64_t n = c.counts.count();
        const int z = c.zeroIndex;
        int left = 0, right = 0, leftSig = 0, rightSig = 0;
        for (int64_t k = 0; k < n; ++k) {
            const float v = c.counts.data()[k];
            const bool sig = c.pValues.count() > k && c.pValues.data()[k] >= 0 && c.pValues.data()[k] < 0.05f;
            int& side = k < z ? left : right;
            int& sideSig = k < z ? leftSig : rightSig;
            side = int(float(side) + v);
            if (sig)
                sideSig = int(float(sideSig) + v);
        }
        QString s;
        if (u->continuous)
            s = sprintfNS("(%g-%g)", double(minValue(c.counts)), double(maxValue(c.counts)));
        s += sprintfNS("(%d/%d)(%d/%d)", left, right, leftSig, rightSig);
        const int total = left + right;
        if (total < 6) {
            *value = sprintfNS("- %@", s);
            break;
        }
        const double ratio = double(std::min(left, right)) / total;
        const double p1 = spikeTimingChiSquareP(left, right, total / 2.0);
        QString out = sprintfNS("%.1f%% ", 100 * ratio).toHtmlEscaped();
        out += coloured(s, st.threshold / 100 >= ratio ? QColor(Qt::red) : text);
        out += coloured(sprintfNS(" %.3f", p1),
                        p1 < 0.01 ? QColor(Qt::red) : (p1 < 0.05 ? QColor(Qt::magenta) : text));
        const int nSig = leftSig + rightSig;
        out += nSig >= 6 ? sprintfNS(" %.3f", spikeTimingChiSquareP(leftSig, rightSig, nSig / 2.0))
                         : QStringLiteral("-");
        *value = out;
        break;
    }
    case kIntervals:
        *value = linesOf(*u);
        break;
    case kCoincidence: {
        if (u->single)
            break;
        double z = 0, ratio = 0;
        *value = coincidenceScore(*u, &z, &ratio) == 0 ? sprintfNS("%.3f, %.3f", z, ratio) : QStringLiteral("-");
        break;
    }
    }
    return 0;
}

bool SpikeTimingBrowser::drawItem(bool askOnly, uint64_t itemID, uint32_t property, uint32_t, rectT<double>* frame)
{
    if (property == kSynchrony || property == kAsymmetry || property == kIntervals) {
        // These cells colour their significant parts: their text is rich text, drawn as such
        // (the plain cell would show the markup).
        if (askOnly)
            return true;
        GraphicsContextNS* gc = GraphicsContextNS::current();
        QVariant value;
        if (!gc || !frame || itemData(itemID, property, &value, false) != 0)
            return true;
        QTextDocument doc;
        doc.setDocumentMargin(1);
        doc.setDefaultFont(outlineView() ? outlineView()->font() : QFont());
        doc.setHtml(value.toString());
        QPainter& p = gc->painter();
        p.save();
        const QRectF cell(frame->o.x, frame->o.y, frame->s.x, frame->s.y);
        p.setClipRect(cell);
        p.translate(cell.left(), cell.top() + std::max(0.0, (cell.height() - doc.size().height()) / 2));
        doc.drawContents(&p);
        p.restore();
        return true;
    }
    if (property != kCorrelogram)
        return false;
    if (askOnly)
        return true;
    SpikeTimingUnit* u = itemAtID(int64_t(itemID), nullptr);
    GraphicsContextNS* gc = GraphicsContextNS::current();
    if (!u || !gc || !frame)
        return true;
    const Settings st = settings();
    u->calc(st.logScale, st.range, st.testMethod, st.binWidth, st.minInterval);
    const SpikeTimingUnit::CorrelogramT& c = u->correlogram;
    const int64_t n = c.counts.count();
    if (n == 0)
        return true;
    QPainter& p = gc->painter();
    p.save();
    const QRectF cell(frame->o.x, frame->o.y, frame->s.x, frame->s.y);
    p.setClipRect(cell.adjusted(-1, -1, 1, 1));
    p.setRenderHint(QPainter::Antialiasing, false);
    const double w = c.rangeTo - c.rangeFrom;
    if (w > 0) {
        int first = 0;
        if (std::sscanf(u->label.text(), "[%d]", &first) == 1 && first >= 2)
            p.fillRect(cell, QColor::fromRgbF(0.9375, 1.0, 1.0));
        const double W = cell.width() - 1, H = cell.height() - 1;
        const double left = cell.left(), bottom = cell.top() + H;
        auto xOf = [&](double t) { return left + (t - c.rangeFrom) * W / w; };
        const QColor light(Qt::lightGray);
        if (c.logScale) {
            p.setPen(light);
            for (int64_t i = u->single ? c.zeroIndex : 1; i < n; ++i) {
                const double x = left + double(i) * W / double(n);
                p.drawLine(QPointF(x, cell.top()), QPointF(x, bottom));
            }
        } else {
            const double g = std::pow(10.0, std::trunc(std::log10(w / 20)));
            // Each line at a whole multiple of the step: a sum of steps drifts below the range's
            // end and would draw one line too many there. The step is at least a two-hundredth
            // of the width, so there are a few hundred lines at most.
            const double first = std::floor(c.rangeFrom / g);
            for (int k = 0; k < 1000; ++k) {
                const double t = (first + k) * g;
                if (!(t < c.rangeTo))
                    break;
                if (t < c.rangeFrom)
                    continue;
                p.setPen(std::fabs(t) < g / 10 ? QColor(Qt::gray) : light);
                p.drawLine(QPointF(xOf(t), cell.top()), QPointF(xOf(t), bottom));
            }
            if (!u->single && c.maxCount > 0 && c.window.start >= 0)
                p.fillRect(QRectF(QPointF(left + c.window.start * W / n, cell.top()),
                                  QPointF(left + (c.window.end + 1) * W / n, bottom)),
                           QColor::fromRgbF(0.9375, 0.9375, 0.9375));
        }
        const float hi = maxValue(c.counts), lo = minValue(c.counts);
        const bool tested = (c.testMethod != 0 || u->single) && c.pValues.count() > 0;
        const QColor fg = QApplication::palette().color(QPalette::WindowText);
        for (int64_t i = u->single ? std::max(0, c.zeroIndex) : 0; i < n; ++i) {
            const float v = c.counts.data()[i];
            if (v == 0)
                continue;
            QColor colour = fg;
            if (tested) {
                const int64_t pi = u->single ? i - c.zeroIndex : i;
                const float pv = pi < c.pValues.count() ? c.pValues.data()[pi] : -1;
                colour = pv < 0 ? fg
                                : pv < 0.01f ? QColor::fromRgbF(0.9727, 0.6250, 0.8125)
                                : pv < 0.05f ? QColor::fromRgbF(0.9805, 0.1953, 0.1953)
                                             : QColor(Qt::green);
            }
            const double x0 = left + double(i) * W / double(n);
            if (cell.width() > double(n)) {
                const double h = hi == lo ? 0 : double(v - lo) * H / double(hi - lo);
                p.fillRect(QRectF(QPointF(x0, std::floor(bottom - h)), QPointF(left + double(i + 1) * W / n, bottom)),
                           colour);
            } else {
                p.setPen(colour);
                p.drawLine(QPointF(x0, bottom), QPointF(x0, bottom - v));
            }
        }
        // Normal curves of all intervals (gray) and of the significant ones (red).
        for (bool sig : {false, true}) {
            IntervalAccumulator a;
            u->accumulateIntervals(a, sig, c);
            if (a.count < 2 || a.sumOfSquares == 0)
                continue;
            const double mean = a.sum / double(a.count);
            const double var = (a.sumOfSquares - a.sum * a.sum / double(a.count)) / double(a.count);
            if (!(var > 0))
                continue;
            QPolygonF curve;
            for (int x = 0; x <= int(W); ++x) {
                const double t = c.rangeFrom + x * w / W;
                curve << QPointF(left + x, bottom - H * std::exp(-0.5 * (t - mean) * (t - mean) / var));
            }
            p.setPen(sig ? QColor::fromRgbF(0.9805, 0.1953, 0.1953) : QColor(Qt::lightGray));
            p.drawPolyline(curve);
        }
    }
    p.restore();
    return true;
}

void SpikeTimingBrowser::containerOpened(uint64_t itemID)
{
    SpikeTimingSum* sum = nullptr;
    itemAtID(int64_t(itemID), &sum);
    if (!sum || (itemID & 0xFFFF) != 1 || !root)
        return;
    sum->expanded = 1;
    std::vector<uint64_t> kids;
    for (int64_t k = 0; k < sum->children.count(); ++k)
        kids.push_back((itemID & ~uint64_t(0xFFFF)) | uint64_t(2 + k));
    root->add(kids.data(), int64_t(kids.size()), itemID);
}

void SpikeTimingBrowser::containerClosed(uint64_t itemID)
{
    SpikeTimingSum* sum = nullptr;
    itemAtID(int64_t(itemID), &sum);
    if (sum && (itemID & 0xFFFF) == 1)
        sum->expanded = 0;
}

// ---- window ------------------------------------------------------------------------------------

// No controller yet: the window is made by openWindow.
SpikeTimingDialog::SpikeTimingDialog() : dialogT(nullptr) {}

SpikeTimingDialog::~SpikeTimingDialog()
{
    stopIdleTimer();
    browser.host = nullptr;
}

void SpikeTimingDialog::registerNib()
{
    if (!nibNS::hasNib(QString::fromLatin1(kNibName)))
        nibNS::registerNib(QString::fromLatin1(kNibName), buildSpikeTimingWindow);
}

int64_t SpikeTimingDialog::openWindow(int32_t rangeMs, float binMs, float minIntervalMs)
{
    registerNib();
    if (!isOpen() && createController(kNibName) != 0)
        return kErrGeneral;
    show();
    browser.setupControls(this, kOutlineTag, rangeMs, binMs, minIntervalMs);
    browser.rebuildOutline();
    hiliteControl(1605, browser.file.isExist());
    return 0;
}

statusT SpikeTimingDialog::openFile(const fileT& location)
{
    fileT f(location);
    heapT<unsigned char> bytes;
    const statusT read = f.readEntireFile(&bytes);
    if (read != 0)
        return read;
    if (bytes.count() < 4 || bytes.data()[0] != 100 || bytes.data()[1] != 0 || bytes.data()[2] != 0 ||
        bytes.data()[3] != 0)
        return kErrGeneral;
    browser.file.set(location);
    const statusT st = readSpikeFileBytes(browser.sums, bytes.data(), bytes.count());
    if (st != 0)
        return st;
    openWindow(0, 0, 0);
    if (WindowNS* w = window())
        w->setTitle(browser.file.fileName().isNull() ? QString("") : browser.file.fileName());
    return 0;
}

void SpikeTimingDialog::requestClose() { delete this; }

void SpikeTimingDialog::close()
{
    dialogT::close();
    // Deleted from the main queue, which the quit drains after closing the windows, so that no
    // caller of close is left with a deleted object.
    if (isQuitting() && !released_) {
        released_ = true;
        dispatch_async(dispatch_get_main_queue(), [this] { delete this; });
    }
}

bool SpikeTimingDialog::hasOwnClose() { return true; }

void SpikeTimingDialog::idle()
{
    messageT save;
    save.code = cmd::save;
    doCommand(&save);
}

int64_t SpikeTimingDialog::doCommand(messageT* msg)
{
    if (msg->code == cmd::documentURL) {
        static QUrl url;
        fileT f(browser.file);
        f.setupURL();
        url = f.url;
        if (msg->pointer)
            *msg->pointer = url.isEmpty() ? 0 : reinterpret_cast<int64_t>(&url);
        return 0;
    }
    const int64_t st = browser.handleCommand(msg);
    if (st == kErrNotSupported)
        return windowT::doCommand(msg);
    if (st != 0)
        return st;
    if (msg->code == cmd::save) {
        if (WindowNS* w = window())
            w->setTitle(browser.file.fileName().isNull() ? QString("") : browser.file.fileName());
    } else if (msg->code == cmd::saveAs) {
        hiliteControl(1605, true);
    }
    return 0;
}

bool SpikeTimingDialog::action(int64_t tag)
{
    if (tag == 1605) {
        if (isControlOn(1605))
            startIdleTimer(180000);
        else
            stopIdleTimer();
        return true;
    }
    if (browser.controlChanged(tag))
        return true;
    return dialogT::action(tag);
}
