#include "sequence/core/view/ImageLinkDialog.h"

#include "sequence/core/view/BioImageMouseHandling.h"
#include "sequence/core/view/BioImageView.h"
#include "sequence/core/view/Calc2imagesDialog.h"
#include "image/tools/BioImageUtilDlg.h"
#include "image/tools/imageWindowObject.h"
#include "ui/CursorNS.h"
#include "platform/gui/ControlActionNS.h"
#include "image/core/ImageLinkRecord.h"
#include "sequence/core/view/ImageOptionWidgets.h"
#include "ui/QVControl.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/dialogT.h"
#include "ui/formBuilding.h"
#include "ui/windowList.h"
#include "ui/windowT.h"
#include "core/pref.h"
#include "core/saturatingCast.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr const char* kLinkNib = "DialogBioImageLink";

QLineEdit* linkField(int64_t tag, WindowControllerNS* owner)
{
    auto* f = tagged(new QLineEdit, tag);
    setControlActionNS(f, "action:", owner);
    return f;
}

QComboBox* linkPopup(int64_t tag, WindowControllerNS* owner)
{
    auto* c = tagged(new QComboBox, tag);
    setControlActionNS(c, "action:", owner);
    return c;
}

WindowNS* buildLink(WindowControllerNS* owner)
{
    WindowNS* w = optionDialogWindow("Overlay and Linking", QSizeF(520, 420));
    auto* layout = new QVBoxLayout(w->contentView());
    layout->addWidget(tagged(new QLabel, 10));
    auto* grid = new QGridLayout;
    int row = 0;
    grid->addWidget(new QLabel(QStringLiteral("overlay image")), row, 0);
    grid->addWidget(linkPopup(5, owner), row, 1);
    grid->addWidget(tagged(new QLabel, 21), row, 2);
    grid->addWidget(optionButton("remove", 6, owner), row++, 3);
    const struct {
        const char* label;
        int64_t tag;
    } fields[] = {{"offset x", 16}, {"offset y", 17}, {"scale x", 18}, {"scale y", 19}, {"rotation", 20}};
    for (const auto& f : fields) {
        grid->addWidget(new QLabel(QString::fromLatin1(f.label)), row, 0);
        grid->addWidget(linkField(f.tag, owner), row++, 1);
    }
    // The switch that makes the y scale follow the x scale: it is the preference itself.
    auto* xEqY = tagged(new QCheckBox(QStringLiteral("y = x")), 23);
    setControlActionNS(xEqY, "action:", owner);
    grid->addWidget(xEqY, row - 2, 2);
    grid->addWidget(new QLabel(QStringLiteral("blend")), row, 0);
    grid->addWidget(linkPopup(24, owner), row++, 1, 1, 3);
    auto* z = tagged(new QCheckBox(QStringLiteral("overlay follows the z slice")), 40);
    setControlActionNS(z, "action:", owner);
    grid->addWidget(z, row, 0, 1, 2);
    grid->addWidget(optionButton("redraw", 41, owner), row++, 2);
    grid->addWidget(new QLabel(QStringLiteral("time link")), row, 0);
    grid->addWidget(linkPopup(26, owner), row, 1);
    grid->addWidget(tagged(new QLabel, 27), row, 2);
    grid->addWidget(optionButton("remove", 28, owner), row++, 3);
    auto* m = tagged(new MatrixNS, 29);
    m->addCell(QStringLiteral("relative time"), 0, 0, 1);
    m->addCell(QStringLiteral("clock time"), 0, 1, 0);
    setControlActionNS(m, "action:", owner);
    grid->addWidget(m, row, 0, 1, 2);
    grid->addWidget(optionButton("reset", 30, owner), row, 2);
    grid->addWidget(linkField(32, owner), row++, 3);
    grid->addWidget(new QLabel(QStringLiteral("A/D record")), row, 0);
    grid->addWidget(linkPopup(8, owner), row, 1);
    grid->addWidget(tagged(new QLabel, 22), row, 2);
    grid->addWidget(optionButton("clear", 9, owner), row++, 3);
    grid->addWidget(new QLabel(QStringLiteral("event counter")), row, 0);
    grid->addWidget(linkPopup(101, owner), row, 1);
    grid->addWidget(tagged(new QLabel, 103), row, 2);
    grid->addWidget(optionButton("remove", 102, owner), row++, 3);
    layout->addLayout(grid);
    addOkCancel(w, layout, owner);
    return w;
}

