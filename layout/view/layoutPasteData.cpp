#include "layout/view/layoutPasteData.h"

#include "layout/FlattenData.h"
#include "platform/gui/UrlArchiveNS.h"
#include "ui/qvPasteboard.h"

std::vector<LayoutElementRef> layoutElementsFromRecords(const QByteArray& data, LayoutController* layout)
{
    std::vector<LayoutElementRef> out;
    if (data.size() < 12)
        return out;
    // The tag word and the length are not trusted: the count and the records decide, and every
    // read stays inside the data.
    LayoutRecordCursor cursor(data.constData() + 8, size_t(data.size() - 8));
    const int32_t count = cursor.readInt32();
    for (int32_t i = 0; i < count && !cursor.atEnd() && !cursor.overrun(); ++i) {
        LayoutElementRef e = DeflattenLayoutElement(cursor, layout, false, nullptr);
        if (!e)
            break;
        out.push_back(e);
        if (e->deflatMoreForPasteboard(cursor) != 0 || cursor.overrun())
            break;
    }
    return out;
}

LayoutPasteSources layoutPasteSources(const QList<PasteboardItemNS>& items)
{
    LayoutPasteSources s;
    const QString tURL = pbTypes::elopURL(), tFpos = pbTypes::elopFpos(), tID = pbTypes::elopDataID(),
                  tJpeg = pbTypes::elopStoreAsJpeg(), tText = pbNS::programType(".Layout.additionalText"),
                  t3D = pbNS::programType(".BioImage3Dinfo"), tDot = pbNS::programType(".BioImageShiningDot3D2");
    for (const PasteboardItemNS& item : items) {
        if (item.hasType(tURL)) {
            const QByteArray d = item.dataForType(tURL);
            if (!d.isEmpty()) {
                const QUrl u = keyedUnarchiveURLNS(d);
                if (u.isValid() && !u.isEmpty())
                    s.dataURL = u;
            }
        }
        if (item.hasType(tFpos))
            s.fpos = item.stringForType(tFpos).trimmed().toLongLong();
        if (item.hasType(tID))
            s.dataID = item.stringForType(tID);
        if (item.hasType(tText))
            s.additionalText = item.stringForType(tText);
        if (item.hasType(tJpeg)) {
            const QByteArray d = item.dataForType(tJpeg);
            if (!d.isEmpty() && d.at(0) != 0)
                s.storeAsJpeg = true;
        }
        if (item.hasType(pbNS::FileURL)) {
            const QUrl u(QString::fromUtf8(item.dataForType(pbNS::FileURL)).trimmed());
            if (u.isValid() && !u.isEmpty())
                s.fileURL = u;
        }
        if (item.hasType(t3D))
            s.info3D.insert(t3D, item.dataForType(t3D));
        if (item.hasType(tDot))
            s.info3D.insert(tDot, item.dataForType(tDot));
    }
    return s;
}
