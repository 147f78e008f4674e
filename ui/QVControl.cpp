#include "ui/QVControl.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextEdit>

#include <cstdlib>

#include "ui/SlideTextEditNS.h"
#include "core/foundationExt.h"

namespace QVControl {

int64_t tagOf(const QObject* o)
{
    if (!o)
        return 0;
    QVariant v = o->property("tag");
    return v.isValid() ? v.toLongLong() : 0;
}

void setTag(QObject* o, int64_t tag)
{
    if (o)
        o->setProperty("tag", QVariant::fromValue<qlonglong>(tag));
}

bool isMatrix(const QWidget* w)
{
    return w && (qobject_cast<const MatrixNS*>(w) || w->property("qvMatrix").toBool());
}

QList<QAbstractButton*> matrixCells(const QWidget* w)
{
    QList<QAbstractButton*> cells;
    if (!w)
        return cells;
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
        if (b->property("cellTag").isValid())
            cells.append(b);
    return cells;
}

int64_t selectedTag(const QWidget* w)
{
    for (QAbstractButton* b : matrixCells(w))
        if (b->isChecked())
            return b->property("cellTag").toLongLong();
    return -1; // no cell selected
}

namespace {

bool isPullDown(const QWidget* w) { return w->property("pullsDown").toBool(); }

// The on/off state of a button. A push button that does not toggle keeps a state of its own
// (property "qvState"): giving it the state must not turn it into a toggle button, whose click
// would then leave it pressed in.
bool buttonState(const QAbstractButton* b)
{
    return b->isCheckable() ? b->isChecked() : b->property("qvState").toBool();
}

void setButtonState(QAbstractButton* b, bool on)
{
    if (b->isCheckable())
        b->setChecked(on);
    else
        b->setProperty("qvState", on);
}

void selectMatrixCell(QWidget* w, int64_t tag)
{
    for (QAbstractButton* b : matrixCells(w)) {
        if (b->property("cellTag").toLongLong() == tag) {
            b->setChecked(true);
            return;
        }
    }
}

// The platform's own reading of a text: a C-locale number at its start.
double leadingDouble(const QString& s)
{
    QByteArray b = s.toUtf8();
    return std::strtod(b.constData(), nullptr);
}

int64_t leadingInteger(const QString& s)
{
    QByteArray b = s.toUtf8();
    return std::strtoll(b.constData(), nullptr, 10);
}

QString floatText(double v)
{
    return QString::number(v, 'g', 7);
}

} // namespace

QString stringValue(const QWidget* w)
{
    if (!w)
        return QString();
    if (auto* e = qobject_cast<const QLineEdit*>(w))
        return e->text();
    if (auto* l = qobject_cast<const QLabel*>(w))
        return l->text();
    if (auto* t = qobject_cast<const QTextEdit*>(w))
        return t->toPlainText();
    if (auto* t = qobject_cast<const QPlainTextEdit*>(w))
        return t->toPlainText();
    if (isMatrix(w)) {
        for (QAbstractButton* b : matrixCells(w))
            if (b->isChecked())
                return b->text();
        return QString();
    }
    if (auto* c = qobject_cast<const QComboBox*>(w))
        return c->currentText();
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        return QString::number(buttonState(b) ? 1 : 0);
    if (auto* s = qobject_cast<const QAbstractSlider*>(w))
        return QString::number(s->value());
    if (auto* p = qobject_cast<const QProgressBar*>(w))
        return QString::number(p->value());
    if (auto* t = qobject_cast<const QTabWidget*>(w))
        return t->tabText(t->currentIndex());
    if (auto* g = qobject_cast<const QGroupBox*>(w))
        return g->title();
    return QString();
}

void setStringValue(QWidget* w, const QString& s)
{
    if (!w)
        return;
    const QString text = s.isNull() ? QString("") : s;
    if (auto* f = qobject_cast<TextFieldNS*>(w)) {
        f->setStringValue(text);
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
        if (e->text() != text)
            e->setText(text);
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
        l->setText(text);
    } else if (auto* t = qobject_cast<QTextEdit*>(w)) {
        t->setPlainText(text);
    } else if (auto* t = qobject_cast<QPlainTextEdit*>(w)) {
        t->setPlainText(text);
    } else if (isMatrix(w)) {
        for (QAbstractButton* b : matrixCells(w))
            if (b->text() == text) {
                b->setChecked(true);
                break;
            }
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
        int i = c->findText(text);
        if (i >= 0)
            c->setCurrentIndex(i);
        else if (c->isEditable())
            c->setEditText(text);
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        setButtonState(b, leadingInteger(text) != 0);
    } else if (auto* sl = qobject_cast<QAbstractSlider*>(w)) {
        sl->setValue(static_cast<int>(leadingDouble(text)));
    } else if (auto* p = qobject_cast<QProgressBar*>(w)) {
        p->setValue(static_cast<int>(leadingDouble(text)));
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
        g->setTitle(text);
    }
}

int64_t integerValue(const QWidget* w)
{
    if (!w)
        return 0;
    if (isMatrix(w))
        return selectedTag(w);
    if (auto* c = qobject_cast<const QComboBox*>(w))
        return isPullDown(w) ? c->currentIndex() : c->currentIndex() + 1;
    if (auto* t = qobject_cast<const QTabWidget*>(w))
        return t->currentIndex() + 1;
    if (auto* s = qobject_cast<const QAbstractSlider*>(w))
        return s->value();
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        return buttonState(b) ? 1 : 0;
    return leadingInteger(stringValue(w));
}

void setIntegerValue(QWidget* w, int64_t v)
{
    if (!w)
        return;
    if (isMatrix(w)) {
        selectMatrixCell(w, v);
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
        // Both kinds select the item at platform index v - 1.
        if (v - 1 >= 0 && v - 1 < c->count())
            c->setCurrentIndex(static_cast<int>(v - 1));
    } else if (auto* t = qobject_cast<QTabWidget*>(w)) {
        if (v - 1 >= 0 && v - 1 < t->count())
            t->setCurrentIndex(static_cast<int>(v - 1));
    } else if (auto* s = qobject_cast<QAbstractSlider*>(w)) {
        s->setValue(static_cast<int>(v));
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        setButtonState(b, v != 0);
    } else {
        setStringValue(w, QString::number(v));
    }
}

double doubleValue(const QWidget* w)
{
    if (!w)
        return 0.0;
    if (auto* s = qobject_cast<const QAbstractSlider*>(w))
        return s->value();
    if (isMatrix(w) || qobject_cast<const QComboBox*>(w) || qobject_cast<const QTabWidget*>(w) ||
        qobject_cast<const QAbstractButton*>(w))
        return static_cast<double>(integerValue(w));
    return leadingDouble(stringValue(w));
}

float floatValue(const QWidget* w)
{
    return static_cast<float>(doubleValue(w));
}

void setFloatValue(QWidget* w, float v)
{
    setDoubleValue(w, static_cast<double>(v));
}

void setDoubleValue(QWidget* w, double v)
{
    if (!w)
        return;
    if (auto* s = qobject_cast<QAbstractSlider*>(w)) {
        s->setValue(static_cast<int>(v));
        return;
    }
    if (isMatrix(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QTabWidget*>(w) ||
        qobject_cast<QAbstractButton*>(w)) {
        setIntegerValue(w, static_cast<int64_t>(v));
        return;
    }
    setStringValue(w, floatText(v));
}

namespace {
bool readsIntegerValue(const QWidget* w)
{
    return isMatrix(w) || qobject_cast<const QComboBox*>(w) || qobject_cast<const QTabWidget*>(w);
}
} // namespace

int intVal(const QWidget* w)
{
    if (!w)
        return 0;
    if (readsIntegerValue(w))
        return static_cast<int>(integerValue(w));
    return ::intVal(stringValue(w));
}

int64_t integerVal(const QWidget* w)
{
    if (!w)
        return 0;
    if (readsIntegerValue(w))
        return integerValue(w);
    return ::integerVal(stringValue(w));
}

float floatVal(const QWidget* w)
{
    if (!w)
        return 0.0f;
    if (readsIntegerValue(w))
        return static_cast<float>(integerValue(w));
    return ::floatVal(stringValue(w));
}

double doubleVal(const QWidget* w)
{
    if (!w)
        return 0.0;
    if (readsIntegerValue(w))
        return static_cast<double>(integerValue(w));
    return ::doubleVal(stringValue(w));
}

void setIntVal(QWidget* w, int64_t v)
{
    if (!w)
        return;
    if (readsIntegerValue(w))
        setIntegerValue(w, v);
    else
        setStringValue(w, sprintfNS("%ld", static_cast<long>(v)));
}

void setIntegerVal(QWidget* w, int64_t v)
{
    setIntVal(w, v);
}

namespace {
// The cell at row 0, column 0 of a matrix.
QAbstractButton* firstCell(const QWidget* w)
{
    if (auto* m = qobject_cast<const MatrixNS*>(w))
        if (QAbstractButton* b = m->cellAt(0, 0))
            return b;
    QList<QAbstractButton*> cells = matrixCells(w);
    return cells.isEmpty() ? nullptr : cells.first();
}
} // namespace

bool isOn(const QWidget* w)
{
    if (!w)
        return false;
    if (isMatrix(w)) {
        QAbstractButton* b = firstCell(w);
        return b && b->isChecked();
    }
    if (auto* c = qobject_cast<const QCheckBox*>(w))
        return c->checkState() == Qt::Checked;
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        return buttonState(b);
    return false;
}

QWidget* turn(QWidget* w, bool on)
{
    if (!w)
        return w;
    if (isMatrix(w)) {
        if (QAbstractButton* first = firstCell(w)) {
            // Exclusive groups refuse to uncheck their checked button directly.
            QButtonGroup* g = first->group();
            bool exclusive = g && g->exclusive();
            if (!on && exclusive)
                g->setExclusive(false);
            first->setChecked(on);
            if (!on && exclusive)
                g->setExclusive(true);
        }
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        setButtonState(b, on);
    }
    return w;
}

QWidget* switchButton(QWidget* w)
{
    return turn(w, !isOn(w));
}

int64_t selectedIndex(const QWidget* w)
{
    if (auto* c = qobject_cast<const QComboBox*>(w))
        return c->currentIndex();
    return -1;
}

bool isControl(const QWidget* w)
{
    return w && (qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
                 qobject_cast<const QLabel*>(w) || qobject_cast<const QComboBox*>(w) ||
                 qobject_cast<const QAbstractSlider*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
                 qobject_cast<const QAbstractItemView*>(w) || isMatrix(w) || w->property("isControl").toBool());
}

QWidget* hilite(QWidget* w, bool dim)
{
    if (!w)
        return w;
    auto* label = qobject_cast<QLabel*>(w);
    auto* edit = qobject_cast<QLineEdit*>(w);
    if (label || (edit && edit->isReadOnly())) {
        // A label keeps its enabled state and shows the disabled text colour while dimmed,
        // the standard text colour otherwise (whatever it had before).
        QPalette pal = w->palette();
        const QPalette app = QPalette();
        QColor c = dim ? app.color(QPalette::Disabled, QPalette::WindowText)
                       : app.color(QPalette::Active, QPalette::WindowText);
        pal.setColor(QPalette::Active, QPalette::WindowText, c);
        pal.setColor(QPalette::Inactive, QPalette::WindowText, c);
        pal.setColor(QPalette::Active, QPalette::Text, c);
        pal.setColor(QPalette::Inactive, QPalette::Text, c);
        w->setPalette(pal);
        w->setProperty("qvDimmed", dim);
        return w;
    }
    // A box or another container cannot be disabled (disabling it here would grey out every
    // control inside it).
    if (isControl(w))
        w->setEnabled(!dim);
    return w;
}

QLabel* labelWithString(const QString& text, QPoint origin, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->adjustSize();
    l->move(origin);
    return l;
}

} // namespace QVControl

MatrixNS::MatrixNS(QWidget* parent) : QWidget(parent), grid_(new QGridLayout(this)), group_(new QButtonGroup(this))
{
    setProperty("qvMatrix", true);
    grid_->setContentsMargins(0, 0, 0, 0);
    group_->setExclusive(true);
    connect(group_, &QButtonGroup::buttonClicked, this,
            [this](QAbstractButton* b) { emit cellClicked(b->property("cellTag").toLongLong()); });
}

QAbstractButton* MatrixNS::addCell(const QString& title, int row, int column, int64_t cellTag)
{
    auto* b = new QRadioButton(title, this);
    b->setProperty("cellTag", QVariant::fromValue<qlonglong>(cellTag));
    grid_->addWidget(b, row, column);
    group_->addButton(b);
    return b;
}

QAbstractButton* MatrixNS::cellAt(int row, int column) const
{
    QLayoutItem* it = grid_->itemAtPosition(row, column);
    return it ? qobject_cast<QAbstractButton*>(it->widget()) : nullptr;
}