// Everything the dialog can change, for Cancel.
struct LinkKept {
    OverlayLink* overlayTarget = nullptr;
    double transform[5] = {};
    bool zFollow = false;
    int64_t blendTag = 0;
    ImageLinkRecord* timeTarget = nullptr;
    double timeOffset = 0;
    bool clockTime = false;
    char adId[11] = {};
    QPointer<QObject> eventCounter;
};

double linkClamped(dialogT& d, int64_t tag, double low, double high, double otherwise)
{
    const double v = d.getDouble(tag);
    return std::isfinite(v) ? std::clamp(v, low, high) : otherwise;
}

QString linkTitleOf(const SeqImageOnDisk* image)
{
    if (!image)
        return QString();
    return image->windowTitle.isEmpty() ? image->dataIDString() : image->windowTitle;
}

void linkShowValues(dialogT& d, SeqImageOnDisk* image)
{
    const OverlayLink& o = image->overlayLink;
    d.setInt(16, saturatingTrunc<int64_t>(std::round(o.transform[0])));
    d.setInt(17, saturatingTrunc<int64_t>(std::round(o.transform[1])));
    d.setStringf(18, "%.1f", o.transform[2]);
    d.setStringf(19, "%.1f", o.transform[3]);
    d.setStringf(20, "%.1f", o.transform[4]);
    d.setStringf(32, "%.3f", image->seqLink.timeOffsetSec);
}

// The window title of a time-link target: its image's, else the one its pop-up item carries
// (a movie window).
QString linkTargetTitle(const ImageLinkRecord* t, const ImageLinkCandidates& partners)
{
    if (!t)
        return QString();
    if (auto* target = dynamic_cast<SeqImageOnDisk*>(t->image))
        return linkTitleOf(target);
    for (const ImageLinkCandidates::TimeLink& p : partners.timeLinks)
        if (p.record == t)
            return p.title;
    return QString();
}

void linkRefresh(dialogT& d, SeqImageOnDisk* image, const ImageLinkCandidates& partners)
{
    const bool hasOverlay = image->overlayLink.target != nullptr;
    Pref(QStringLiteral("BioImage_link_hasLink")).setValue(hasOverlay);
    d.setString(21, linkTitleOf(image->overlayLink.overlayImage()));
    ImageLinkRecord* t = image->seqLink.linkedTo;
    d.setString(27, linkTargetTitle(t, partners));
    for (int64_t tag : {28, 29, 32})
        d.showControl(tag, t != nullptr);
    d.setInt(29, image->seqLink.linkByClockTime ? 0 : 1);
    const QString ad = QString::fromLatin1(image->stored.linkedAdDataId,
                                           int(strnlen(image->stored.linkedAdDataId, sizeof image->stored.linkedAdDataId)));
    d.setString(22, ad);
    d.hiliteControl(9, !ad.isEmpty());
    QString counterTitle;
    if (auto* c = dynamic_cast<WindowControllerNS*>(image->linkedEventCounter.data()))
        if (WindowNS* w = c->window())
            counterTitle = w->title();
    d.setString(103, counterTitle);
    d.hiliteControl(102, !image->linkedEventCounter.isNull());
    // Every window follows every other while automatic linking is on: no explicit link then.
    const bool automatic = Pref(QStringLiteral("autoSeqLink")).getBool(true);
    for (int64_t tag : {26, 28, 29, 30, 32})
        d.hiliteControl(tag, !automatic);
}

// Whether linking r to t would reach r's window again along t's chains either way (a cycle, or
// a link to the window itself).
bool timeLinkWouldCycle(const ImageLinkRecord* r, const ImageLinkRecord* t)
{
    if (!t)
        return true;
    // Bounded: a chain made elsewhere is never walked for ever.
    int steps = 0;
    for (const ImageLinkRecord* p = t; p && steps < 100000; p = p->linkedTo, ++steps)
        if (p->owner == r->owner)
            return true;
    steps = 0;
    for (const ImageLinkRecord* p = t; p && steps < 100000; p = p->linkedFrom, ++steps)
        if (p->owner == r->owner)
            return true;
    return false;
}

