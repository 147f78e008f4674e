// The controls-by-tag family of windowT: each operation finds the control with the tag below
// the window's content view (depth first, the root included) and acts on it through the uniform
// control vocabulary. A missing window, container or tag makes the operation act on nothing:
// setters change nothing and answer null, getters answer zero.

#include <cstdarg>
#include <cstdio>
#include <vector>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTextEdit>
#include <QWidget>

#include "ui/QVControl.h"
#include "ui/SlideTextEdit.h"
#include "ui/SlideTextEditNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/ModalDialogNS.h"
#include "platform/gui/GeometryNS.h"
#include "ui/windowT.h"

namespace {

// Formats C varargs into a buffer of `capacity` bytes (longer text is cut there) and reads it
// as UTF-8: the empty string for an empty or invalid text.
QString formatV(size_t capacity, const char* format, va_list args)
{
    if (!format)
        return QString("");
    std::vector<char> buf(capacity);
    int n = std::vsnprintf(buf.data(), capacity, format, args);
    if (n < 0)
        return QString("");
    size_t len = std::min(static_cast<size_t>(n), capacity - 1);
    // A cut inside a character drops that character: the text before it is still good UTF-8.
    if (static_cast<size_t>(n) > len) {
        size_t lead = len;
        while (lead > 0 && (static_cast<unsigned char>(buf[lead - 1]) & 0xC0) == 0x80)
            --lead;
        if (lead > 0) {
            const auto c = static_cast<unsigned char>(buf[lead - 1]);
            const size_t want = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            if (lead - 1 + want > len)
                len = lead - 1;
        }
    }
    QByteArray bytes(buf.data(), static_cast<qsizetype>(len));
    QString s = QString::fromUtf8(bytes);
    // Text that does not survive the round trip was not valid UTF-8.
    if (s.toUtf8() != bytes)
        return QString("");
    return s;
}

// Controls carry tag 0 unless given another, while plain views (boxes, containers, the content
// view itself) carry none. A search for tag 0 therefore looks for the first control without
// a tag of its own (or with tag 0 given explicitly), never for a container.
bool isUntaggedControl(const QWidget* w)
{
    const QVariant t = w->property("tag");
    if (t.isValid())
        return t.toLongLong() == 0;
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QLabel*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractSlider*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
           qobject_cast<const QProgressBar*>(w) || QVControl::isMatrix(w);
}

QWidget* firstUntaggedControl(QWidget* root)
{
    if (!root)
        return nullptr;
    for (QObject* o : root->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w->isWindow())
            continue;
        if (isUntaggedControl(w))
            return w;
        if (QWidget* found = firstUntaggedControl(w))
            return found;
    }
    return nullptr;
}

} // namespace

// The control with the tag, looked up as the family does it.
static QWidget* controlFor(const windowT* w, int64_t tag)
{
    if (tag != 0)
        return w->viewWithTag(tag);
    QWidget* root = w->controlRoot();
    if (root && root->property("tag").isValid() && root->property("tag").toLongLong() == 0)
        return root;
    return firstUntaggedControl(root);
}

QWidget* windowT::setString(int64_t tag, const QString& text)
{
    QWidget* c = controlFor(this, tag);
    if (c)
        QVControl::setStringValue(c, text.isNull() ? QString("") : text);
    return c;
}

QWidget* windowT::setStringf(int64_t tag, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    QString s = formatV(60000, format, args);
    va_end(args);
    return setString(tag, s);
}

void windowT::setCStringf(int64_t tag, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    QString s = formatV(60000, format, args);
    va_end(args);
    setString(tag, s);
}

QWidget* windowT::setInt(int64_t tag, int64_t value)
{
    QWidget* c = controlFor(this, tag);
    if (c)
        QVControl::setIntegerValue(c, value);
    return c;
}

void windowT::setIntPair(int64_t tag1, int64_t tag2, const int32_t* values)
{
    if (!values)
        return;
    setInt(tag1, values[0]);
    setInt(tag2, values[1]);
}

QString windowT::getString(int64_t tag)
{
    QWidget* c = controlFor(this, tag);
    return c ? QVControl::stringValue(c) : QString();
}

int32_t windowT::getInt(int64_t tag)
{
    QWidget* c = controlFor(this, tag);
    return c ? QVControl::intVal(c) : 0;
}

vec2<int32_t> windowT::getIntPair(int64_t tag1, int64_t tag2)
{
    return vec2<int32_t>(getInt(tag1), getInt(tag2));
}

float windowT::getFloat(int64_t tag)
{
    QWidget* c = controlFor(this, tag);
    return c ? QVControl::floatVal(c) : 0.0f;
}

