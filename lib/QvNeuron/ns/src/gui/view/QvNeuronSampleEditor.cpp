#include "lib/QvNeuron/ns/src/gui/view/QvNeuronSampleEditor.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace {

QColor shapeColour(const QWidget* view, SampleShape::Colour colour)
{
    switch (colour) {
    case SampleShape::DarkGrey: return QColor(64, 64, 64);
    case SampleShape::Background: return view->palette().color(QPalette::Window);
    case SampleShape::Foreground: return view->palette().color(QPalette::WindowText);
    case SampleShape::White: return Qt::white;
    }
    return Qt::black;
}

QPolygonF polygonOf(const std::vector<QPointF>& points) { return QPolygonF(QList<QPointF>(points.begin(), points.end())); }

} // namespace

QvNeuronSampleView::QvNeuronSampleView(QWidget* parent, SampleEditor& editor) : QWidget(parent), editor_(editor)
{
    setObjectName(QStringLiteral("1141"));
    setMinimumSize(200, 200);
}

void QvNeuronSampleView::paintEvent(QPaintEvent*)
{
    float in[kSampleInputs];
    std::string name;
    if (!editor_.currentSample(in, &name))
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QColor foreground = shapeColour(this, SampleShape::Foreground);
    for (const SampleShape& s : sampleEditorDrawing(in, name, width(), height(), editor_.zoom())) {
        const QColor c = shapeColour(this, s.colour);
        switch (s.kind) {
        case SampleShape::FillRect: p.fillRect(s.rect, c); break;
        case SampleShape::StrokeRect:
            p.setPen(c);
            p.setBrush(Qt::NoBrush);
            p.drawRect(s.rect.adjusted(0, 0, -1, -1));
            break;
        case SampleShape::FillStrokeRect:
            p.fillRect(s.rect, c);
            p.setPen(foreground);
            p.setBrush(Qt::NoBrush);
            p.drawRect(s.rect);
            break;
        case SampleShape::FillPolygon:
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.drawPolygon(polygonOf(s.points));
            break;
        case SampleShape::FillEllipse:
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.drawEllipse(s.rect);
            break;
        case SampleShape::StrokeEllipse:
            p.setPen(c);
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(s.rect);
            break;
        case SampleShape::Line:
        case SampleShape::Polyline:
            p.setPen(c);
            p.drawPolyline(polygonOf(s.points));
            break;
        case SampleShape::Text: {
            QFont font(QStringLiteral("Helvetica"));
            font.setPointSizeF(10);
            p.setFont(font);
            p.setPen(c);
            p.drawText(s.points.front(), s.text);
            break;
        }
        }
    }
}

QvNeuronSampleEditor::QvNeuronSampleEditor(QWidget* parent, NsSpinesClassifier* classifier)
    : QDialog(parent), editor_(classifier, *this)
{
    setObjectName(QStringLiteral("SPINE_CLASSIFIER_EDITOR"));
    setWindowTitle(QStringLiteral("Spine Classifier Samples"));
    auto* grid = new QGridLayout(this);
    view_ = new QvNeuronSampleView(this, editor_);
    grid->addWidget(view_, 0, 0, 8, 1);
    auto addLabel = [&](int tag, const char* title, int row) {
        auto* caption = new QLabel(QString::fromUtf8(title), this);
        auto* value = new QLabel(this);
        value->setObjectName(QString::number(tag));
        grid->addWidget(caption, row, 1);
        grid->addWidget(value, row, 2);
        labels_[tag] = value;
    };
    addLabel(nsEditorTag::Position, "Sample:", 0);
    addLabel(nsEditorTag::HeadDiameter, "Head diameter:", 1);
    addLabel(nsEditorTag::NeckDiameter, "Neck diameter:", 2);
    addLabel(nsEditorTag::BaseWidth, "Base width:", 3);
    addLabel(nsEditorTag::Height, "Height:", 4);
    addLabel(nsEditorTag::Angle, "Angle:", 5);
    grid->addWidget(new QLabel(QStringLiteral("Class:"), this), 6, 1);
    classes_ = new QComboBox(this);
    classes_->setObjectName(QStringLiteral("1146"));
    grid->addWidget(classes_, 6, 2);
    auto* zoom = new QLabel(this);
    zoom->setObjectName(QStringLiteral("1147"));
    labels_[nsEditorTag::Zoom] = zoom;
    grid->addWidget(zoom, 8, 0);
    auto* buttons = new QHBoxLayout;
    const std::pair<int, const char*> items[] = {
        {nsEditorTag::First, "|<"},        {nsEditorTag::Previous, "<"},    {nsEditorTag::Next, ">"},
        {nsEditorTag::Last, ">|"},         {nsEditorTag::ZoomOut, "Zoom Out"}, {nsEditorTag::ZoomIn, "Zoom In"},
        {nsEditorTag::Delete, "Delete"}};
    for (const auto& [tag, title] : items) {
        auto* b = new QPushButton(QString::fromUtf8(title), this);
        b->setObjectName(QString::number(tag));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, t = tag] { editor_.item(t); });
        buttons->addWidget(b);
    }
    grid->addLayout(buttons, 9, 0, 1, 3);
    connect(classes_, &QComboBox::currentIndexChanged, this, [this](int) {
        if (!filling_)
            editor_.item(nsEditorTag::Classes, 1);
    });
}

int QvNeuronSampleEditor::run()
{
    filling_ = true;
    const bool opened = editor_.open();
    filling_ = false;
    if (!opened)
        return 0;
    return exec();
}

QLabel* QvNeuronSampleEditor::label(int tag) const
{
    const auto it = labels_.find(tag);
    return it == labels_.end() ? nullptr : it->second;
}

void QvNeuronSampleEditor::setText(int tag, const std::string& text)
{
    if (QLabel* l = label(tag))
        l->setText(QString::fromStdString(text));
}

void QvNeuronSampleEditor::addClassName(const std::string& name) { classes_->addItem(QString::fromStdString(name)); }

bool QvNeuronSampleEditor::hasClassName(const std::string& name) const
{
    return classes_->findText(QString::fromStdString(name)) >= 0;
}

void QvNeuronSampleEditor::selectClassName(const std::string& name)
{
    // Showing a sample's class is no change of its class.
    const bool was = filling_;
    filling_ = true;
    classes_->setCurrentIndex(classes_->findText(QString::fromStdString(name)));
    filling_ = was;
}

std::string QvNeuronSampleEditor::selectedClassName() const { return classes_->currentText().toStdString(); }

void QvNeuronSampleEditor::redraw() { view_->update(); }

void QvNeuronSampleEditor::quit(int code) { done(code); }

void runSampleEditor(QWidget* owner, NsSpinesClassifier* classifier)
{
    QvNeuronSampleEditor editor(owner, classifier);
    editor.run();
}