// The overlay drag in the image's view while the dialog runs: a mouse-down with an overlay
// shown notes the offset, the drag moves it by the mouse's travel in binned pixels (the view's
// zoom: magnification / 100 across, magnification x y ratio / 10000 down). The view's other
// tools hear nothing meanwhile.
class LinkOverlayDragTool : public BioImageMouseHandling {
public:
    LinkOverlayDragTool(BioImageView* view, SeqImageOnDisk* image, std::function<void()> moved)
        : BioImageMouseHandling(view), image_(image), moved_(std::move(moved))
    {
    }
    ~LinkOverlayDragTool() override
    {
        if (view_)
            view_->viewport()->unsetCursor();
    }
    int testMouse(vec2<double>) override { return 0; }
    void drawInImage(QPainter&, vec2<double>) override {}
    bool mouseMovedInImage(vec2<double>) override
    {
        // The view's own cursor: outside its visible part the arrow shows.
        showCursor(8003);
        return true;
    }
    bool mouseDownInImage(vec2<double>) override
    {
        dragging_ = image_->overlayLink.target != nullptr;
        if (dragging_) {
            start_ = vec2<double>(image_->overlayLink.transform[0], image_->overlayLink.transform[1]);
            showCursor(8006);
        }
        return true;
    }
    bool mouseDraggedInImage(vec2<double> travel) override
    {
        if (!dragging_ || !std::isfinite(travel.x) || !std::isfinite(travel.y))
            return true;
        image_->overlayLink.transform[0] = std::clamp(start_.x + travel.x, -10000.0, 10000.0);
        image_->overlayLink.transform[1] = std::clamp(start_.y + travel.y, -10000.0, 10000.0);
        if (moved_)
            moved_();
        return true;
    }
    bool mouseUpInImage() override
    {
        if (dragging_ && view_)
            view_->viewport()->unsetCursor();
        dragging_ = false;
        return true;
    }

private:
    void showCursor(int64_t id)
    {
        if (view_)
            if (const QCursor* c = cursorForID(id))
                view_->viewport()->setCursor(*c);
    }
    SeqImageOnDisk* image_;
    std::function<void()> moved_;
    vec2<double> start_{0, 0};
    bool dragging_ = false;
};

} // namespace

std::function<ImageLinkCandidates(SeqImageOnDisk*)>& imageLinkCandidates()
{
    static std::function<ImageLinkCandidates(SeqImageOnDisk*)> source = [](SeqImageOnDisk* image) {
        ImageLinkCandidates c;
        for (const Calc2imagesCandidate& k : calc2imagesCandidates()) {
            if (k.image == image || !k.image)
                continue;
            c.overlays.push_back({k.title, k.image});
            if (k.image->frameCount >= 2)
                c.timeLinks.push_back({k.title, &k.image->seqLink});
        }
        return c;
    };
    return source;
}

const std::vector<ImageBlendChoice>& imageBlendChoices()
{
    static const std::vector<ImageBlendChoice> choices = {
        {0, "normal: R = S + D*(1 - Sa)"},
        {-1, "multiply"},
        {-2, "screen"},
        {-3, "overlay"},
        {-4, "darken"},
        {-5, "lighten"},
        {-6, "colorDodge"},
        {-7, "colorBurn"},
        {-8, "softLight"},
        {-9, "hardLight"},
        {-10, "difference"},
        {-11, "exclusion"},
        {-12, "hue"},
        {-13, "saturation"},
        {-14, "color"},
        {-15, "luminosity"},
        {-18, "sourceIn: R = S*Da"},
        {-19, "souceOut: R = S*(1 - Da)"},
        {-20, "sourceAtop: R = S*Da + D*(1 - Sa)"},
        {-21, "destOver: R = S*(1 - Da) + D"},
        {-22, "destIn: R = D*Sa"},
        {-23, "destOut: R = D*(1 - Sa)"},
        {-24, "destAtop: R = S*(1 - Da) + D*Sa"},
        {-26, "multplusDarkeriply: R = MAX(0, (1 - D) + (1 - S))"},
        {-27, "plusLighter: R = MIN(1, S + D)"},
    };
    return choices;
}

