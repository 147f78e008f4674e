#include "ui/manualHelp.h"

#include "core/appleScript.h"

#include <QDialogButtonBox>
#include <QPushButton>

QPushButton* addManualHelpButton(QDialogButtonBox* buttons, const QString& anchor)
{
    if (!buttons)
        return nullptr;
    QPushButton* help = buttons->addButton(QDialogButtonBox::Help);
    help->setObjectName(QStringLiteral("help"));
    help->setText(QStringLiteral("Help"));
    help->setAutoDefault(false);
    // The box's own signal for the Help role: the dialog stays open.
    QObject::connect(buttons, &QDialogButtonBox::helpRequested, help, [anchor] { (void)openManualPage(anchor); });
    return help;
}

QPushButton* makeManualHelpButton(QWidget* parent, const QString& anchor)
{
    auto* help = new QPushButton(QStringLiteral("Help"), parent);
    help->setObjectName(QStringLiteral("help"));
    help->setAutoDefault(false);
    QObject::connect(help, &QPushButton::clicked, help, [anchor] { (void)openManualPage(anchor); });
    return help;
}
