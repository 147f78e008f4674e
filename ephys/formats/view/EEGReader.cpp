#include "ephys/formats/view/EEGReader.h"

#include "ephys/formats/EDFReader.h"
#include "ephys/formats/view/EEGPlotView.h"
#include "ephys/formats/view/EEGVideoView.h"
#include "ephys/formats/NihonKodenEEGfile.h"
#include "ephys/formats/NihonKodenEEGfile_m00.h"
#include "ephys/formats/edfExport.h"
#include "core/pref.h"
#include "core/qvStatus.h"
#include "platform/gui/PrintInfoNS.h"
#include "ui/exportSavePanel.h"
#include "ui/menuT.h"
#include "ui/messageT.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTime>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kSliderSteps = 10000;

// The ten channel colours after the foreground colour's place.
const QColor& paletteColor(int k)
{
    static const QColor colors[10] = {
        QColor(),                              // the foreground colour, taken when drawing
        QColor::fromRgbF(1, 0, 0),             // red
        QColor::fromRgbF(0, 1, 0),             // green
        QColor::fromRgbF(1, 0.5, 0),           // orange
        QColor::fromRgbF(0, 0, 1),             // blue
        QColor::fromRgbF(0.5, 0.5, 0.5),       // gray
        QColor::fromRgbF(0.5, 0, 0.5),         // purple
        QColor::fromRgbF(2.0 / 3, 2.0 / 3, 2.0 / 3),  // light gray
        QColor::fromRgbF(0, 1, 1),             // cyan
        QColor::fromRgbF(1, 0, 1),             // magenta
    };
    return colors[k];
}

} // namespace

// ---- slider -----------------------------------------------------------------------------------

EEGSlider::EEGSlider(double minValue, double maxValue, double value, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), min_(minValue), max_(maxValue), value_(value)
{
    setRange(0, kSliderSteps);
    setDoubleValue(value);
    connect(this, &QSlider::valueChanged, this, [this](int pos) {
        const double t = double(pos) / kSliderSteps;
        value_ = min_ * std::pow(max_ / min_, t);
        emit doubleValueChanged(value_);
    });
}

int EEGSlider::positionOf(double v) const
{
    v = std::clamp(v, min_, max_);
    return int(std::lround(std::log(v / min_) / std::log(max_ / min_) * kSliderSteps));
}

void EEGSlider::setDoubleValue(double v)
{
    // Only positive values have a place on the scale; the value keeps its exact reading.
    value_ = std::isfinite(v) ? std::clamp(v, min_, max_) : min_;
    const bool was = blockSignals(true);
    setValue(positionOf(value_));
    blockSignals(was);
}

// ---- window description "EEGReader" -----------------------------------------------------------