statusT linkDialogWith(SeqImageOnDisk* image, BioImageView* view, const ImageDialogPass& pass)
{
    if (!image)
        return kErrGeneral;
    static const bool registered = [] {
        nibNS::registerNib(QString::fromLatin1(kLinkNib), buildLink);
        return true;
    }();
    (void)registered;
    LinkKept kept;
    OverlayLink& o = image->overlayLink;
    kept.overlayTarget = o.target;
    std::copy(std::begin(o.transform), std::end(o.transform), kept.transform);
    kept.zFollow = o.zFollow;
    kept.blendTag = image->overlayBlendTag;
    kept.timeTarget = image->seqLink.linkedTo;
    kept.timeOffset = image->seqLink.timeOffsetSec;
    kept.clockTime = image->seqLink.linkByClockTime;
    std::memcpy(kept.adId, image->stored.linkedAdDataId, sizeof kept.adId);
    kept.eventCounter = image->linkedEventCounter;

    dialogT d(kLinkNib, nullptr, "imaging.html#imageOverlayAndLinking");
    if (!d.isOpen())
        return kErrGeneral;
    const ImageLinkCandidates partners = imageLinkCandidates() ? imageLinkCandidates()(image) : ImageLinkCandidates();
    auto fill = [&](int64_t tag, const auto& list) {
        auto* box = qobject_cast<QComboBox*>(d.viewWithTag(tag));
        if (!box)
            return;
        for (const auto& p : list)
            box->addItem(p.title);
        d.hiliteControl(tag, !list.empty());
    };
    fill(5, partners.overlays);
    fill(26, partners.timeLinks);
    fill(8, partners.adRecords);
    fill(101, partners.eventCounters);
    if (auto* blend = qobject_cast<QComboBox*>(d.viewWithTag(24))) {
        const auto& choices = imageBlendChoices();
        for (const ImageBlendChoice& c : choices)
            blend->addItem(QString::fromLatin1(c.title));
        const auto at = std::find_if(choices.begin(), choices.end(),
                                     [&](const ImageBlendChoice& c) { return c.tag == image->overlayBlendTag; });
        if (at != choices.end())
            blend->setCurrentIndex(int(at - choices.begin()));
    }
    d.setString(10, QStringLiteral("image: ") + image->dataIDString());
    d.turnControl(40, o.zFollow, true);
    linkShowValues(d, image);
    linkRefresh(d, image, partners);
    d.turnControl(23, Pref(QStringLiteral("BioImage_link_xEqY")).getBool(true), true);
    // The image's view takes the overlay drag; its window stays open under the dialog.
    std::unique_ptr<LinkOverlayDragTool> drag;
    WindowNS* imageWindow = view && view->image() == image ? WindowNS::windowOf(view) : nullptr;
    if (imageWindow) {
        drag = std::make_unique<LinkOverlayDragTool>(view, image, [&d, image] {
            d.setInt(16, saturatingTrunc<int64_t>(std::round(image->overlayLink.transform[0])));
            d.setInt(17, saturatingTrunc<int64_t>(std::round(image->overlayLink.transform[1])));
            image->dispBufferStale = true;
            image->redrawView(nullptr);
        });
        // Beside the image, so that the overlay can be dragged in its view while the dialog shows.
        if (WindowNS* dialogWindow = d.window())
            moveWindowSideBySide(dialogWindow, imageWindow, 0, 0, true);
    }
    // Every image window (another frame or display range of an overlay partner looked at) and
    // the side panel take input as usual while the dialog runs, but none of them can be closed
    // meanwhile: the dialog holds the image windows' links, and the side panel shows the image
    // the dialog is for.
    struct RestoreWindows {
        std::vector<std::pair<QPointer<WindowNS>, uint32_t>> styles;
        ~RestoreWindows()
        {
            for (const auto& [window, style] : styles)
                if (window)
                    window->setStyleMask(style);
        }
    } restoreWindows;
    auto takeInput = [&](WindowNS* w) {
        if (!w || std::find(d.alsoTakingInput.begin(), d.alsoTakingInput.end(), w) != d.alsoTakingInput.end())
            return;
        d.alsoTakingInput.push_back(w);
        restoreWindows.styles.emplace_back(w, w->styleMask());
        w->setStyleMask(w->styleMask() & ~WindowNS::Closable);
    };
    takeInput(imageWindow);
    for (BioImage* other : imagesWithWindowObjects())
        if (windowT* host = imageWindowObject(other))
            takeInput(host->window());
    takeInput(BioImageUtilDlg::shared().window());
    auto chosen = [&](int64_t tag, size_t count) -> int64_t {
        const int64_t i = int64_t(d.getInt(tag)) - 1;
        return i >= 0 && size_t(i) < count ? i : -1;
    };
    for (;;) {
        const int64_t item = pass(d);
        if (item == 1 || item == 2) {
            if (item == 2) {
                // A partner closed while the dialog ran has taken its link with it.
                linkOverlay(&o, isLiveOverlayLink(kept.overlayTarget) ? kept.overlayTarget : nullptr);
                std::copy(std::begin(kept.transform), std::end(kept.transform), o.transform);
                o.zFollow = kept.zFollow;
                image->overlayBlendTag = kept.blendTag;
                if (isLiveLinkRecord(kept.timeTarget))
                    linkRecords(&image->seqLink, kept.timeTarget);
                else if (image->seqLink.linkedTo)
                    unlinkRecords(&image->seqLink, image->seqLink.linkedTo);
                image->seqLink.timeOffsetSec = kept.timeOffset;
                image->seqLink.linkByClockTime = kept.clockTime;
                std::memcpy(image->stored.linkedAdDataId, kept.adId, sizeof kept.adId);
                image->linkedEventCounter = kept.eventCounter;
                image->dispBufferStale = true;
                image->redrawView(nullptr);
                Pref(QStringLiteral("BioImage_link_hasLink")).setValue(o.target != nullptr);
                return kErrCancel;
            }
            o.zFollow = d.isControlOn(40);
            if (std::memcmp(kept.adId, image->stored.linkedAdDataId, sizeof kept.adId) != 0)
                image->doMenuCommand(31022, 0, 0, nullptr);
            if (kept.eventCounter.data() != image->linkedEventCounter.data())
                image->doMenuCommand(31052, 0, 0, nullptr);
            return 0;
        }
        bool handled = true;
        switch (item) {
        case 5:
            if (const int64_t i = chosen(5, partners.overlays.size()); i >= 0)
                linkOverlay(&o, &partners.overlays[size_t(i)].image->overlayLink);   // a cycle is refused
            break;
        case 6:
            if (o.target)
                unlinkOverlay(&o, o.target);
            break;
        case 8:
            if (const int64_t i = chosen(8, partners.adRecords.size()); i >= 0) {
                const QByteArray id = partners.adRecords[size_t(i)].dataId.left(10).toLatin1();
                std::memset(image->stored.linkedAdDataId, 0, sizeof image->stored.linkedAdDataId);
                std::memcpy(image->stored.linkedAdDataId, id.constData(), size_t(id.size()));
            }
            break;
        case 9: std::memset(image->stored.linkedAdDataId, 0, sizeof image->stored.linkedAdDataId); break;
        case 16: o.transform[0] = std::trunc(linkClamped(d, 16, -10000, 10000, o.transform[0])); break;
        case 17: o.transform[1] = std::trunc(linkClamped(d, 17, -10000, 10000, o.transform[1])); break;
        case 18:
            o.transform[2] = linkClamped(d, 18, 0.1, 1000, o.transform[2]);
            if (Pref(QStringLiteral("BioImage_link_xEqY")).getBool(false)) {
                o.transform[3] = o.transform[2];
                d.setStringf(19, "%.1f", o.transform[3]);
            }
            break;
        case 19: o.transform[3] = linkClamped(d, 19, 0.1, 1000, o.transform[3]); break;
        case 20: o.transform[4] = linkClamped(d, 20, -180, 180, o.transform[4]); break;
        case 23:
            Pref(QStringLiteral("BioImage_link_xEqY")).setValue(d.isControlOn(23));
            if (d.isControlOn(23)) {
                o.transform[3] = o.transform[2];
                d.setStringf(19, "%.1f", o.transform[3]);
            }
            break;
        case 24:
            if (const int64_t i = chosen(24, imageBlendChoices().size()); i >= 0)
                image->overlayBlendTag = imageBlendChoices()[size_t(i)].tag;
            break;
        case 26:
            if (const int64_t i = chosen(26, partners.timeLinks.size()); i >= 0) {
                ImageLinkRecord* t = partners.timeLinks[size_t(i)].record;
                if (t != image->seqLink.linkedTo && !timeLinkWouldCycle(&image->seqLink, t))
                    linkRecords(&image->seqLink, t);
            }
            break;
        case 28:
            if (image->seqLink.linkedTo)
                unlinkRecords(&image->seqLink, image->seqLink.linkedTo);
            break;
        case 29: image->seqLink.linkByClockTime = QVControl::selectedTag(d.viewWithTag(29)) == 0; break;
        case 30: image->seqLink.linkByClockTime = false; break;
        case 32: {
            const double v = d.getDouble(32);
            if (std::isfinite(v))
                image->seqLink.timeOffsetSec = v;
            break;
        }
        case 41: break;
        case 101:
            if (const int64_t i = chosen(101, partners.eventCounters.size()); i >= 0)
                image->linkedEventCounter = partners.eventCounters[size_t(i)].controller;
            break;
        case 102: image->linkedEventCounter.clear(); break;
        default: handled = false; break;
        }
        if (handled) {
            image->dispBufferStale = true;
            image->redrawView(nullptr);
            linkRefresh(d, image, partners);
        }
    }
}
