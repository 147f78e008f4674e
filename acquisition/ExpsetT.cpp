#include "acquisition/ExpsetT.h"

#include "core/pref.h"

#include <QByteArray>
#include <QStringList>
#include <QVariantList>

#include <cstring>

namespace {

const QString kClass = QStringLiteral("ExpsetT");
constexpr size_t kLegacyHeader = 40, kLegacyEntry = 3716, kLegacyTitle = 40, kLegacyTitleSize = 128,
                 kLegacyPrm = 168, kLegacyLinkad = 2934;

} // namespace

QVariantMap ExpsetT::encodeWithCoder() const
{
    QVariantMap o;
    o.insert(QStringLiteral("$classname"), kClass);
    o.insert(QStringLiteral("$classes"), QStringList{kClass, QStringLiteral("NSObject")});
    o.insert(QStringLiteral("title"), title);
    o.insert(QStringLiteral("paramMask"), qint64(paramMask));
    o.insert(QStringLiteral("bioImageDialogParam"), QByteArray(reinterpret_cast<const char*>(prm.data()), qsizetype(prm.size())));
    o.insert(QStringLiteral("linkCCDADparam"), QByteArray(reinterpret_cast<const char*>(linkad.data()), qsizetype(linkad.size())));
    return o;
}

ExpsetT ExpsetT::initWithCoder(const QVariantMap& o)
{
    ExpsetT s;
    s.title = o.value(QStringLiteral("title")).toString();
    s.paramMask = uint32_t(o.value(QStringLiteral("paramMask")).toLongLong());
    const QByteArray p = o.value(QStringLiteral("bioImageDialogParam")).toByteArray();
    if (size_t(p.size()) >= s.prm.size())
        std::memcpy(s.prm.data(), p.constData(), s.prm.size());
    const QByteArray l = o.value(QStringLiteral("linkCCDADparam")).toByteArray();
    if (size_t(l.size()) >= s.linkad.size())
        std::memcpy(s.linkad.data(), l.constData(), s.linkad.size());
    return s;
}

QString expsetKey(int panelIndex)
{
    return QStringLiteral("BioImageDialog_%1_expset").arg(panelIndex);
}

std::vector<ExpsetT> loadExpsets(int panelIndex)
{
    Pref pref(expsetKey(panelIndex));
    const QVariant v = pref.value();
    if (!v.isValid()) {
        pref.setValue(QVariantList{});
        return {};
    }
    std::vector<ExpsetT> sets;
    for (const QVariant& item : v.toList())
        if (item.typeId() == QMetaType::QVariantMap)
            sets.push_back(ExpsetT::initWithCoder(item.toMap()));
    return sets;
}

void storeExpsets(int panelIndex, const std::vector<ExpsetT>& sets)
{
    QVariantList list;
    for (const ExpsetT& s : sets)
        list.append(s.encodeWithCoder());
    Pref(expsetKey(panelIndex)).setValue(list);
}

void importLegacyExpsets(int panelIndex, const uint8_t* data, size_t length, uint32_t* expsetMask)
{
    if (Pref(expsetKey(panelIndex)).value().isValid())
        return;
    if (!data)
        length = 0;
    if (length >= kLegacyHeader && expsetMask)
        std::memcpy(expsetMask, data, sizeof(uint32_t));
    std::vector<ExpsetT> sets;
    for (size_t at = kLegacyHeader; length >= kLegacyEntry && at <= length - kLegacyEntry; at += kLegacyEntry) {
        const uint8_t* e = data + at;
        ExpsetT s;
        std::memcpy(&s.paramMask, e, sizeof s.paramMask);
        // The title is NUL-terminated within its field; an unterminated one ends with the field.
        const char* t = reinterpret_cast<const char*>(e + kLegacyTitle);
        s.title = QString::fromUtf8(t, qsizetype(strnlen(t, kLegacyTitleSize)));
        std::memcpy(s.prm.data(), e + kLegacyPrm, s.prm.size());
        std::memcpy(s.linkad.data(), e + kLegacyLinkad, s.linkad.size());
        sets.push_back(std::move(s));
    }
    storeExpsets(panelIndex, sets);
}
