#include "sequence/measure/view/SeqImageClusterAnalysisWindow.h"

#include "sequence/measure/SeqImageClusterSamples.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/SeqRoiBlink.h"
#include "plot/view/GraphPlacardNS.h"
#include "plot/graphAxis.h"
#include "core/pref.h"
#include "ui/wincNS.h"

#include <QAction>
#include <QButtonGroup>
#include <QClipboard>
#include <QColorDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace {

// The cluster colours, largest cluster first (the platform's named colours as their RGB).
std::vector<graph::Color> clusterColours()
{
    const auto c16 = [](unsigned r, unsigned g, unsigned b) { return graph::Color::rgb16(r, g, b); };
    return {graph::Color::rgb(1.0 / 3, 1.0 / 3, 1.0 / 3), c16(32768, 65535, 32768), c16(61440, 0, 0),
            c16(2048, 2048, 65535), graph::Color::rgb(0, 1, 1), c16(65535, 39168, 65535),
            graph::Color::rgb(1, 0, 1), graph::Color::rgb(1, 0.5, 0), graph::Color::black(),
            c16(40960, 0, 40960), c16(13056, 65535, 65535), c16(22272, 0, 0), graph::Color::rgb(0.5, 0, 0.5),
            graph::Color::rgb(0.6, 0.4, 0.2), c16(39168, 39168, 0), c16(0, 27520, 27520), c16(0, 4096, 32768),
            c16(60928, 18688, 10368)};
}

// The colour wells' colours when the window opens.
const std::array<QColor, 3> kClusterWellDefaults{QColor::fromRgbF(0, 0.7f, 0), QColor(Qt::red), QColor(Qt::blue)};

graph::Color clusterGraphColour(const QColor& c)
{
    return graph::Color::rgb(c.redF(), c.greenF(), c.blueF(), c.alphaF());
}

// A colour well: a swatch of its colour; a click offers the colour panel, and the colour
// chosen there becomes the well's (the window is told through its `chosen` function).
class ClusterColourWell : public QPushButton {
public:
    explicit ClusterColourWell(QWidget* parent) : QPushButton(parent)
    {
        setFixedSize(36, 20);
        QObject::connect(this, &QPushButton::clicked, this, [this] {
            const QColor c = QColorDialog::getColor(colour, this);
            if (c.isValid() && chosen)
                chosen(c);
        });
    }
    QColor colour;
    std::function<void(const QColor&)> chosen;

protected:
    void paintEvent(QPaintEvent* e) override
    {
        QPushButton::paintEvent(e);
        QPainter p(this);
        p.fillRect(rect().adjusted(5, 4, -5, -4), isEnabled() ? colour : palette().color(QPalette::Disabled, QPalette::Button));
    }
};

QString scatterKey(int k, bool x)
{
    return QStringLiteral("SeqImageCulsterAnalysisScatterPlot%1_chan_%2").arg(k).arg(x ? QStringLiteral("x") : QStringLiteral("y"));
}

// A scatter plot that tells the window of a click after handling it itself.
class ClusterScatterView : public GraphViewNS {
public:
    using GraphViewNS::GraphViewNS;
    std::function<void()> clicked;
    bool mouseUp(const EventNS& event) override
    {
        const bool handled = GraphViewNS::mouseUp(event);
        if (clicked)
            clicked();
        return handled;
    }
};

// The first data set (and its colour) goes last; the others move up.
void rotateClusterSets(graph::PlotXY<double, double>* plot)
{
    const int64_t n = plot ? plot->yData.count() : 0;
    if (n < 2)
        return;
    plot->yData.adopt(plot->yData.takeAt(0));
    if (plot->xData.count() == n)
        plot->xData.adopt(plot->xData.takeAt(0));
    if (int64_t(plot->colors.size()) >= n)
        std::rotate(plot->colors.begin(), plot->colors.begin() + 1, plot->colors.begin() + n);
}

std::map<const void*, QPointer<SeqImageClusterAnalysisWindow>>& clusterWindows()
{
    static std::map<const void*, QPointer<SeqImageClusterAnalysisWindow>> open;
    return open;
}

QLineEdit* clusterField(QWidget* parent, const QString& text)
{
    auto* e = new QLineEdit(text, parent);
    e->setMaximumWidth(80);
    return e;
}

} // namespace