vec2<float> windowT::getFloatPair(int64_t tag1, int64_t tag2)
{
    return vec2<float>(getFloat(tag1), getFloat(tag2));
}

double windowT::getDouble(int64_t tag)
{
    QWidget* c = controlFor(this, tag);
    return c ? QVControl::doubleValue(c) : 0.0;
}

vec2<double> windowT::getDoublePair(int64_t tag1, int64_t tag2)
{
    return vec2<double>(getDouble(tag1), getDouble(tag2));
}

bool windowT::isControlOn(int64_t tag)
{
    QWidget* c = controlFor(this, tag);
    return c ? QVControl::isOn(c) : false;
}

QWidget* windowT::turnControl(int64_t tag, bool on, bool enabled)
{
    QWidget* c = controlFor(this, tag);
    if (c) {
        QVControl::turn(c, on);
        c->setEnabled(enabled);
    }
    return c;
}

QWidget* windowT::setControlState(int64_t tag, bool on)
{
    QWidget* c = controlFor(this, tag);
    if (c)
        QVControl::turn(c, on);
    return c;
}

QWidget* windowT::hiliteControl(int64_t tag, bool active)
{
    QWidget* c = controlFor(this, tag);
    if (c)
        QVControl::hilite(c, !active);
    return c;
}

void windowT::hiliteControlList(bool active, std::initializer_list<int64_t> tags)
{
    for (int64_t tag : tags) {
        if (tag == 0)
            break;
        hiliteControl(tag, active);
    }
}

QWidget* windowT::showControl(int64_t tag, bool visible)
{
    QWidget* c = controlFor(this, tag);
    if (c)
        c->setHidden(!visible);
    return c;
}

QWidget* windowT::unhideControl(int64_t tag)
{
    return showControl(tag, true);
}

QWidget* windowT::hideControl(int64_t tag)
{
    return showControl(tag, false);
}

void windowT::showControlList(bool visible, std::initializer_list<int64_t> tags)
{
    for (int64_t tag : tags) {
        if (tag == 0)
            break;
        showControl(tag, visible);
    }
}

void windowT::hideControlList(std::initializer_list<int64_t> tags)
{
    // The first tag is always handled, even 0 (controls have tag 0 unless given another).
    bool first = true;
    for (int64_t tag : tags) {
        if (tag == 0 && !first)
            break;
        hideControl(tag);
        first = false;
    }
}

bool windowT::isControlHidden(int64_t tag)
{
    QWidget* c = controlFor(this, tag);
    return c ? c->isHidden() : false;
}

bool windowT::isControlEnabled(int64_t tag)
{
    WindowNS* w = window();
    if (!w || !w->isVisibleNS())
        return false;
    QWidget* c = viewWithTag(tag);
    return c && c->isVisibleTo(w) && c->isEnabled();
}

rectT<double> windowT::getControlFrame(int64_t tag)
{
    QWidget* c = controlFor(this, tag);
    if (!c)
        return rectT<double>();
    QRectF f = geomNS::frame(c);
    return rectT<double>(f.x(), f.y(), f.width(), f.height());
}

std::array<SlideTextEdit*, 4> windowT::slideTextEdits(int64_t tag1, int64_t tag2, int64_t tag3, int64_t tag4)
{
    auto lookup = [this](int64_t tag) -> SlideTextEdit* {
        auto* f = qobject_cast<SlideTextEditNS*>(controlFor(this, tag));
        return f ? f->slideTextEdit() : nullptr;
    };
    std::array<SlideTextEdit*, 4> r{nullptr, nullptr, nullptr, nullptr};
    r[0] = lookup(tag1);
    r[1] = lookup(tag2);
    if (tag3 != 0)
        r[2] = lookup(tag3);
    if (tag4 != 0)
        r[3] = lookup(tag4);
    return r;
}

void windowT::setupTextItems(const std::array<SlideTextEdit*, 4>& fields, int32_t integerMask, const double minMax[8],
                             const double steps[4], const QString* formats)
{
    setupSlideTextEdits(fields.data(), integerMask, minMax, 0, nullptr, nullptr, steps, formats, nullptr);
}

void windowT::beginSheet(windowT* parent)
{
    WindowNS* w = window();
    WindowNS* p = parent ? parent->window() : nullptr;
    if (w && p)
        w->beginSheetOn(p);
}

int64_t windowT::runModal(const ModalFilter& filter)
{
    WindowNS* w = window();
    if (!w)
        return 0;
    return ModalDialogNS(w, [&filter](int64_t item, const EventNS* event) { return filter ? filter(item, event) : item; },
                         {});
}