WindowNS* buildEEGReaderWindow(WindowControllerNS* owner)
{
    auto* c = qobject_cast<EEGReader*>(owner);
    if (!c)
        return nullptr;
    auto* w = new WindowNS(QRectF(120, 120, 980, 620));
    auto* content = new QWidget;
    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(6, 6, 6, 6);
    grid->setSpacing(2);

    c->xaxisView_ = new EEGPlotViewAxisX;
    c->xaxisView_->setFixedHeight(30);
    c->yaxisView_ = new EEGPlotViewAxisY;
    c->yaxisView_->setFixedWidth(110);
    c->eegPlotView_ = new EEGPlotView;
    c->scrollView_ = new QScrollArea;
    c->scrollView_->setWidget(c->eegPlotView_);
    c->scrollView_->setWidgetResizable(false);
    c->scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    c->scrollView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    c->videoView_ = new EEGVideoView;
    c->videoView_->setFixedWidth(200);
    c->videoView_->setMinimumHeight(150);

    grid->addWidget(c->xaxisView_, 0, 1);
    grid->addWidget(c->yaxisView_, 1, 0);
    grid->addWidget(c->scrollView_, 1, 1);
    auto* side = new QVBoxLayout;
    side->addWidget(c->videoView_);
    side->addStretch(1);
    grid->addLayout(side, 0, 2, 2, 1);
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(1, 1);

    // Scales: seconds per point, vertical gain and row height, each kept above 0. The gain goes
    // far enough for a 24-bit recording's microvolts to fill a row (the vertical scale is that of
    // 16-bit counts over the channel's whole digital range).
    c->xRangeSlider_ = new EEGSlider(0.0002, 1.0, 0.01);
    c->yRangeSlider_ = new EEGSlider(0.05, 20000.0, 1.0);
    c->yIntervalSlider_ = new EEGSlider(8.0, 300.0, 40.0);
    c->colorSw_ = new QCheckBox(QObject::tr("Color"));
    auto* controls = new QHBoxLayout;
    controls->addWidget(new QLabel(QObject::tr("Time scale")));
    controls->addWidget(c->xRangeSlider_, 1);
    controls->addWidget(new QLabel(QObject::tr("Gain")));
    controls->addWidget(c->yRangeSlider_, 1);
    controls->addWidget(new QLabel(QObject::tr("Row height")));
    controls->addWidget(c->yIntervalSlider_, 1);
    controls->addWidget(c->colorSw_);
    grid->addLayout(controls, 2, 0, 1, 3);

    for (EEGPlotViewBase* v : std::initializer_list<EEGPlotViewBase*>{c->eegPlotView_, c->xaxisView_, c->yaxisView_})
        v->eegReader = c;
    for (EEGSlider* s : {c->xRangeSlider_, c->yRangeSlider_, c->yIntervalSlider_})
        QObject::connect(s, &EEGSlider::doubleValueChanged, c, [c, s] { c->action(s); });
    QObject::connect(c->colorSw_, &QCheckBox::toggled, c, [c] { c->action(c->colorSw_); });

    w->setContentView(content);
    // A document window: it carries the program's menus.
    w->setShowsMenuBar(true);
    return w;
}

// ---- controller ------------------------------------------------------------------------------

EEGReader::EEGReader(const QUrl& url) : eegFile_(url) {}

EEGReader::~EEGReader() = default;

EEGReader* EEGReader::initWithURL(const QUrl& url)
{
    auto* c = new EEGReader(url);
    const QString ext = QFileInfo(url.toLocalFile().isEmpty() ? url.path() : url.toLocalFile()).suffix().toLower();
    if (ext == "edf" || ext == "bdf")
        c->reader_ = std::make_unique<EDFReader>();
    else if (ext == "eeg")
        c->reader_ = std::make_unique<NihonKodenEEGfile>();
    else if (ext == "m00")
        c->reader_ = std::make_unique<NihonKodenEEGfile_m00>();
    const QString path = url.toLocalFile();
    if (!c->reader_) {
        alertOpenRefusal(path, kErrNotSupported);
        delete c;
        return nullptr;
    }
    const statusT st = c->reader_->openFile(c->eegFile_);
    if (st != 0) {
        alertOpenRefusal(path, st);
        delete c;
        return nullptr;
    }
    // A file read in spite of a departure from its format says which, where the user can find it.
    if (!c->reader_->departures.isEmpty())
        appendToLog(QStringLiteral("\n[%1 open: \"%2\" departs from its format and was read all the same: %3 (%4)]")
                        .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")), QFileInfo(path).fileName(),
                             c->reader_->departures, path));
    if (!nibNS::hasNib("EEGReader"))
        nibNS::registerNib("EEGReader", buildEEGReaderWindow);
    if (!c->initWithWindowNibName(QStringLiteral("EEGReader"))) {
        delete c;
        return nullptr;
    }
    // A viewer still open when the program quits goes with its window and recording.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [viewer = QPointer<EEGReader>(c)] {
        delete viewer.data();
    });
    c->showWindow();
    // Sizes are only known once the window has its layout.
    c->adjustFrameSize();
    c->scrollPlotTo(QPointF(0, c->eegPlotView_->bounds().height() - c->visibleRect().height() - c->vMargin()));
    return c;
}