SeqImageClusterAnalysisWindow::SeqImageClusterAnalysisWindow(SeqImageOnDisk* seq, const QString& title, QWidget* parent)
    : QWidget(parent, Qt::Window), seq_(seq), model_(seq, seq ? seq->channelCount() : 0)
{
    setWindowTitle(title);
    const int chanN = int(model_.actualChanN());
    const ClusterAnalysisSettings& s = model_.settings;
    auto* grid = new QGridLayout(this);

    auto* controls = new QGridLayout;
    pixelOrRoi_ = new QButtonGroup(this);
    auto* pix = new QRadioButton(QStringLiteral("pixels"), this);
    auto* roi = new QRadioButton(QStringLiteral("ROIs"), this);
    pixelOrRoi_->addButton(pix, 0);
    pixelOrRoi_->addButton(roi, 1);
    (s.targetRoiOrPix == 1 ? roi : pix)->setChecked(true);
    pixelBin_ = clusterField(this, QString::number(s.pixelBin));
    histWinN_ = clusterField(this, QString::number(s.histWinN));
    expand_ = clusterField(this, QString::number(double(s.chan2RoiExpandFactor)));
    backMode_ = new QButtonGroup(this);
    auto* fixedBack = new QRadioButton(QStringLiteral("fixed back"), this);
    auto* secondPeak = new QRadioButton(QStringLiteral("2nd peak"), this);
    backMode_->addButton(fixedBack, 0);
    backMode_->addButton(secondPeak, 1);
    (s.backFixed ? fixedBack : secondPeak)->setChecked(true);
    controls->addWidget(pix, 0, 0);
    controls->addWidget(roi, 0, 1);
    controls->addWidget(fixedBack, 0, 8);
    controls->addWidget(secondPeak, 0, 9);
    controls->addWidget(new QLabel(QStringLiteral("bin"), this), 0, 2);
    controls->addWidget(pixelBin_, 0, 3);
    controls->addWidget(new QLabel(QStringLiteral("hist bins"), this), 0, 4);
    controls->addWidget(histWinN_, 0, 5);
    controls->addWidget(new QLabel(QStringLiteral("ch2 ROI factor"), this), 0, 6);
    controls->addWidget(expand_, 0, 7);
    for (int c = 0; c < 3; ++c) {
        const DispLutRecord* r = seq && c < chanN ? seq->dispModeLutRecord(c, -1) : nullptr;
        const double lo = r ? r->dispMin : 0, hi = r ? r->dispMax : 0;
        model_.range[size_t(c)] = vec2<double>(lo, hi);
        model_.back[size_t(c)] = float(lo);
        title_[size_t(c)] = clusterField(this, QStringLiteral("ch%1").arg(c + 1));
        fixBack_[size_t(c)] = clusterField(this, QString::number(lo));
        secPeak_[size_t(c)] = clusterField(this, QStringLiteral("0"));
        rangeFrom_[size_t(c)] = clusterField(this, QString::number(lo));
        rangeTo_[size_t(c)] = clusterField(this, QString::number(hi));
        target_[size_t(c)] = new QCheckBox(QStringLiteral("GMM target"), this);
        target_[size_t(c)]->setChecked(s.gmmTarget[size_t(c)]);
        auto* well = new ClusterColourWell(this);
        well->colour = kClusterWellDefaults[size_t(c)];
        well->chosen = [this, c](const QColor& chosen) { setChannelColour(c, chosen); };
        colourWell_[size_t(c)] = well;
        colour_[size_t(c)] = well->colour;
        controls->addWidget(title_[size_t(c)], c + 1, 0);
        controls->addWidget(well, c + 1, 1);
        controls->addWidget(new QLabel(QStringLiteral("back"), this), c + 1, 2);
        controls->addWidget(fixBack_[size_t(c)], c + 1, 3);
        controls->addWidget(new QLabel(QStringLiteral("2nd peak"), this), c + 1, 4);
        controls->addWidget(secPeak_[size_t(c)], c + 1, 5);
        controls->addWidget(new QLabel(QStringLiteral("range"), this), c + 1, 6);
        controls->addWidget(rangeFrom_[size_t(c)], c + 1, 7);
        controls->addWidget(rangeTo_[size_t(c)], c + 1, 8);
        controls->addWidget(target_[size_t(c)], c + 1, 9);
        const bool on = c < chanN;
        for (QWidget* w : {static_cast<QWidget*>(title_[size_t(c)]), static_cast<QWidget*>(well),
                           static_cast<QWidget*>(fixBack_[size_t(c)]), static_cast<QWidget*>(secPeak_[size_t(c)]),
                           static_cast<QWidget*>(rangeFrom_[size_t(c)]), static_cast<QWidget*>(rangeTo_[size_t(c)]),
                           static_cast<QWidget*>(target_[size_t(c)])})
            w->setEnabled(on);
    }
    expand_->setEnabled(chanN >= 2);

    gmmButton_ = new QCheckBox(QStringLiteral("GMM"), this);
    gmmButton_->setChecked(s.gmm);
    update_ = new QPushButton(QStringLiteral("update"), this);
    update_->setEnabled(false);
    clusterN_ = clusterField(this, QString::number(std::max(s.gmmClusterN, 1)));
    kmIter_ = clusterField(this, QString::number(s.gmmKmIter));
    emIter_ = clusterField(this, QString::number(s.gmmEmIter));
    varFloor_ = clusterField(this, QString::number(s.gmmVarFloor));
    const auto combo = [this](QStringList items, int index) {
        auto* c = new QComboBox(this);
        c->addItems(items);
        c->setCurrentIndex(std::clamp(index, 0, int(items.size()) - 1));
        return c;
    };
    method_ = combo({QStringLiteral("full"), QStringLiteral("diag")}, s.gmmMethod);
    distLearn_ = combo({QStringLiteral("Euclidean"), QStringLiteral("Mahalanobis")}, s.gmmDistLearn);
    distAssign_ = combo({QStringLiteral("Euclidean"), QStringLiteral("probabilistic")}, s.gmmDistAssign);
    // A new window has no model to keep: "keep existing" becomes "static spread".
    seedMode_ = combo({QStringLiteral("random subset"), QStringLiteral("keep existing"), QStringLiteral("static subset"),
                       QStringLiteral("static spread"), QStringLiteral("random spread")},
                      s.gmmSeedMode == 1 ? 3 : s.gmmSeedMode);
    // The first training, with the model already on, takes the seed shown (nothing is stored
    // until a setting changes).
    model_.settings.gmmSeedMode = seedMode_->currentIndex();
    auto* gmmRow = new QGridLayout;
    int col = 0;
    gmmRow->addWidget(gmmButton_, 0, col++);
    gmmRow->addWidget(update_, 0, col++);
    for (auto [label, w] : {std::pair<const char*, QWidget*>{"clusters", clusterN_}, {"k-means", kmIter_},
                            {"EM", emIter_}, {"var floor", varFloor_}}) {
        gmmRow->addWidget(new QLabel(QString::fromLatin1(label), this), 0, col++);
        gmmRow->addWidget(w, 0, col++);
    }
    gmmRow->addWidget(method_, 1, 0);
    gmmRow->addWidget(distLearn_, 1, 1);
    gmmRow->addWidget(distAssign_, 1, 2);
    gmmRow->addWidget(seedMode_, 1, 3);

    histView_ = new GraphViewNS(this);
    histView_->setDelegate(this);
    while (histView_->graph()->plots.count() > 0)
        histView_->graph()->plots.deleteAt(0);
    for (int c = 0; c < chanN; ++c) {
        auto* p = new graph::PlotY<long>(histView_->graph());
        histView_->graph()->plots.adopt(p);
        p->colors = {clusterGraphColour(colour_[size_t(c)])};
        p->lineWidth = s.histoLineWidth;
    }
    beltView_ = new GraphViewNS(this);
    beltView_->setDelegate(this);
    while (beltView_->graph()->plots.count() > 0)
        beltView_->graph()->plots.deleteAt(0);
    belt_ = new graph::PlotBelt(beltView_->graph());
    beltView_->graph()->plots.adopt(belt_);
    belt_->colors = clusterColours();
    // The belt alone: its first axes are not drawn (their ticks would only count the view).
    if (graph::Axis* a = beltView_->graph()->firstXAxis())
        a->visible = false;
    if (graph::Axis* a = beltView_->graph()->firstYAxis())
        a->visible = false;
    beltView_->setMaximumHeight(60);

    const vec2<int> defaults[3] = {{0, 1}, {0, 2}, {1, 2}};
    auto* scatterRow = new QGridLayout;
    for (int k = 0; k < 3; ++k) {
        Scatter& sc = scatter_[size_t(k)];
        auto* view = new ClusterScatterView(this);
        view->clicked = [this] { rotateGmmOrder(); };
        sc.view = view;
        while (sc.view->graph()->plots.count() > 0)
            sc.view->graph()->plots.deleteAt(0);
        sc.x = new QComboBox(this);
        sc.y = new QComboBox(this);
        for (QComboBox* b : {sc.x, sc.y}) {
            b->addItem(QStringLiteral("-"));
            for (int c = 0; c < 3; ++c)
                b->addItem(QStringLiteral("ch%1").arg(c + 1));
        }
        int x = Pref(scatterKey(k, true)).intValue(0), y = Pref(scatterKey(k, false)).intValue(0);
        if (x == 0 && y == 0) {
            x = defaults[k].x;
            y = defaults[k].y;
        }
        sc.x->setCurrentIndex(std::clamp(x + 1, 0, 3));
        sc.y->setCurrentIndex(std::clamp(y + 1, 0, 3));
        const bool shown = chanN >= 2 && !(chanN == 2 && k >= 1);
        if (shown) {
            sc.view->setDelegate(this);
            sc.plot = new graph::PlotXY<double, double>(sc.view->graph());
            sc.view->graph()->plots.adopt(sc.plot);
            sc.plot->style = 1;
            sc.plot->lineWidth = s.dotplotLineWidth;
        }
        for (QWidget* w : {static_cast<QWidget*>(sc.view), static_cast<QWidget*>(sc.x), static_cast<QWidget*>(sc.y)})
            w->setVisible(shown);
        scatterRow->addWidget(sc.view, 0, k);
        auto* axes = new QHBoxLayout;
        axes->addWidget(sc.x);
        axes->addWidget(sc.y);
        scatterRow->addLayout(axes, 1, k);
        for (QComboBox* b : {sc.x, sc.y})
            QObject::connect(b, &QComboBox::currentIndexChanged, this, [this, k] {
                const vec2<int> ch = channels(k);
                Pref(scatterKey(k, true)).setValue(ch.x);
                Pref(scatterKey(k, false)).setValue(ch.y);
                // A plot without one of its channels hides itself.
                scatter_[size_t(k)].view->setVisible(ch.x >= 0 && ch.y >= 0);
                scatter_[size_t(k)].view->clearDataAndSetNeedsDisplay();
            });
    }

    grid->addLayout(controls, 0, 0);
    grid->addLayout(gmmRow, 1, 0);
    grid->addWidget(histView_, 2, 0);
    grid->addWidget(beltView_, 3, 0);
    grid->addLayout(scatterRow, 4, 0);
    histView_->setMinimumHeight(160);

    for (QButtonGroup* group : {pixelOrRoi_, backMode_})
        QObject::connect(group, &QButtonGroup::idToggled, this, [this, group](int, bool on) {
            // Both buttons of the group toggle: the one switched on tells.
            if (on)
                controlChanged(group);
        });
    for (QCheckBox* b : {gmmButton_, target_[0], target_[1], target_[2]})
        QObject::connect(b, &QCheckBox::toggled, this, [this, b] { controlChanged(b); });
    QObject::connect(update_, &QPushButton::clicked, this, [this] { controlChanged(update_); });
    for (QComboBox* b : {method_, distLearn_, distAssign_, seedMode_})
        QObject::connect(b, &QComboBox::currentIndexChanged, this, [this, b] { controlChanged(b); });
    // The kind shown is the one "update" will train, even while the model waits for it.
    QObject::connect(method_, &QComboBox::currentIndexChanged, this, [this] { updateSeedMenu(); });
    std::vector<QLineEdit*> fields{pixelBin_, histWinN_, expand_, clusterN_, kmIter_, emIter_, varFloor_};
    for (int c = 0; c < 3; ++c)
        for (QLineEdit* e : {fixBack_[size_t(c)], secPeak_[size_t(c)], rangeFrom_[size_t(c)], rangeTo_[size_t(c)]})
            fields.push_back(e);
    for (QLineEdit* e : fields)
        QObject::connect(e, &QLineEdit::textEdited, this, [this, e] { controlChanged(e); });

    updateSeedMenu();
    model_.needsCalcBase = true;
    model_.gmmNeedsCalc = true;
    resize(720, 720);
}

