// A layout element exported from the context menu's "export...": the save panel's button says
// "export", a layout never saved is offered as it is titled ("untitled.pdf"), and the element is
// written as a PDF under the name typed.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "layout/LayoutController.h"
#include "layout/LayoutElement.h"
#include "layout/view/LayoutView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QWidget>

using namespace journey;

namespace qvj_journeysLayoutExportPanelButton {
using journeySteps::layoutViewIn;

// The accept button's text of the save panel that is up, without its mnemonic mark; empty
// without one.
QString exportPanelButtonText()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* d = qobject_cast<QFileDialog*>(w);
        if (!d || !d->isVisible() || d->acceptMode() != QFileDialog::AcceptSave)
            continue;
        if (auto* box = d->findChild<QDialogButtonBox*>())
            for (QAbstractButton* b : box->buttons())
                if (box->buttonRole(b) == QDialogButtonBox::AcceptRole)
                    return b->text().remove(QLatin1Char('&'));
    }
    return QString();
}

JOURNEY(layout_export_panel_button_says_export)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString title = journeySteps::newLayoutWindow();
    bringToFront(title);
    const std::function<QWidget*()> view = [&title]() -> QWidget* { return layoutViewIn(title); };
    chooseContextMenuPath(view, QPoint(160, 200), {QStringLiteral("add"), QStringLiteral("box")});
    waitFor(QStringLiteral("the box added"),
            [&] { return programIdle() && layoutViewIn(title)->layout()->elements().size() == 1; });

    // The box is centred where the menu opened: its export is asked for there.
    chooseContextMenuPath(view, QPoint(160, 200), {QStringLiteral("export...")});
    const SavePanelOffer offer = savePanelOffer();
    check(offer.name == QStringLiteral("untitled.pdf"),
          QStringLiteral("the panel offers \"%1\", not \"untitled.pdf\"").arg(offer.name));
    const QString button = onMain([] { return exportPanelButtonText(); });
    check(button == QStringLiteral("export"), QStringLiteral("the panel's button says \"%1\", not \"export\"").arg(button));

    const QString pdf = folder() + QStringLiteral("/box.pdf");
    answerSavePanel(pdf);
    waitFor(QStringLiteral("the PDF written"), [&] {
        if (!programIdle())
            return false;
        QFile f(pdf);
        return f.open(QIODevice::ReadOnly) && f.read(5) == QByteArrayLiteral("%PDF-");
    });

    const QString question = QStringLiteral("has:This layout has been modified.");
    chooseMenu({QStringLiteral("Qorvane"), QStringLiteral("Quit Qorvane")});
    waitWindow(question);
    click(question, QStringLiteral("Don't Save"));
    quitChosen();
}

} // namespace qvj_journeysLayoutExportPanelButton