bool EEGReader::ready() const { return reader_ && reader_->ready(); }

int64_t EEGReader::chanN() const { return reader_ ? reader_->channelCount() : 0; }

EEGChannelProtocol* EEGReader::chan(int32_t index) const
{
    return reader_ ? reader_->channelAt(index) : nullptr;
}

double EEGReader::totalDurationSec() const { return reader_ ? reader_->totalDurationSec() : 0.0; }

double EEGReader::xgain() const { return xRangeSlider_ ? xRangeSlider_->doubleValue() : 0.01; }

vec2<double> EEGReader::yrange() const
{
    const vec2<double> r = reader_ ? reader_->yrange() : vec2<double>{-32767.0, 32767.0};
    const double A = std::max(std::fabs(r.x), std::fabs(r.y));
    const double g = yRangeSlider_ ? yRangeSlider_->doubleValue() : 1.0;
    return {-A / g, A / g};
}

double EEGReader::vInterval() const { return yIntervalSlider_ ? yIntervalSlider_->doubleValue() : 40.0; }

bool EEGReader::colorSw() const { return colorSw_ && colorSw_->isChecked(); }

QColor EEGReader::colorOfChan(int64_t index, const GraphicsContextNS* ctx) const
{
    if (colorSw()) {
        const int k = int(((index % 10) + 10) % 10);
        if (k != 0)
            return paletteColor(k);
    }
    return eegForegroundColor(ctx);
}

QRectF EEGReader::visibleRect() const
{
    if (!scrollView_ || !eegPlotView_)
        return QRectF();
    const QSize port = scrollView_->viewport()->size();
    const double W = eegPlotView_->width(), H = eegPlotView_->height();
    const double x = scrollView_->horizontalScrollBar()->value();
    const double top = scrollView_->verticalScrollBar()->value();
    const double w = std::max(0.0, std::min(double(port.width()), W - x));
    const double h = std::max(0.0, std::min(double(port.height()), H - top));
    return QRectF(x, H - top - h, w, h);
}

void EEGReader::scrollPlotTo(const QPointF& origin)
{
    if (!scrollView_ || !eegPlotView_)
        return;
    const double H = eegPlotView_->height();
    const double vh = std::min(double(scrollView_->viewport()->height()), H);
    scrollView_->horizontalScrollBar()->setValue(int(std::lround(origin.x())));
    scrollView_->verticalScrollBar()->setValue(int(std::lround(H - origin.y() - vh)));
}

void EEGReader::adjustFrameSize()
{
    if (!eegPlotView_)
        return;
    const QRectF vis = visibleRect();
    const double W = eegPlotView_->width(), H = eegPlotView_->height();
    const double fx = W != 0 ? (vis.x() + std::min(vis.width(), 0.0)) / W : 0.0;
    const double fy = H != 0 ? (vis.y() + std::max(vis.height(), 0.0)) / H : 1.0;
    const double g = xgain();
    double newW = g > 0 ? totalDurationSec() / g : 0.0;
    double newH = vInterval() * double(chanN()) + 2 * vMargin();
    // The window system cannot make a view larger than this; longer recordings at fine scales
    // are shown at the widest plot it allows.
    newW = std::clamp(std::isfinite(newW) ? newW : 0.0, 0.0, double(QWIDGETSIZE_MAX));
    newH = std::clamp(std::isfinite(newH) ? newH : 0.0, 0.0, double(QWIDGETSIZE_MAX));
    eegPlotView_->resize(int(std::lround(newW)), int(std::lround(newH)));
    scrollPlotTo(QPointF(newW * fx, newH * fy - std::fabs(vis.height())));
    eegPlotView_->setNeedsDisplay(true);
    if (xaxisView_)
        xaxisView_->setNeedsDisplay(true);
    if (yaxisView_)
        yaxisView_->setNeedsDisplay(true);
}