SeqImageClusterAnalysisWindow::~SeqImageClusterAnalysisWindow()
{
    for (GraphViewNS* v : {histView_, beltView_, scatter_[0].view, scatter_[1].view, scatter_[2].view})
        if (v)
            v->setDelegate(nullptr);
}

vec2<int> SeqImageClusterAnalysisWindow::channels(int k) const
{
    const Scatter& sc = scatter_[size_t(k)];
    return {sc.x->currentIndex() - 1, sc.y->currentIndex() - 1};
}

void SeqImageClusterAnalysisWindow::readControls()
{
    ClusterAnalysisSettings& s = model_.settings;
    s.targetRoiOrPix = std::max(pixelOrRoi_->checkedId(), 0);
    s.backFixed = backMode_->checkedId() == 0;
    s.pixelBin = pixelBin_->text().toInt();
    s.histWinN = histWinN_->text().toInt();
    s.chan2RoiExpandFactor = expand_->text().toFloat();
    s.gmm = gmmButton_->isChecked();
    for (int c = 0; c < 3; ++c) {
        s.gmmTarget[size_t(c)] = target_[size_t(c)]->isChecked();
        model_.back[size_t(c)] = fixBack_[size_t(c)]->text().toFloat();
        model_.secPeak[size_t(c)] = secPeak_[size_t(c)]->text().toDouble();
        model_.range[size_t(c)] = vec2<double>(rangeFrom_[size_t(c)]->text().toDouble(), rangeTo_[size_t(c)]->text().toDouble());
    }
    s.gmmClusterN = clusterN_->text().toInt();
    s.gmmKmIter = kmIter_->text().toInt();
    s.gmmEmIter = emIter_->text().toInt();
    s.gmmVarFloor = varFloor_->text().toDouble();
    s.gmmMethod = method_->currentIndex();
    s.gmmDistLearn = distLearn_->currentIndex();
    s.gmmDistAssign = distAssign_->currentIndex();
    s.gmmSeedMode = seedMode_->currentIndex();
}

