#include "image/formats/view/IPLabFrameIntervalDialog.h"

#include "image/formats/IPLabReader.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/formBuilding.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

WindowNS* buildIPLabFrameInterval(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(QPointF(200, 300), QSizeF(300, 110)), WindowNS::Titled);
    w->setShowsMenuBar(false);
    w->setTitle(QObject::tr("IPLab sequence"));
    auto* layout = new QVBoxLayout(w->contentView());
    layout->addWidget(new QLabel(QObject::tr("Frame interval:")));
    layout->addWidget(tagged(new QLineEdit(QStringLiteral("1")), 4));
    addOkCancel(w, layout, owner);
    return w;
}

const char* registeredIPLabNib()
{
    if (!nibNS::hasNib(IPLabFrameIntervalDialog::kNib))
        nibNS::registerNib(IPLabFrameIntervalDialog::kNib, buildIPLabFrameInterval);
    return IPLabFrameIntervalDialog::kNib;
}

} // namespace

IPLabFrameIntervalDialog::IPLabFrameIntervalDialog() : dialogT(registeredIPLabNib())
{
    // The question has one answer: OK.
    if (isOpen())
        hideControl(2);
}

IPLabFrameIntervalDialog::~IPLabFrameIntervalDialog() = default;

bool IPLabFrameIntervalDialog::run(int64_t* interval)
{
    if (!isOpen())
        return false;
    while (runModalLoop(false) != 1)
        if (!isOpen())
            return false;
    *interval = getInt(4);
    close();
    return true;
}

void installIPLabFrameIntervalDialog()
{
    setIPLabFrameIntervalAsker([](int64_t* interval) {
        IPLabFrameIntervalDialog dialog;
        return dialog.run(interval);
    });
}
