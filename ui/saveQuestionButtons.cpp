#include "ui/saveQuestionButtons.h"

#include "platform/gui/ApplicationNS.h"
#include "ui/QVControl.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"

#include <QBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>

namespace {

void sendsQuestionAction(QAbstractButton* b, WindowControllerNS* owner)
{
    QPointer<QObject> target(owner);
    QPointer<QAbstractButton> sender(b);
    QObject::connect(b, &QAbstractButton::clicked, b, [target, sender] {
        if (sender && ApplicationNS::exists())
            NSApp()->sendAction("action:", target, sender);
    });
}

} // namespace

void addSaveQuestionButtons(WindowNS* window, QBoxLayout* layout, WindowControllerNS* owner, int64_t dontSaveTag,
                            int64_t cancelTag)
{
    auto* row = new QHBoxLayout;
    auto* dontSave = new QPushButton(QObject::tr("Don't Save"));
    QVControl::setTag(dontSave, dontSaveTag);
    auto* cancel = new QPushButton(QObject::tr("Cancel"));
    QVControl::setTag(cancel, cancelTag);
    auto* save = new QPushButton(QObject::tr("Save"));
    QVControl::setTag(save, 1);
    save->setDefault(true);
    row->addWidget(dontSave);
    row->addStretch(1);
    row->addWidget(cancel);
    row->addWidget(save);
    layout->addLayout(row);
    for (QAbstractButton* b : {static_cast<QAbstractButton*>(save), static_cast<QAbstractButton*>(cancel),
                               static_cast<QAbstractButton*>(dontSave)})
        sendsQuestionAction(b, owner);
    for (auto key : {Qt::Key_Return, Qt::Key_Enter})
        QObject::connect(new QShortcut(QKeySequence(key), window), &QShortcut::activated, save,
                         [save] { save->click(); });
    // A question that hides its Cancel button cannot be cancelled with the key either.
    QObject::connect(new QShortcut(QKeySequence(Qt::Key_Escape), window), &QShortcut::activated, cancel, [cancel] {
        if (!cancel->isHidden())
            cancel->click();
    });
}