void SeqImageClusterAnalysisWindow::controlChanged(QObject* sender)
{
    if (sender == pixelOrRoi_ || sender == pixelBin_ || sender == expand_)
        model_.needsCalcBase = true;
    if (gmmButton_->isChecked() && sender != update_) {
        update_->setEnabled(true);
        return;
    }
    update_->setEnabled(false);
    readControls();
    model_.settings.store();
    // The background mode, backgrounds, second peaks, ranges and the histogram bins only shape
    // the histograms and the log.
    bool histOnly = sender == histWinN_ || sender == backMode_;
    for (int c = 0; c < 3; ++c)
        histOnly = histOnly || sender == fixBack_[size_t(c)] || sender == secPeak_[size_t(c)] ||
                   sender == rangeFrom_[size_t(c)] || sender == rangeTo_[size_t(c)];
    if (!histOnly)
        model_.gmmNeedsCalc = true;
    redrawAll();
}

void SeqImageClusterAnalysisWindow::updateSeedMenu()
{
    if (auto* items = qobject_cast<QStandardItemModel*>(seedMode_->model()))
        if (QStandardItem* keep = items->item(1))
            keep->setEnabled(model_.canKeepExisting(method_->currentIndex() == 1));
}

void SeqImageClusterAnalysisWindow::mouseMovedInBioImage(int64_t frame, int64_t chan, int64_t subregion, vec2<double> pos)
{
    if (!model_.isTargetPixel())
        return;
    const bool was = mouse_.valid;
    mouse_.valid = frame >= 0;
    mouse_.frame = frame;
    mouse_.chan = chan;
    mouse_.subregion = subregion;
    mouse_.pos = vec2<int>(int(pos.x), int(pos.y));
    if (mouse_.valid || was)
        redrawScatterPlots();
}

