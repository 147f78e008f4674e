#include "lib/QvNeuron/ns/src/gui/view/QvNeuronInfoDialog.h"

#include "lib/QvNeuron/ns/src/image/nspixelproc.h"
#include "lib/QvNeuron/ns/src/image/nspixels.h"
#include "lib/QvNeuron/ns/src/std/nsstring.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

std::string infoFormat(const char* f, ...)
{
    char text[512];   // every line is cut to 511 characters
    va_list args;
    va_start(args, f);
    std::vsnprintf(text, sizeof text, f, args);
    va_end(args);
    return text;
}

std::string infoCount(uint64_t v) { return infoFormat("%llu", static_cast<unsigned long long>(v)); }

// A parameter's value as a double or a count, whatever its stored type.
double infoNumber(const NsValue* v)
{
    if (ns_value_is(v, "nsfloat"))
        return double(ns_value_get_float(v));
    if (ns_value_is(v, "nsdouble"))
        return ns_value_get_double(v);
    if (ns_value_is(v, "nssize"))
        return double(ns_value_get_size(v));
    if (ns_value_is(v, "nsulong"))
        return double(ns_value_get_ulong(v));
    if (ns_value_is(v, "nsenum"))
        return double(ns_value_get_enum(v));
    if (ns_value_is(v, "nsint"))
        return double(ns_value_get_int(v));
    // A result the procedure wrote back (Noise's signal-to-noise ratio): the value it points at.
    if (ns_value_is(v, "nsdouble*")) {
        const double* p = ns_value_get_pointer_as<double>(v);
        return p ? *p : 0;
    }
    return 0;
}

struct InfoListedParam {
    const char* name;
    char kind;   // 'f' "%.2f", 'u' "%llu", 'i' the interpolation's text, 'F' the flip's text
};

std::vector<InfoListedParam> infoListedParams(const std::string& title)
{
    if (title == "Dynamic Range")
        return {{"channel_min", 'f'}, {"channel_max", 'f'}};
    if (title == "Brightness/Contrast")
        return {{"brightness", 'f'}, {"contrast", 'f'}};
    if (title == "Gamma Correction")
        return {{"gamma", 'f'}};
    if (title == "Resize")
        return {{"src_width", 'u'},  {"src_height", 'u'},  {"src_length", 'u'}, {"dest_width", 'u'},
                {"dest_height", 'u'}, {"dest_length", 'u'}, {"interp_type", 'i'}};
    if (title == "Noise")
        return {{"level", 'f'}, {"iterations", 'u'}, {"average_intensity", 'f'}, {"signal_to_noise_ratio", 'f'}};
    if (title == "Vertical/Horizontal/Optical-Axis Flip")
        return {{"type", 'F'}};
    if (title == "Subsample")
        return {{"scale_x", 'f'}, {"scale_y", 'f'}, {"scale_z", 'f'}};
    return {};
}

} // namespace

ImageInfoFields imageInfoFields(_WorkspaceResource* ws)
{
    ImageInfoFields f;
    const NsImage* v = workspaceVolume(ws);
    const uint64_t w = ns_image_width(v), h = ns_image_height(v), l = ns_image_length(v);
    const uint32_t type = ns_image_pixel_type(v);
    f[{"boxDimension", 1064}] = infoCount(w);
    f[{"boxDimension", 1065}] = infoCount(h);
    f[{"boxDimension", 1066}] = infoCount(l);

    WorkspaceRoiInfo roi{};
    workspaceRoiInfo(ws, &roi);
    const int firstTags[3] = {1067, 1071, 1075}, lastTags[3] = {1069, 1073, 1077}, sizeTags[3] = {1070, 1074, 1078},
              percentTags[3] = {1068, 1072, 1076};
    const double sizes[3] = {roi.width, roi.height, roi.length},
                 percents[3] = {roi.widthPercent, roi.heightPercent, roi.lengthPercent};
    for (int i = 0; i < 3; ++i) {
        f[{"boxROI", firstTags[i]}] = infoFormat("%lld", static_cast<long long>(roi.min[i]));
        f[{"boxROI", lastTags[i]}] = infoFormat("%lld", static_cast<long long>(roi.max[i]));
        f[{"boxROI", sizeTags[i]}] = infoCount(uint64_t(sizes[i]));
        f[{"boxROI", percentTags[i]}] = infoFormat("%.2f", percents[i]);
    }
    f[{"boxROI", 1079}] = infoFormat("%.2f", roi.voxelPercent);

    f[{"boxPixels", 1067}] = infoCount(w * h * l);
    const NsPixelInfo* info = ns_pixel_type_is_valid(type) ? ns_pixel_info_of(type) : nullptr;
    f[{"boxPixels", 1068}] = info ? ns_pixel_format_type_to_string(info->format_type) : "";
    f[{"boxPixels", 1069}] = info && info->num_channels ? ns_pixel_channel_type_to_string(uint32_t(info->channels[0].type)) : "";
    f[{"boxPixels", 1070}] = info ? ns_pixel_type_to_string(type) : "";

    const uint64_t bits = info ? ns_pixel_bits(type) : 0;
    const uint64_t align = ns_image_row_align(v) ? ns_image_row_align(v) : 1;
    uint64_t row = (w * bits + 7) / 8;
    row = (row + align - 1) / align * align;
    const uint64_t slice = row * h;
    f[{"boxSizes", 1071}] = infoCount(bits);
    f[{"boxSizes", 1072}] = infoCount(row);
    f[{"boxSizes", 1073}] = infoCount(slice);
    char total[128];
    ns_bytes_to_string_ex(slice * l, total, sizeof total, 0);
    f[{"boxSizes", 1074}] = total;

    f[{"boxIntensity", 1077}] = infoFormat("%.2f", workspaceAverageIntensity(ws));
    return f;
}

