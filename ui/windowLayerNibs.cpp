// The window layer's own dialog layouts, built in code and registered under their nib names.
// Every control carries its integer tag (property "tag"); buttons, check boxes, radio matrices
// and pop-ups send action: to the file's owner (the window controller). Return presses OK
// (item 1) and Escape Cancel (item 2).

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "platform/gui/ApplicationNS.h"
#include "platform/gui/ControlActionNS.h"
#include "ui/ModalDialogNS.h"
#include "ui/QVControl.h"
#include "ui/SlideTextEditNS.h"
#include "ui/formBuilding.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"

namespace {

// Buttons, boxes and matrices send action: to the file's owner, the window controller.
void sendsAction(QWidget* control, QObject* owner)
{
    setControlActionNS(control, "action:", owner);
}

WindowNS* newDialogWindow(const QString& title, QSizeF size)
{
    auto* w = new WindowNS(QRectF(QPointF(200, 300), size), WindowNS::Titled | WindowNS::Closable);
    w->setShowsMenuBar(false);
    w->setTitle(title);
    return w;
}

WindowNS* buildGetText(WindowControllerNS* owner)
{
    WindowNS* w = newDialogWindow(QString(), QSizeF(320, 110));
    QWidget* content = w->contentView();
    auto* layout = new QVBoxLayout(content);
    layout->addWidget(tagged(new QLabel, 4));
    auto* field = tagged(new SlideTextEditNS, 5);
    field->setFixedWidth(183);
    layout->addWidget(field);
    addOkCancel(w, layout, owner);
    return w;
}

WindowNS* buildSlideParam(WindowControllerNS* owner)
{
    WindowNS* w = newDialogWindow(QObject::tr("Slide field"), QSizeF(340, 260));
    QWidget* content = w->contentView();
    auto* layout = new QVBoxLayout(content);
    auto* grid = new QGridLayout;
    auto* integers = tagged(new QCheckBox(QObject::tr("Whole values")), 6);
    auto* linear = tagged(new QCheckBox(QObject::tr("Linear step")), 7);
    auto* stepLabel = tagged(new QLabel(QObject::tr("Step:")), 10);
    auto* step = tagged(new QLineEdit, 3);
    auto* autoStep = tagged(new QCheckBox(QObject::tr("Decade steps")), 8);
    auto* kinds = tagged(new MatrixNS, 9);
    kinds->addCell(QObject::tr("1, 2, 5"), 0, 0, 3);
    kinds->addCell(QObject::tr("1.0, 1.1, ... 9"), 1, 0, 10);
    auto* minField = tagged(new QLineEdit, 4);
    auto* maxField = tagged(new QLineEdit, 5);
    grid->addWidget(integers, 0, 0, 1, 2);
    grid->addWidget(linear, 1, 0, 1, 2);
    grid->addWidget(stepLabel, 2, 0);
    grid->addWidget(step, 2, 1);
    grid->addWidget(autoStep, 3, 0, 1, 2);
    grid->addWidget(kinds, 4, 0, 1, 2);
    grid->addWidget(new QLabel(QObject::tr("Minimum:")), 5, 0);
    grid->addWidget(minField, 5, 1);
    grid->addWidget(new QLabel(QObject::tr("Maximum:")), 6, 0);
    grid->addWidget(maxField, 6, 1);
    layout->addLayout(grid);
    for (QWidget* c : std::initializer_list<QWidget*>{integers, linear, autoStep, kinds})
        sendsAction(c, owner);
    addOkCancel(w, layout, owner);
    return w;
}

} // namespace

void registerWindowLayerNibs()
{
    if (!nibNS::hasNib("DialogGetText"))
        nibNS::registerNib("DialogGetText", buildGetText);
    if (!nibNS::hasNib("DialogSlideTextEditParam"))
        nibNS::registerNib("DialogSlideTextEditParam", buildSlideParam);
}

void sendsActionToOwner(QWidget* control, WindowControllerNS* owner) { setControlActionNS(control, "action:", owner); }

void addOkCancel(WindowNS* window, QBoxLayout* layout, WindowControllerNS* owner)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = tagged(new QPushButton(QObject::tr("Cancel")), 2);
    auto* ok = tagged(new QPushButton(QObject::tr("OK")), 1);
    ok->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(ok);
    layout->addLayout(row);
    sendsAction(ok, owner);
    sendsAction(cancel, owner);
    // Keys give the same items as the buttons: through the buttons' actions for the item loop,
    // and as an application-defined event for the loop that looks at events only.
    auto press = [window](QPushButton* b, int64_t item) {
        return [window, b, item] {
            ApplicationNS::postApplicationEvent(window, 1, item, 0);
            b->click();
        };
    };
    for (auto key : {Qt::Key_Return, Qt::Key_Enter})
        QObject::connect(new QShortcut(QKeySequence(key), window), &QShortcut::activated, ok, press(ok, 1));
    QObject::connect(new QShortcut(QKeySequence(Qt::Key_Escape), window), &QShortcut::activated, cancel,
                     press(cancel, 2));
}
