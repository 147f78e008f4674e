#pragma once
// The side panel's record browser as the journeys use it: its frame rows under a file's one
// packet, and the "excluded" box of one row clicked as a user clicks it.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "image/tools/BioImageDataBrowser.h"
#include "image/tools/BioImageUtilDlg.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "ui/MyDataBrowser.h"

#include <QStyle>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <vector>

namespace journey {

namespace recordBrowserSteps {

// The option a view's delegate lays a cell out with, for where it draws the cell's check box.
class CellLayout : public QStyledItemDelegate {
public:
    QRect checkBox(QTreeView* view, const QModelIndex& index) const
    {
        QStyleOptionViewItem opt;
        opt.initFrom(view->viewport());
        opt.widget = view;
        opt.rect = view->visualRect(index);
        opt.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(16, 16);
        initStyleOption(&opt, index);
        return view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, view);
    }
};

inline BioImageUtilDlg::DataBrowser& browser() { return BioImageUtilDlg::shared().dataBrowser(); }

// The frame rows under the file's one packet, shown; empty until the browser lists them (main
// thread).
inline QList<ListViewItem*> frameRows()
{
    QTreeView* v = browser().outlineView();
    ListViewItem* packet = browser().root ? browser().root->find(BioImageUtilDlg::DataBrowser::itemOfPacket(0)) : nullptr;
    if (!v || !v->isVisible() || !packet || !browser().model())
        return {};
    return packet->children();
}

} // namespace recordBrowserSteps

// The record browser of the image window `imageTitle` opened from its "Records" button, its
// `frames` frame rows listed, and the "excluded" box of frame `frame` (counted from 0) clicked;
// waits until the image leaves that frame alone out.
inline void tickFrameOutInTheRecordBrowser(const QString& imageTitle, int frame, int frames)
{
    using namespace recordBrowserSteps;
    click(imageTitle, QStringLiteral("Records"));
    waitFor(QStringLiteral("the browser's frame rows"), [frames] {
        return onMain([frames] { return frameRows().size() == frames; });
    });
    const QPoint box = onMain([frame] {
        QTreeView* v = browser().outlineView();
        const int column = browser().model()->columnOfProperty(BioImageUtilDlg::DataBrowser::kExcluded);
        const QModelIndex cell = browser().model()->indexForItem(frameRows()[frame], column);
        v->scrollTo(cell);
        return CellLayout().checkBox(v, cell).center();
    });
    clickAt([] { return browser().outlineView()->viewport(); }, box);
    waitFor(QStringLiteral("frame %1 left out").arg(frame + 1), [frame, frames] {
        return onMain([frame, frames] {
            SeqImageOnDisk* im = journeySteps::lastImage();
            const std::vector<uint8_t> flags = im ? im->ignoredFrameList(true) : std::vector<uint8_t>();
            std::vector<uint8_t> expected(size_t(frames), 0);
            expected[size_t(frame)] = 1;
            return flags == expected;
        });
    });
}

} // namespace journey