int64_t SeqImageClusterAnalysisWindow::markerSample() const
{
    int64_t i = -1;
    if (!model_.isTargetPixel()) {
        // The marker blinks with the selected ROI: none in the ROI's hidden phase.
        if (!seq_ || seqRoiBlinkOn(*seq_, false, true))
            return -1;
        i = seq_->selectedRoiIndex();
    } else if (mouse_.valid && seq_ && mouse_.subregion == 0) {
        // The samples are the bins of sub-region 0 as they were binned: a pixel of the unused
        // last columns or rows, or of a bin the mask left out, has no sample.
        const auto* exclude = reinterpret_cast<const uint8_t*>(seq_->mask.bitPlane(0));
        i = binSampleIndex(mouse_.pos, model_.settings.pixelBin, seq_->subregionRect(0), exclude);
    }
    return i >= 0 && i < model_.n() ? i : -1;
}

void SeqImageClusterAnalysisWindow::graphViewDrawPost(GraphViewNS* view, graph::Canvas* canvas)
{
    const int k = scatterIndex(view);
    if (k < 0 || !canvas || !canvas->drawsToScreen() || !scatter_[size_t(k)].plot)
        return;
    const vec2<int> ch = channels(k);
    const int64_t i = markerSample();
    if (!model_.isChannelsValid(ch) || i < 0)
        return;
    const auto* plot = scatter_[size_t(k)].plot;
    const double px = plot->xAxis->pixelOf(double(model_.mean()[size_t(ch.x)][size_t(i)]));
    const double py = plot->yAxis->pixelOf(double(model_.mean()[size_t(ch.y)][size_t(i)]));
    graph::Path plus;
    plus.moveTo(px - 5, py);
    plus.lineTo(px + 5, py);
    plus.moveTo(px, py - 5);
    plus.lineTo(px, py + 5);
    canvas->save();
    plus.lineWidth = 2;
    canvas->setColor(graph::Color::white());
    canvas->stroke(plus);
    plus.lineWidth = 1;
    canvas->setColor(graph::defaultForeground());
    canvas->stroke(plus);
    canvas->restore();
}

