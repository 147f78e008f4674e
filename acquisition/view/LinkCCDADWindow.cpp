#include "acquisition/view/LinkCCDADWindow.h"

#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/formBuilding.h"
#include "ui/messageT.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

WindowNS* buildLinkWindow(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(QPointF(200, 200), QSizeF(340, 210)), WindowNS::Titled | WindowNS::Closable);
    w->setTitle(QObject::tr("Camera - A/D link"));
    auto* layout = new QVBoxLayout(w->contentView());
    const struct {
        int tag;
        const char* title;
        int indent;
    } boxes[] = {{2, "save the A/D record with the sequence", 0},
                 {3, "start the A/D recording before the sequence", 0},
                 {6, "save the preceding A/D recording", 1},
                 {7, "stimulus train during the preceding recording", 1},
                 {8, "interleave exposures", 0}};
    for (const auto& b : boxes) {
        auto* box = taggedAction(new QCheckBox(QObject::tr(b.title)), b.tag, owner);
        if (b.indent) {
            auto* row = new QHBoxLayout;
            row->addSpacing(20);
            row->addWidget(box);
            layout->addLayout(row);
        } else {
            layout->addWidget(box);
        }
    }
    auto* row = new QHBoxLayout;
    row->addSpacing(20);
    row->addWidget(tagged(new QLabel, 10));
    row->addWidget(tagged(new QLabel(QObject::tr("on")), 12));
    auto* on = taggedAction(new QLineEdit, 9, owner);
    on->setMaximumWidth(60);
    row->addWidget(on);
    row->addWidget(tagged(new QLabel(QObject::tr("off")), 13));
    auto* off = taggedAction(new QLineEdit, 11, owner);
    off->setMaximumWidth(60);
    row->addWidget(off);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addStretch(1);
    return w;
}

void registerLinkNib()
{
    if (!nibNS::hasNib(LinkCCDADWindow::kNib))
        nibNS::registerNib(LinkCCDADWindow::kNib, buildLinkWindow);
}

LinkCCDADWindow*& theWindow()
{
    static LinkCCDADWindow* w = nullptr;
    return w;
}

} // namespace

// What the link sees of the window.
class LinkCCDADWindow::Face : public LinkCCDAD::Window {
public:
    explicit Face(LinkCCDADWindow* w) : w_(w) {}
    bool isOpen() const override { return w_->isOpen(); }
    void frame(double* x, double* y, double* width, double* height) const override
    {
        const rectT<double> r = windowT::getRect(w_, 33);
        *x = r.o.x;
        *y = r.o.y;
        *width = r.s.x;
        *height = r.s.y;
    }
    void setControl(int tag, bool on) override { w_->setControlState(tag, on); }
    void enableControl(int tag, bool enabled) override
    {
        if (QWidget* c = w_->viewWithTag(tag))
            c->setEnabled(enabled);
    }
    void showControl(int tag, bool shown) override { w_->showControl(tag, shown); }
    void setControlText(int tag, const std::string& text) override
    {
        w_->setString(tag, QString::fromStdString(text));
    }
    bool isVisible() const override
    {
        const WindowNS* win = w_->window();
        return win && win->isVisibleNS();
    }
    void show() override { w_->show(); }
    void hide() override { w_->hide(); }
    void select() override { windowT::select(w_); }

private:
    LinkCCDADWindow* w_;
};

LinkCCDADWindow::LinkCCDADWindow(LinkCCDAD& link)
    : dialogT((registerLinkNib(), kNib)), link_(link), face_(std::make_unique<Face>(this))
{
    if (!isOpen())
        return;
    link_.window = face_.get();
    // Where the window was last (a link never stored keeps the layout's place).
    if (WindowNS* w = window(); w && (link_.x != 0 || link_.y != 0))
        w->setFrameOrigin(QPointF(link_.x, link_.y));
    setInt(9, link_.interleaveExposeOn);
    setInt(11, link_.interleaveExposeOff);
}

LinkCCDADWindow::~LinkCCDADWindow()
{
    if (link_.window == face_.get())
        link_.window = nullptr;
    if (theWindow() == this)
        theWindow() = nullptr;
}

bool LinkCCDADWindow::action(int64_t tag)
{
    const int64_t value = (tag == 9 || tag == 11) ? getInt(tag) : 0;
    if (link_.action(int(tag), value)) {
        // A field shows the count the link took (a negative entry reads as 0).
        if (tag == 9)
            setInt(9, link_.interleaveExposeOn);
        else if (tag == 11)
            setInt(11, link_.interleaveExposeOff);
        return true;
    }
    return dialogT::action(tag);
}

int64_t LinkCCDADWindow::doCommand(messageT* msg)
{
    if (msg && link_.doCommand(msg->code, msg->value1))
        return kCommandHandled;
    return dialogT::doCommand(msg);
}

void LinkCCDADWindow::requestClose() { link_.requestClose(); }

bool LinkCCDADWindow::activate(bool becameMain)
{
    if (becameMain)
        link_.updateEnabling();
    return dialogT::activate(becameMain);
}

void installLinkCCDADWindow()
{
    LinkCCDAD::windowMaker() = [](LinkCCDAD& link) {
        if (!theWindow())
            theWindow() = new LinkCCDADWindow(link);   // kept for the run, as the link is
    };
}

LinkCCDADWindow* linkCCDADWindow() { return theWindow(); }