void EEGReader::action(QObject*)
{
    Pref("EEGReader_xRangeSlider").setValue(float(xRangeSlider_->doubleValue()));
    Pref("EEGReader_yRangeSlider").setValue(float(yRangeSlider_->doubleValue()));
    Pref("EEGReader_yIntervalSlider").setValue(float(yIntervalSlider_->doubleValue()));
    Pref("EEGReader_colorSw").setValue(int(colorSw_->isChecked() ? 1 : 0));
    adjustFrameSize();
    eegPlotView_->setNeedsDisplay(true);
}

void EEGReader::actionExportEDF(QObject*)
{
    // The EDF beside the recording, never the recording itself.
    auto* panel = new ExportSavePanel(window(), QStringLiteral("Export as EDF"), eegFile_.toLocalFile(), QStringLiteral("edf"));
    panel->setOption(QFileDialog::ShowDirsOnly, false);
    panel->setWindowModality(Qt::WindowModal);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<EEGReader> self(this);
    QObject::connect(panel, &QFileDialog::finished, panel, [panel, self](int result) {
        const QList<QUrl> urls = panel->selectedUrls();
        if (self && result == QDialog::Accepted && !urls.isEmpty())
            alertErrorCode(self->exportEDF(urls.first()));
    });
    panel->open();
}

statusT EEGReader::exportEDF(const QUrl& url)
{
    if (!reader_ || !reader_->ready())
        return errorMessage("The recording is not open.");
    if (!url.isLocalFile())
        return kErrNotSupported;
    return exportEEGToEDF(*reader_, url.toLocalFile());
}

int64_t EEGReader::receiveMessage(messageT* msg)
{
    if (!msg)
        return 270;
    if (msg->code == 30013) {
        auto* menu = reinterpret_cast<menuT*>(intptr_t(msg->value1));
        if (!menu)
            return 0;
        if (QAction* a = menu->insertItem(kExportEdfTag, QStringLiteral("Export as EDF"), -1, 0, 0, false))
            a->setEnabled(ready());
        return 0;
    }
    if (msg->code == 30014 && msg->value1 == kExportEdfTag) {
        if (!ready())
            return 270;
        actionExportEDF(nullptr);
        return 0;
    }
    return 270;
}

PasteboardWritersNS EEGReader::pasteboardWriters()
{
    // One item: the traces in view as the print shows them (no sliders or scroll bars), and
    // their values as text for a spreadsheet.
    const QImage shot = printPicture(GraphicsContextNS::Destination::Screen);
    const QString values = shownValuesText();
    if (shot.isNull() && values.isEmpty())
        return {};
    PasteboardItemNS item;
    if (!shot.isNull())
        item = PasteboardWriterNS::image(ImageNS::fromImage(shot, QSizeF(shot.size()))).toItem();
    if (!values.isEmpty())
        item.setString(values, pbNS::String);
    return {PasteboardWriterNS::item(item)};
}

std::vector<int64_t> EEGReader::shownChannels() const
{
    std::vector<int64_t> shown;
    if (!eegPlotView_ || chanN() <= 0)
        return shown;
    // Row k is centred vMargin + (k + 0.5) rows below the plot's top; a row counts when its centre
    // is in view.
    const QRectF vis = visibleRect();
    const double H = eegPlotView_->height(), row = vInterval();
    const double top = H - (vis.y() + vis.height()), bottom = H - vis.y();
    for (int64_t k = 0; k < chanN(); ++k) {
        const double centre = vMargin() + (double(k) + 0.5) * row;
        if (centre >= top && centre <= bottom)
            shown.push_back(k);
    }
    return shown;
}