QColor SeqImageClusterAnalysisWindow::channelColour(int c) const
{
    return c >= 0 && c < 3 ? colour_[size_t(c)] : QColor();
}

void SeqImageClusterAnalysisWindow::setChannelColour(int c, const QColor& colour)
{
    if (c < 0 || c > 2 || !colour.isValid())
        return;
    colour_[size_t(c)] = colour;
    if (auto* well = static_cast<ClusterColourWell*>(colourWell_[size_t(c)])) {
        well->colour = colour;
        well->update();
    }
    if (c < int(histView_->graph()->plots.count()))
        histView_->graph()->plots.elementAt(c)->colors = {clusterGraphColour(colour)};
    controlChanged(colourWell_[size_t(c)]);
}

int64_t SeqImageClusterAnalysisWindow::message(int64_t code)
{
    if (code != SeqImage::kFlashActiveRoiCommand)
        return kErrNotSupported;
    if (!model_.isTargetPixel())
        redrawScatterPlots();
    return 0;
}

void SeqImageClusterAnalysisWindow::redrawScatterPlots()
{
    for (Scatter& sc : scatter_)
        if (sc.plot) {
            sc.view->update();
            ++scatterRedraws_;
        }
}

void SeqImageClusterAnalysisWindow::rotateGmmOrder()
{
    for (Scatter& sc : scatter_)
        if (sc.plot && sc.plot->yData.count() >= 2) {
            rotateClusterSets(sc.plot);
            sc.view->update();
        }
}

void SeqImageClusterAnalysisWindow::redrawAll()
{
    histView_->clearDataAndSetNeedsDisplay();
    for (int k = 0; k < 3; ++k) {
        const Scatter& sc = scatter_[size_t(k)];
        // A plot whose pair names no channel hides, as its axis menus hide it; a plot left out
        // for want of channels stays hidden.
        if (sc.plot) {
            const vec2<int> ch = channels(k);
            sc.view->setVisible(ch.x >= 0 && ch.y >= 0);
        }
        if (sc.view->isVisible() || sc.plot)
            sc.view->clearDataAndSetNeedsDisplay();
    }
}

