#include "plot/view/HistogramBinField.h"

#include "plot/graphHistogram.h"
#include "plot/view/GraphViewNS.h"
#include "ui/SlideTextEditNS.h"

#include <QEvent>
#include <QFont>
#include <QPointer>

#include <algorithm>

namespace {

// Keeps the field at the view's bottom-right corner and showing the histogram's bin count.
class HistogramBinFieldKeeper : public QObject {
public:
    HistogramBinFieldKeeper(GraphViewNS* view, SlideTextEditNS* field, graph::Histogram* histogram)
        : QObject(field), view_(view), field_(field), histogram_(histogram)
    {
        view->installEventFilter(this);
        place();
        show();
        connect(field, &QLineEdit::textChanged, this, [this] {
            // A slide writes each step's value; typed text counts once it is ended.
            if (!showing_ && !field_->typingMode())
                enter();
        });
        // Return or a double click ends the typing before the field gives up the keyboard, so
        // the end is heard out of typing; the field takes the keyboard only while typing.
        connect(field, &QLineEdit::editingFinished, this, [this] { enter(); });
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == view_ && event->type() == QEvent::Resize)
            place();
        else if (watched == view_ && event->type() == QEvent::Paint && !field_->typingMode())
            show();
        return false;
    }

private:
    void place()
    {
        if (view_ && field_)
            field_->move(view_->width() - 20 - field_->width(), view_->height() - field_->height());
    }
    void show()
    {
        const QString text = QString::number(qlonglong(histogram_->fieldValue));
        if (field_->text() == text)
            return;
        showing_ = true;
        field_->setText(text);
        showing_ = false;
    }
    void enter()
    {
        bool ok = false;
        const qlonglong v = field_->text().trimmed().toLongLong(&ok);
        if (!ok)
            return;
        histogram_->binCountEntered(std::clamp<qlonglong>(v, 0, 10000));
        show();
        if (view_)
            view_->update();
    }

    QPointer<GraphViewNS> view_;
    SlideTextEditNS* field_;
    graph::Histogram* histogram_;
    bool showing_ = false;
};

} // namespace

SlideTextEditNS* addHistogramBinField(GraphViewNS* view, graph::Histogram* histogram)
{
    if (!view || !histogram)
        return nullptr;
    auto* field = new SlideTextEditNS(view);
    field->setObjectName(QStringLiteral("histogramBinField"));
    field->setToolTip(QStringLiteral("window#"));
    QFont font = field->font();
    font.setPointSizeF(10);
    field->setFont(font);
    field->setFixedSize(25, 18);
    field->setContinuous(true);
    if (SlideTextEdit* te = field->slideTextEdit()) {
        te->integerValues = true;
        te->minValue = 1;
        te->maxValue = 10000;
    }
    new HistogramBinFieldKeeper(view, field, histogram);
    return field;
}
