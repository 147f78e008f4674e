#include "ratio/RatioSettingsArchive.h"

#include "core/pref.h"

#include <QXmlStreamReader>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

// ---- writing ----

class ArchiveWriter {
public:
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<cereal>\n");
    int depth = 1;

    void open(const char* name, const char* className)
    {
        line(QStringLiteral("<%1>").arg(QLatin1String(name)));
        ++depth;
        // The class version goes with the first element of each class only.
        if (className && classes_.insert(className).second)
            value("cereal_class_version", QStringLiteral("0"));
    }
    void close(const char* name)
    {
        --depth;
        line(QStringLiteral("</%1>").arg(QLatin1String(name)));
    }
    void value(const char* name, const QString& v)
    {
        line(QStringLiteral("<%1>%2</%1>").arg(QLatin1String(name), v));
    }
    void value(const char* name, int64_t v) { value(name, QString::number(v)); }
    void flag(const char* name, bool v) { value(name, v ? QStringLiteral("true") : QStringLiteral("false")); }
    // Seventeen significant digits in general notation: every double reads back exactly.
    void real(const char* name, double v) { value(name, QString::asprintf("%.17g", v)); }

private:
    void line(const QString& s) { text += QString(depth, QLatin1Char('\t')) + s + QLatin1Char('\n'); }
    std::set<const char*> classes_;
};

// ---- reading ----

struct Node {
    QString name;
    QString text;
    std::vector<std::unique_ptr<Node>> children;

    const Node* child(const char* n) const
    {
        for (const auto& c : children)
            if (c->name == QLatin1String(n))
                return c.get();
        return nullptr;
    }
};

std::unique_ptr<Node> parseTree(const QString& text)
{
    QXmlStreamReader xml(text);
    auto root = std::make_unique<Node>();
    std::vector<Node*> stack{root.get()};
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            auto n = std::make_unique<Node>();
            n->name = xml.name().toString();
            Node* raw = n.get();
            stack.back()->children.push_back(std::move(n));
            stack.push_back(raw);
        } else if (xml.isEndElement()) {
            if (stack.size() > 1)
                stack.pop_back();
        } else if (xml.isCharacters() && stack.size() > 1) {
            stack.back()->text += xml.text();
        }
    }
    if (xml.hasError())
        return nullptr;
    return root;
}

// Field lookups: false when the element is missing or its number does not read.
class ArchiveReader {
public:
    bool ok = true;

    template <typename T>
    void integer(const Node* n, const char* name, T* out)
    {
        const Node* c = n ? n->child(name) : nullptr;
        bool good = false;
        const qlonglong v = c ? c->text.trimmed().toLongLong(&good) : 0;
        // A stored number the field cannot hold (an edited or foreign preference) is a
        // damaged default, not one to cut to its low bits.
        if (!good || v < qlonglong(std::numeric_limits<T>::min()) || v > qlonglong(std::numeric_limits<T>::max()))
            ok = false;
        else
            *out = T(v);
    }
    void flag(const Node* n, const char* name, bool* out)
    {
        const Node* c = n ? n->child(name) : nullptr;
        if (!c)
            ok = false;
        else
            *out = c->text.trimmed() == QLatin1String("true");
    }
    void real(const Node* n, const char* name, double* out)
    {
        const Node* c = n ? n->child(name) : nullptr;
        bool good = false;
        const double v = c ? c->text.trimmed().toDouble(&good) : 0;
        if (!good)
            ok = false;
        else
            *out = v;
    }
    const Node* nested(const Node* n, const char* name)
    {
        const Node* c = n ? n->child(name) : nullptr;
        if (!c)
            ok = false;
        return c;
    }
};

} // namespace