QString EEGReader::shownValuesText() const
{
    const std::vector<int64_t> shown = shownChannels();
    if (shown.empty() || !eegPlotView_ || eegPlotView_->width() <= 0)
        return QString();
    const QRectF vis = visibleRect();
    const double T = totalDurationSec(), W = eegPlotView_->width();
    const double t0 = std::clamp(vis.x() * T / W, 0.0, T), t1 = std::clamp((vis.x() + vis.width()) * T / W, 0.0, T);
    // The time column is that of the first shown channel's samples; the others are read at the
    // same times (channels of other rates at their nearest sample).
    const EEGChannelProtocol* first = chan(int32_t(shown.front()));
    if (!first || first->sampleSec() <= 0)
        return QString();
    const int64_t i0 = std::clamp<int64_t>(std::llround(std::ceil(t0 / first->sampleSec() - 1e-9)), 0, first->sampleN());
    const int64_t i1 = std::clamp<int64_t>(std::llround(std::floor(t1 / first->sampleSec() + 1e-9)) + 1, i0, first->sampleN());
    // A spreadsheet's worth: a screen of a long, fast recording at its widest scale is cut at two
    // million values (some 20 MB of text), from its start.
    const int64_t n = std::min<int64_t>(i1 - i0, std::max<int64_t>(1, 2000000 / int64_t(shown.size())));
    if (n <= 0)
        return QString();
    QString text = QStringLiteral("time (s)");
    std::vector<std::vector<double>> columns;
    for (int64_t k : shown) {
        const EEGChannelProtocol* c = chan(int32_t(k));
        const QString unit = c ? c->unit().trimmed() : QString();
        text += QLatin1Char('\t') + (c ? c->label().trimmed() : QString()) +
                (unit.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(unit));
        columns.push_back(c ? physicalValues(*c, first->sampleSec() * double(i0), first->sampleSec(), n)
                            : std::vector<double>(size_t(n), 0.0));
    }
    text += QLatin1Char('\n');
    for (int64_t i = 0; i < n; ++i) {
        text += QString::number(first->sampleSec() * double(i0 + i), 'g', 10);
        for (const std::vector<double>& col : columns)
            text += QLatin1Char('\t') + QString::number(col[size_t(i)], 'g', 8);
        text += QLatin1Char('\n');
    }
    return text;
}

std::vector<double> EEGReader::physicalValues(const EEGChannelProtocol& c, double startSec, double stepSec, int64_t n)
{
    std::vector<double> out(size_t(std::max<int64_t>(n, 0)), 0.0);
    if (n <= 0 || c.sampleN() <= 0)
        return out;
    // The channel's digital range maps onto its physical range, as the file's header gives them.
    const vec2<int32_t> dig = c.digRange();
    const vec2<double> phys = c.physRange();
    const double span = double(dig.y) - double(dig.x);
    const double gain = span != 0 ? (phys.y - phys.x) / span : 1.0;
    const double offset = span != 0 ? phys.x - gain * double(dig.x) : 0.0;
    // The nearest sample to each time: times made from another channel's sample steps land a
    // rounding error away from this channel's own.
    const double own = c.sampleSec();
    auto index = [&](double t) {
        const double v = own > 0 ? std::round(t / own) : 0.0;
        return std::isfinite(v) ? std::clamp<int64_t>(int64_t(std::clamp(v, -1.0, 9.0e15)), 0, c.sampleN() - 1) : 0;
    };
    const int64_t a = index(startSec), b = std::max(a, index(startSec + stepSec * double(n - 1)));
    heapT<double> raw;
    c.readDataAt(a, b - a + 1, raw);
    for (int64_t i = 0; i < n; ++i) {
        const int64_t j = std::clamp<int64_t>(index(startSec + stepSec * double(i)), a, b) - a;
        if (j < raw.count())
            out[size_t(i)] = offset + gain * raw.data()[j];
    }
    return out;
}

bool EEGReader::mouseMoved(const EventNS& event)
{
    if (xaxisView_)
        return xaxisView_->mouseMoved(event);
    return false;
}

void EEGReader::awakeFromNib() { windowDidLoad(); }

