#include "EventDetectInfoWindow.h"

#include "eventDetect.h"
#include "eventDetectInfo.h"
#include "eventDetectInfoModel.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

namespace {

QPointer<EventDetectInfoWindow>& infoWindowPointer()
{
    static QPointer<EventDetectInfoWindow> w;
    return w;
}

} // namespace

EventDetectInfoWindow* EventDetectInfoWindow::shared()
{
    if (!infoWindowPointer())
        infoWindowPointer() = new EventDetectInfoWindow;
    return infoWindowPointer();
}

void EventDetectInfoWindow::install()
{
    EventDetectInfoDialog::setRefresher([] { shared()->refresh(); });
    // Attaching may happen inside a drawing or another window's command: the window follows once
    // that has returned.
    EventDetectInfoDialog::setPresenter([] {
        QTimer::singleShot(0, shared(), [] { shared()->present(); });
    });
}

void EventDetectInfoWindow::addField(int tag, const QString& label, int row, int column)
{
    auto* grid = static_cast<QGridLayout*>(layout());
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("tag%1").arg(tag));
    controls_[tag] = field;
    connect(field, &QLineEdit::editingFinished, this, [this, tag] {
        if (!filling_)
            action(tag);
    });
    grid->addWidget(new QLabel(label), row, column);
    grid->addWidget(field, row, column + 1);
}

EventDetectInfoWindow::EventDetectInfoWindow() : QWidget(nullptr, Qt::Tool)
{
    setWindowTitle(QStringLiteral("Event Info"));
    auto* grid = new QGridLayout(this);
    auto label = [&](int tag, int row, int column, int span = 1) {
        auto* l = new QLabel;
        controls_[tag] = l;
        grid->addWidget(l, row, column, 1, span);
    };
    label(25, 0, 0, 4);
    auto* sets = new QComboBox;
    for (int k = 0; k < 4; ++k)
        sets->addItem(QStringLiteral("set %1").arg(k + 1));
    controls_[24] = sets;
    controls_[111] = new QLabel(QStringLiteral("detect set:"));
    grid->addWidget(controls_[111], 1, 0);
    grid->addWidget(sets, 1, 1);
    connect(sets, &QComboBox::currentIndexChanged, this, [this] {
        if (!filling_)
            action(24);
    });
    addField(17, QStringLiteral("event#"), 2, 0);
    label(23, 2, 2);
    addField(6, QStringLiteral("start"), 3, 0);
    addField(19, QStringLiteral("peak"), 4, 0);
    addField(11, QStringLiteral("end"), 5, 0);
    label(32, 6, 0);
    addField(8, QStringLiteral("start"), 7, 0);
    addField(200, QStringLiteral("peak"), 8, 0);
    addField(12, QStringLiteral("end"), 9, 0);
    label(201, 8, 2);
    addField(10, QStringLiteral("peak value"), 10, 0);
    label(9, 10, 2);
    label(22, 11, 0, 3);
    label(112, 12, 0, 3);
    const std::pair<int, const char*> buttons[] = {{2, "<"}, {1, ">"}, {3, "Delete"}, {4, "Insert"}, {20, "Revert"}};
    int column = 0;
    for (const auto& [tag, title] : buttons) {
        auto* b = new QPushButton(QString::fromLatin1(title));
        b->setObjectName(QStringLiteral("tag%1").arg(tag));
        controls_[tag] = b;
        grid->addWidget(b, 13, column++);
        connect(b, &QPushButton::clicked, this, [this, t = tag] { action(t); });
    }
    actions_ = new QToolButton;
    actions_->setText(QStringLiteral("Action"));
    actions_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(actions_);
    QAction* settings = menu->addAction(QStringLiteral("Event detection settings..."));
    settings->setData(110);
    QAction* ensemble = menu->addAction(QStringLiteral("Create event ensemble"));
    ensemble->setData(113);
    connect(menu, &QMenu::aboutToShow, this, [ensemble] {
        EventDetect* d = EventDetectInfoDialog::shownDetector();
        ensemble->setEnabled(d && d->canOpenEventEnsemble());
    });
    connect(menu, &QMenu::triggered, this, [this](QAction* a) { action(a->data().toInt()); });
    actions_->setMenu(menu);
    controls_[120] = actions_;
    grid->addWidget(actions_, 14, 0);
    auto* undoAction = new QAction(this);
    undoAction->setShortcut(QKeySequence::Undo);
    addAction(undoAction);
    connect(undoAction, &QAction::triggered, this, [this] { undo(); });
}

QWidget* EventDetectInfoWindow::control(int tag) const
{
    return tag >= 0 && tag < int(std::size(controls_)) ? controls_[tag] : nullptr;
}

void EventDetectInfoWindow::present()
{
    EventDetect* d = EventDetectInfoDialog::shownDetector();
    if (d && d->resultsValid) {
        refresh();
        if (!isVisible()) {
            show();
            raise();
        }
    } else {
        hide();
    }
}

void EventDetectInfoWindow::refresh()
{
    const EventInfoFields f = eventInfoFields(EventDetectInfoDialog::shownDetector());
    filling_ = true;
    auto text = [this](int tag, const QString& s) {
        if (auto* l = qobject_cast<QLabel*>(controls_[tag]))
            l->setText(s);
        else if (auto* e = qobject_cast<QLineEdit*>(controls_[tag]))
            e->setText(s);
    };
    text(25, f.dataLine);
    controls_[24]->setVisible(f.setChoiceShown);
    controls_[111]->setVisible(f.setChoiceShown);
    for (int tag : {120, 3, 20, 1, 2})
        controls_[tag]->setEnabled(f.eventsUsable);
    controls_[4]->setEnabled(f.insertEnabled);
    if (f.eventsUsable) {
        static_cast<QComboBox*>(controls_[24])->setCurrentIndex(f.set);
        controls_[20]->setEnabled(f.revertEnabled);
    }
    text(17, f.number);
    text(23, f.count);
    text(6, f.start);
    text(11, f.end);
    text(19, f.peak);
    text(8, f.startTime);
    text(12, f.endTime);
    text(200, f.peakTime);
    text(10, f.peakValue);
    text(9, f.valueUnit);
    text(22, f.slope);
    text(32, f.unitLabel);
    text(201, f.unitName);
    text(112, f.baseline);
    filling_ = false;
}

bool EventDetectInfoWindow::action(int tag)
{
    EventDetect* d = EventDetectInfoDialog::shownDetector();
    if (!d || tag < 1 || tag > 200)
        return false;
    if (tag == 110) {
        d->runDialog(false);
        d->modified = true;
        d->refreshAfterChange();
    } else if (tag == 113) {
        d->openEventEnsemble();
    } else {
        double value = 0;
        if (auto* e = qobject_cast<QLineEdit*>(control(tag)))
            value = e->text().toDouble();
        else if (tag == 24)
            value = static_cast<QComboBox*>(controls_[24])->currentIndex();
        if (eventInfoAction(*d, tag, value, false) == kErrNotSupported)
            return false;
    }
    // The action may have moved the information to another detector (the next ROI's).
    if (EventDetectInfoDialog::shownDetector())
        refresh();
    return true;
}

int EventDetectInfoWindow::undo()
{
    EventDetect* d = EventDetectInfoDialog::shownDetector();
    if (!d)
        return 0;
    const int st = eventInfoUndo(*d);
    refresh();
    return st;
}