std::optional<bool> SeqImageClusterAnalysisWindow::graphViewLoadData(GraphViewNS* view)
{
    if (model_.needsCalcBase)
        model_.calcBase();
    if (view == histView_) {
        loadHistogram();
        return true;
    }
    for (int k = 0; k < 3; ++k)
        if (view == scatter_[size_t(k)].view) {
            if (k + 1 > model_.scatterPlotN() || !scatter_[size_t(k)].plot)
                return true;
            if (!model_.isChannelsValid(channels(k)))
                return false;
            loadScatter(k);
            return true;
        }
    return true;
}

void SeqImageClusterAnalysisWindow::loadHistogram()
{
    graph::Graph* g = histView_->graph();
    for (int c = 0; c < int(model_.actualChanN()) && c < int(g->plots.count()); ++c) {
        auto* p = static_cast<graph::PlotY<long>*>(g->plots.elementAt(c));
        p->clearData();
        const std::vector<long> h = model_.histogram(c);
        std::vector<double> y(h.begin(), h.end());
        p->addData(arrayT<double>(y.data(), int64_t(y.size())), nullptr, true);
    }
    for (int64_t i = 0; i < g->plots.count(); ++i) {
        g->plots.elementAt(i)->optimizeAxis(g->plots.elementAt(i)->xAxis);
        g->plots.elementAt(i)->optimizeAxis(g->plots.elementAt(i)->yAxis);
    }
}

void SeqImageClusterAnalysisWindow::loadScatter(int k)
{
    Scatter& sc = scatter_[size_t(k)];
    if (model_.gmmNeedsCalc) {
        const QString printed = model_.calcGmm();
        updateSeedMenu();
        if (!printed.isNull())
            appendToLog(QStringLiteral("\n") + printed);
        belt_->clearData();
        if (model_.gmmAvail()) {
            const std::vector<unsigned>& count = model_.gmm()->count;
            belt_->values.resize(int64_t(count.size()));
            for (size_t i = 0; i < count.size() && int64_t(i) < belt_->values.count(); ++i)
                belt_->values.data()[i] = double(count[i]);
        }
        beltView_->update();
    }
    const vec2<int> ch = channels(k);
    sc.plot->clearData();
    const auto add = [&](const std::vector<float>& xs, const std::vector<float>& ys) {
        const size_t n = std::min(xs.size(), ys.size());
        if (n == 0)
            return;
        std::vector<double> x(xs.begin(), xs.begin() + std::ptrdiff_t(n)), y(ys.begin(), ys.begin() + std::ptrdiff_t(n));
        const arrayT<double> xa(x.data(), int64_t(n));
        sc.plot->addData(arrayT<double>(y.data(), int64_t(n)), &xa);
    };
    if (model_.gmmAvail()) {
        const auto& cl = model_.classified();
        for (int c = 0; c < model_.gmm()->clusterN; ++c)
            add(cl[size_t(ch.x)][size_t(c)], cl[size_t(ch.y)][size_t(c)]);
        sc.plot->colors = clusterColours();
    } else {
        add(model_.mean()[size_t(ch.x)], model_.mean()[size_t(ch.y)]);
        sc.plot->colors.clear();
        for (const QColor& c : colour_)
            sc.plot->colors.push_back(clusterGraphColour(c));
    }
    sc.plot->updateDataRange(true);
    sc.plot->optimizeAxis(sc.plot->xAxis);
    sc.plot->optimizeAxis(sc.plot->yAxis);
}

void SeqImageClusterAnalysisWindow::graphViewLineWidthChanged(GraphViewNS* view, double width)
{
    if (view == histView_) {
        Pref(QStringLiteral("ClusterAnalysis_histoLineWidth")).setValue(width);
        return;
    }
    Pref(QStringLiteral("ClusterAnalysis_dotplotLineWidth")).setValue(width);
    for (Scatter& sc : scatter_)
        if (sc.view != view && sc.plot) {
            sc.plot->lineWidth = width;
            sc.view->update();
        }
}

int SeqImageClusterAnalysisWindow::scatterIndex(const GraphViewNS* view) const
{
    for (int k = 0; k < 3; ++k)
        if (view && view == scatter_[size_t(k)].view)
            return k;
    return -1;
}

