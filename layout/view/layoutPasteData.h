#pragma once
// What a paste or drop into a layout carries, read from the pasteboard's items without a view:
// the layout's own element records, and the descriptions of a picture's source (its data file,
// packet position and data ID, a text to go with it, the JPEG choice, a file and the 3-D view
// settings). The editor view turns them into elements; readers of damaged items stop at their
// end and answer what they could read.

#include "layout/LayoutElement.h"
#include "platform/gui/PasteboardNS.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <cstdint>
#include <vector>

class LayoutController;

// The records of the layout's own pasteboard type (a tag word and a length, not trusted, then a
// count and the records), each made an element of `layout`. An element whose pasteboard
// additions cannot be read is the last one.
std::vector<LayoutElementRef> layoutElementsFromRecords(const QByteArray& data, LayoutController* layout);

struct LayoutPasteSources {
    QUrl dataURL, fileURL;
    int64_t fpos = 0;
    QString dataID, additionalText;
    bool storeAsJpeg = false;
    QVariantMap info3D;
};

// The source descriptions of the items; a later item's overrides an earlier one's.
LayoutPasteSources layoutPasteSources(const QList<PasteboardItemNS>& items);