std::string imageInfoFilterText(_WorkspaceResource* ws)
{
    NsList* history = workspaceFilterHistory(ws);
    if (ns_list_is_empty(history))
        return "None\r\n";
    std::string text;
    uint64_t n = 0;
    // The history keeps the newest first; the text counts from the first one applied.
    for (NsListNode* node = ns_list_rev_begin(history); !ns_list_iter_equal(node, ns_list_end(history));
         node = ns_list_iter_prev(node)) {
        const auto* r = static_cast<const WorkspaceFilterRecord*>(ns_list_iter_get_object(node));
        const std::string title = r->title ? r->title : "";
        text += " \r\n";
        text += infoFormat("%llu) %s", static_cast<unsigned long long>(++n), title.c_str()) + "\r\n";
        for (const InfoListedParam& p : infoListedParams(title)) {
            const NsValue* v = ns_closure_record_value(&r->closure, p.name);
            if (!v)
                continue;
            switch (p.kind) {
            case 'f': text += infoFormat("   %s = %.2f", p.name, infoNumber(v)); break;
            case 'u': text += infoFormat("   %s = %llu", p.name, static_cast<unsigned long long>(infoNumber(v))); break;
            case 'i': text += infoFormat("   %s = %s", p.name, ns_resize_interp_type_to_string(uint32_t(infoNumber(v)))); break;
            default: text += infoFormat("   %s = %s", p.name, ns_flip_type_to_string(int32_t(infoNumber(v)))); break;
            }
            text += "\r\n";
        }
    }
    return text;
}

std::string imageInfoAdditionalText(_WorkspaceResource* ws)
{
    NsList* lines = workspaceInfoList(ws);
    if (ns_list_is_empty(lines))
        return "None\r\n";
    std::string text;
    for (NsListNode* node = ns_list_begin(lines); !ns_list_iter_equal(node, ns_list_end(lines));
         node = ns_list_iter_next(node)) {
        const std::string entry = static_cast<const char*>(ns_list_iter_get_object(node));
        size_t from = 0;
        while (from <= entry.size()) {
            size_t end = entry.find('\n', from);
            if (end == std::string::npos)
                end = entry.size();
            std::string piece = entry.substr(from, end - from);
            if (end < entry.size() && !piece.empty() && piece.back() == '\r')
                piece.pop_back();
            if (!piece.empty())
                text += piece + "\r\n";
            from = end + 1;
        }
    }
    return text;
}

QvNeuronInfoDialog::QvNeuronInfoDialog(QWidget* parent, _WorkspaceResource* ws) : QDialog(parent)
{
    setObjectName(QStringLiteral("IMAGE_INFO"));
    setWindowTitle(QStringLiteral("Image Info"));
    auto* top = new QVBoxLayout(this);
    const ImageInfoFields fields = imageInfoFields(ws);
    struct Box {
        const char* name;
        const char* title;
    };
    const Box boxes[] = {{"boxDimension", "Dimensions"}, {"boxPixels", "Pixels"}, {"boxSizes", "Sizes"},
                         {"boxIntensity", "Intensity"},   {"boxROI", "Region of Interest"}};
    for (const Box& b : boxes) {
        auto* box = new QGroupBox(QString::fromLatin1(b.title), this);
        box->setObjectName(QString::fromLatin1(b.name));
        auto* form = new QFormLayout(box);
        for (const auto& [key, text] : fields) {
            if (key.first != b.name)
                continue;
            auto* label = new QLabel(QString::fromStdString(text), box);
            label->setObjectName(QString::fromLatin1(b.name) + '/' + QString::number(key.second));
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            form->addRow(QString::number(key.second) + QStringLiteral(":"), label);
        }
        top->addWidget(box);
    }
    auto addText = [&](int tag, const char* title, const std::string& text) {
        top->addWidget(new QLabel(QString::fromLatin1(title), this));
        auto* view = new QPlainTextEdit(this);
        view->setObjectName(QString::number(tag));
        view->setReadOnly(true);
        view->setPlainText(QString::fromStdString(text));
        top->addWidget(view);
    };
    addText(1075, "Filters:", imageInfoFilterText(ws));
    addText(1101, "Additional information:", imageInfoAdditionalText(ws));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    top->addWidget(buttons);
}

QString QvNeuronInfoDialog::fieldText(const char* box, int tag) const
{
    if (!box || !*box) {
        auto* view = findChild<QPlainTextEdit*>(QString::number(tag));
        return view ? view->toPlainText() : QString();
    }
    auto* label = findChild<QLabel*>(QString::fromLatin1(box) + '/' + QString::number(tag));
    return label ? label->text() : QString();
}

void showImageInfo(QWidget* owner, _WorkspaceResource* ws)
{
    if (!ws)
        return;
    QvNeuronInfoDialog dialog(owner, ws);
    dialog.exec();
}