int SeqImageClusterAnalysisWindow::testCluster(int k, vec2<double> p) const
{
    if (k < 0 || k > 2)
        return -1;
    const Scatter& sc = scatter_[size_t(k)];
    if (!sc.plot || !sc.plot->xAxis || !sc.plot->yAxis || sc.plot->xAxis->pixelLength == 0)
        return -1;
    const rectT<double> b = sc.view->boundsRect();
    if (p.x < b.o.x || p.y < b.o.y || p.x > b.o.x + b.s.x || p.y > b.o.y + b.s.y)
        return -1;
    const graph::Axis* xa = sc.plot->xAxis;
    const double r = 2 * xa->length / xa->pixelLength;
    return model_.testCluster(channels(k), vec2<double>(xa->valueAt(p.x), sc.plot->yAxis->valueAt(p.y)), std::fabs(r));
}

void SeqImageClusterAnalysisWindow::graphViewMouseMoved(GraphViewNS* view)
{
    const int k = scatterIndex(view);
    if (k < 0 || !view->placard())
        return;
    const vec2<double> p = view->modelMousePos();
    const int c = testCluster(k, p);
    if (c >= 0)
        view->placard()->setText(QString::number(c + 1), vec2<double>(p.x - 10, p.y + 5), false);
    else
        view->placard()->hide();
}

void SeqImageClusterAnalysisWindow::graphViewAddMenuItem(GraphViewNS* view, QMenu* menu)
{
    const int k = scatterIndex(view);
    if (k < 0 || !menu)
        return;
    QAction* first = menu->actions().isEmpty() ? nullptr : menu->actions().first();
    auto* all = new QAction(QStringLiteral("log of all clusters"), menu);
    QObject::connect(all, &QAction::triggered, this, [this] { logText(model_.log()); });
    menu->insertAction(first, all);
    const int c = testCluster(k, view->modelMousePos());
    if (c < 0)
        return;
    auto* one = new QAction(QStringLiteral("log of cluster [%1]").arg(c + 1), menu);
    QObject::connect(one, &QAction::triggered, this, [this, k, c] {
        const vec2<int> ch = channels(k);
        logText(model_.logHeader() + model_.logOfChan(ch.x, c) + model_.logOfChan(ch.y, c));
    });
    menu->insertAction(all, one);
}

void SeqImageClusterAnalysisWindow::logText(const QString& text)
{
    if (text.isEmpty())
        return;
    appendToLog(text);
    if (QClipboard* cb = QGuiApplication::clipboard())
        cb->setText(text);
}

std::optional<QString> SeqImageClusterAnalysisWindow::csvOfGraphView(GraphViewNS* view)
{
    // The table begins with the name of the image's file (empty without one), not with the window's
    // title, which for a series of files is its data ID.
    if (view == histView_)
        return model_.histogramCsv(seq_ ? seq_->file.fileName() : QString());
    return std::nullopt;
}

SeqImageClusterAnalysisWindow* clusterAnalysisOf(const SeqImageOnDisk* seq)
{
    auto& open = clusterWindows();
    const auto it = open.find(seq);
    return it == open.end() ? nullptr : it->second.data();
}

SeqImageClusterAnalysisWindow* createOrActivateClusterAnalysis(SeqImageOnDisk* seq, const QString& title, QWidget* parent)
{
    if (!seq || seq->channelCount() < 2)
        return nullptr;
    // The sequence's blink steps reach the window of the sequence they come from.
    if (!SeqImage::hooks().clusterAnalysisCommand)
        SeqImage::hooks().clusterAnalysisCommand = [](SeqImage* image, int64_t code) {
            if (auto* w = clusterAnalysisOf(dynamic_cast<SeqImageOnDisk*>(image)))
                w->message(code);
        };
    SeqImageClusterAnalysisWindow* w = clusterAnalysisOf(seq);
    if (!w) {
        // Closing the window only hides it: it lives as long as its image window, so the ranges,
        // backgrounds and second peaks typed, the samples and the trained model are there again
        // when the item is chosen once more (closeClusterAnalysis ends it with the image window).
        w = new SeqImageClusterAnalysisWindow(seq, title, parent);
        clusterWindows()[seq] = w;
    }
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

void closeClusterAnalysis(const SeqImageOnDisk* seq)
{
    auto& open = clusterWindows();
    const auto it = open.find(seq);
    if (it == open.end())
        return;
    if (it->second)
        delete it->second.data();
    open.erase(it);
}