void EEGReader::windowDidLoad()
{
    WindowNS* w = window();
    if (!w)
        return;
    w->setTitle(QFileInfo(eegFile_.toLocalFile()).fileName());
    videoView_->setupWithEEGfile(eegFile_);
    w->setAcceptsMouseMovedEvents(true);
    // A new viewer opens with the last one's scales: every stored value above 0 is taken. Read
    // as a whole number first, the time scale (0.0002 to 1 s a point) and any gain below 1 would
    // read 0 and never come back; a preference not stored (0) keeps the layout's value.
    const std::pair<const char*, EEGSlider*> sliders[3] = {{"EEGReader_xRangeSlider", xRangeSlider_},
                                                           {"EEGReader_yRangeSlider", yRangeSlider_},
                                                           {"EEGReader_yIntervalSlider", yIntervalSlider_}};
    for (const auto& [key, slider] : sliders) {
        const float stored = Pref(key).floatValue(0);
        if (stored > 0 && std::isfinite(stored))
            slider->setDoubleValue(double(stored));
    }
    {
        const bool was = colorSw_->blockSignals(true);
        colorSw_->setChecked(Pref("EEGReader_colorSw").intValue(0) != 0);
        colorSw_->blockSignals(was);
    }
    xaxisView_->awakeFromNib();
    yaxisView_->awakeFromNib();
    adjustFrameSize();
    scrollPlotTo(QPointF(0, eegPlotView_->bounds().height() - visibleRect().height() - vMargin()));
    eegPlotView_->setNeedsDisplay(true);
}

bool EEGReader::respondsToAction(std::string_view action) const
{
    return action == "closeWindow:" || action == "print:" || WindowControllerNS::respondsToAction(action);
}

void EEGReader::performAction(std::string_view action, QObject* sender)
{
    if (action == "closeWindow:") {
        close();
    } else if (action == "print:") {
        QPrinter printer(QPrinter::HighResolution);
        // The job starts from the page set-up; the panel's own changes hold for this print only.
        PrintInfoNS::startFromSharedPageLayout(printer);
        QPrintDialog dialog(&printer, window());
        if (dialog.exec() == QDialog::Accepted)
            alertErrorCode(printTraces(printer));
    } else {
        WindowControllerNS::performAction(action, sender);
    }
}

QImage EEGReader::printPicture(GraphicsContextNS::Destination destination)
{
    if (!eegPlotView_ || !xaxisView_ || !yaxisView_ || !scrollView_)
        return QImage();
    // What the window shows of the recording, without its controls: the time axis over the
    // traces in view, the channel labels at their left.
    const QRectF vis = visibleRect();
    const int left = yaxisView_->width();
    const int top = xaxisView_->height();
    const int w = int(std::lround(vis.width())), h = int(std::lround(vis.height()));
    if (w <= 0 || h <= 0)
        return QImage();
    QImage picture(left + w, top + h, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::white);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.save();
    p.translate(left, 0);
    p.setClipRect(QRect(0, 0, w, top));
    xaxisView_->renderInto(p, destination, xaxisView_->bounds());
    p.restore();
    p.save();
    // The label axis is placed beside the viewport as in the window.
    const int portTop = scrollView_->viewport()->mapTo(window()->contentView(), QPoint(0, 0)).y() -
                        yaxisView_->mapTo(window()->contentView(), QPoint(0, 0)).y();
    p.translate(0, top - portTop);
    p.setClipRect(QRect(0, portTop, left, h));
    yaxisView_->renderInto(p, destination, yaxisView_->bounds());
    p.restore();
    p.save();
    p.translate(left, top);
    p.setClipRect(QRect(0, 0, w, h));
    eegPlotView_->renderInto(p, destination, vis);
    p.restore();
    p.end();
    return picture;
}

statusT EEGReader::printTraces(QPagedPaintDevice& device)
{
    const QImage shot = printPicture(GraphicsContextNS::Destination::Printer);
    QPainter painter;
    if (shot.isNull() || !painter.begin(&device))
        return errorMessage("The traces could not be printed.");
    // Scaled onto the page with its proportions kept.
    const QRect page = painter.viewport();
    const QSize fit = shot.size().scaled(page.size(), Qt::KeepAspectRatio);
    painter.drawImage(QRect(page.topLeft(), fit), shot);
    painter.end();
    return 0;
}

void EEGReader::windowWillClose()
{
    if (closing_)
        return;
    closing_ = true;
    deleteLater();
}
