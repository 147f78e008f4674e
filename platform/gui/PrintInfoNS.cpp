#include "platform/gui/PrintInfoNS.h"

#include <QDialog>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPageSize>
#include <QPrinter>

#include <optional>

namespace {

std::optional<QPageLayout>& stored()
{
    static std::optional<QPageLayout> layout;
    return layout;
}

QPageLayout systemDefault()
{
    // Asked once: asking the print system for its default printer can take a while.
    static const QPageLayout layout = [] {
        QPageLayout l = QPrinter(QPrinter::HighResolution).pageLayout();
        if (!l.isValid())
            l = QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF());
        return l;
    }();
    return layout;
}

} // namespace

QPageLayout PrintInfoNS::sharedPageLayout() { return stored() ? *stored() : systemDefault(); }

void PrintInfoNS::setSharedPageLayout(const QPageLayout& layout)
{
    if (layout.isValid())
        stored() = layout;
    else
        stored().reset();
}

void PrintInfoNS::startFromSharedPageLayout(QPrinter& printer)
{
    const QPageLayout layout = sharedPageLayout();
    if (printer.setPageLayout(layout))
        return;
    printer.setPageSize(layout.pageSize());
    printer.setPageOrientation(layout.orientation());
}

bool PrintInfoNS::runPageLayout(QWidget* parent)
{
    QPrinter printer(QPrinter::HighResolution);
    startFromSharedPageLayout(printer);
    QPageSetupDialog panel(&printer, parent);
    if (panel.exec() != QDialog::Accepted)
        return false;
    setSharedPageLayout(printer.pageLayout());
    return true;
}
