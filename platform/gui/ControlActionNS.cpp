#include "platform/gui/ControlActionNS.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QButtonGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <QVariant>

#include "platform/gui/ApplicationNS.h"

namespace {
void connectOnce(QWidget* control)
{
    if (control->property("qvActionConnected").toBool())
        return;
    control->setProperty("qvActionConnected", true);
    auto fire = [control] { sendControlActionNS(control); };
    if (control->property("qvMatrix").isValid()) {
        // Through the cells' group where the matrix keeps one, so that cells added after the
        // action was set send it as well: a form that gives an empty matrix its action first
        // and its cells after would otherwise never hear of a click.
        if (auto* group = control->findChild<QButtonGroup*>(QString(), Qt::FindDirectChildrenOnly))
            QObject::connect(group, &QButtonGroup::buttonClicked, control, fire);
        else
            for (QAbstractButton* b : control->findChildren<QAbstractButton*>())
                QObject::connect(b, &QAbstractButton::clicked, control, fire);
    } else if (auto* b = qobject_cast<QAbstractButton*>(control)) {
        QObject::connect(b, &QAbstractButton::clicked, control, fire);
    } else if (auto* c = qobject_cast<QComboBox*>(control)) {
        QObject::connect(c, &QComboBox::activated, control, fire);
    } else if (auto* e = qobject_cast<QLineEdit*>(control)) {
        // Its action takes the typed text: the field counts as edited again only once typed into.
        QObject::connect(e, &QLineEdit::returnPressed, control, [e, fire] {
            e->setModified(false);
            fire();
        });
    } else if (auto* s = qobject_cast<QAbstractSlider*>(control)) {
        QObject::connect(s, &QAbstractSlider::valueChanged, control, fire);
    } else if (auto* sp = qobject_cast<QAbstractSpinBox*>(control)) {
        QObject::connect(sp, &QAbstractSpinBox::editingFinished, control, fire);
    } else if (auto* t = qobject_cast<QTabWidget*>(control)) {
        QObject::connect(t->tabBar(), &QTabBar::tabBarClicked, control, fire);
    } else if (auto* tb = qobject_cast<QTabBar*>(control)) {
        QObject::connect(tb, &QTabBar::tabBarClicked, control, fire);
    }
}
} // namespace

void setControlActionNS(QWidget* control, const char* action, QObject* target)
{
    if (!control)
        return;
    control->setProperty("qvControlAction", QByteArray(action ? action : ""));
    control->setProperty("qvControlTarget", QVariant::fromValue(QPointer<QObject>(target)));
    connectOnce(control);
}

QByteArray controlActionNS(const QWidget* control)
{
    return control ? control->property("qvControlAction").toByteArray() : QByteArray();
}

bool sendControlActionNS(QWidget* control)
{
    if (!control || !ApplicationNS::exists())
        return false;
    QByteArray a = controlActionNS(control);
    if (a.isEmpty())
        return false;
    QObject* target = control->property("qvControlTarget").value<QPointer<QObject>>();
    return NSApp()->sendAction(std::string_view(a.constData(), size_t(a.size())), target, control);
}