QString ratioSettingsArchive(const BioImage::Ratio& r)
{
    ArchiveWriter w;
    w.open("value0", "Ratio");
    w.value("ratioMode", r.ratioMode);
    w.value("f0mode", r.f0mode);
    w.value("calcium", r.calcium);
    w.flag("cutoffDimmPixel", r.cutoffDimmPixel);
    w.flag("autoMask", r.autoMask);
    w.flag("minusDisp", r.minusDisp);
    w.value("logOrPercent", r.logOrPercent);
    w.flag("calcF3ratio", r.calcF3ratio);
    w.flag("calcF4ratio", r.calcF4ratio);
    w.value("calcF3F4", r.calcF3F4);
    w.value("f0Frame_", r.f0Frame_);
    w.value("f0AverageFrameN_", r.f0AverageFrameN_);
    w.open("f0Smooth", "Ut_");
    w.value("nxn", r.f0Smooth.nxn);
    w.value("lowestN", r.f0Smooth.lowestN);
    w.close("f0Smooth");
    w.open("f0Line", "Ut0_");
    w.value("from", r.f0Line.from);
    w.value("averageN", r.f0Line.averageN);
    w.close("f0Line");
    w.open("fura", "Ut1_");
    w.real("Kd", r.fura.Kd);
    w.real("Rmin", r.fura.Rmin);
    w.real("Rmax", r.fura.Rmax);
    w.real("beta", r.fura.beta);
    w.real("visc", r.fura.visc);
    w.close("fura");
    for (const auto& [name, dye] : {std::pair{"fluo", &r.fluo}, std::pair{"furaptra", &r.furaptra}}) {
        w.open(name, "SingleWaveDye");
        w.real("Kapp", dye->Kapp);
        w.real("FmaxFmin", dye->FmaxFmin);
        w.close(name);
    }
    w.close("value0");
    return w.text + QStringLiteral("</cereal>\n");
}

bool ratioSettingsFromArchive(const QString& text, BioImage::Ratio* out)
{
    if (!out)
        return false;
    const std::unique_ptr<Node> tree = parseTree(text);
    const Node* root = tree ? tree->child("cereal") : nullptr;
    // The unnamed record is the root's first child element, whatever its name.
    const Node* rec = root && !root->children.empty() ? root->children.front().get() : nullptr;
    if (!rec)
        return false;
    BioImage::Ratio r(out->image);
    ArchiveReader a;
    a.integer(rec, "ratioMode", &r.ratioMode);
    a.integer(rec, "f0mode", &r.f0mode);
    a.integer(rec, "calcium", &r.calcium);
    a.flag(rec, "cutoffDimmPixel", &r.cutoffDimmPixel);
    a.flag(rec, "autoMask", &r.autoMask);
    a.flag(rec, "minusDisp", &r.minusDisp);
    a.integer(rec, "logOrPercent", &r.logOrPercent);
    a.flag(rec, "calcF3ratio", &r.calcF3ratio);
    a.flag(rec, "calcF4ratio", &r.calcF4ratio);
    a.integer(rec, "calcF3F4", &r.calcF3F4);
    a.integer(rec, "f0Frame_", &r.f0Frame_);
    a.integer(rec, "f0AverageFrameN_", &r.f0AverageFrameN_);
    const Node* s = a.nested(rec, "f0Smooth");
    a.integer(s, "nxn", &r.f0Smooth.nxn);
    a.integer(s, "lowestN", &r.f0Smooth.lowestN);
    const Node* l = a.nested(rec, "f0Line");
    a.integer(l, "from", &r.f0Line.from);
    a.integer(l, "averageN", &r.f0Line.averageN);
    const Node* f = a.nested(rec, "fura");
    a.real(f, "Kd", &r.fura.Kd);
    a.real(f, "Rmin", &r.fura.Rmin);
    a.real(f, "Rmax", &r.fura.Rmax);
    a.real(f, "beta", &r.fura.beta);
    a.real(f, "visc", &r.fura.visc);
    for (const auto& [name, dye] : {std::pair{"fluo", &r.fluo}, std::pair{"furaptra", &r.furaptra}}) {
        const Node* d = a.nested(rec, name);
        a.real(d, "Kapp", &dye->Kapp);
        a.real(d, "FmaxFmin", &dye->FmaxFmin);
    }
    if (!a.ok)
        return false;
    *out = r;
    return true;
}

BioImage::Ratio ratioLoadDefault(const BioImage::Ratio& own)
{
    BioImage::Ratio def(own);
    const QString text = Pref(QLatin1String(kRatioDefaultPrefKey)).value().toString();
    // An unreadable default falls back to the image's own settings, as a missing one does.
    if (!text.isEmpty())
        (void)ratioSettingsFromArchive(text, &def);
    return def;
}

void ratioStoreDefault(const BioImage::Ratio& ratio)
{
    Pref(QLatin1String(kRatioDefaultPrefKey)).setValue(ratioSettingsArchive(ratio));
}
