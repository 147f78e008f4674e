#include "BioImageUtilDlg.h"

#include "BioImage.h"
#include "ControlActionNS.h"
#include "ImageBase.h"
#include "SlideTextEditNS.h"
#include "WindowControllerNS.h"
#include "WindowNS.h"
#include "formBuilding.h"
#include "memoOut.h"
#include "qvDispatch.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QStyle>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr const char* kUtilNib = "BioImageUtilPanel";
constexpr int64_t kSegmentBox = 37, kFrameBox = 34;

QPushButton* stepButton(QStyle::StandardPixmap icon, int64_t tag, WindowControllerNS* owner)
{
    auto* b = tagged(new QPushButton, tag);
    b->setIcon(QApplication::style()->standardIcon(icon));
    b->setFlat(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setFixedSize(24, 20);
    setControlActionNS(b, "action:", owner);
    return b;
}

SlideTextEditNS* numberField(int64_t tag)
{
    auto* f = tagged(new SlideTextEditNS, tag);
    f->setFixedWidth(52);
    f->setAlignment(Qt::AlignRight);
    return f;
}

QTextEdit* textView(const char* name, double points, bool editable)
{
    auto* t = new QTextEdit;
    t->setObjectName(QString::fromLatin1(name));
    t->setAcceptRichText(false);
    t->setReadOnly(!editable);
    QFont font(QStringLiteral("Helvetica"));
    font.setPointSizeF(points);
    t->setFont(font);
    return t;
}

WindowNS* buildPanel(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(QPointF(20, 200), QSizeF(230, 380)),
                           WindowNS::Titled | WindowNS::Closable | WindowNS::UtilityWindow);
    w->setShowsMenuBar(false);
    w->setTitle(QString());
    auto* layout = new QVBoxLayout(w->contentView());
    layout->setContentsMargins(6, 6, 6, 6);

    // Segment box: number field, "/ count", and first, previous, next, last.
    auto* segment = tagged(new QGroupBox(QStringLiteral("Segment")), kSegmentBox);
    auto* segRow = new QHBoxLayout(segment);
    segRow->setContentsMargins(4, 2, 4, 2);
    segRow->addWidget(numberField(19));
    segRow->addWidget(tagged(new QLabel, 20));
    segRow->addStretch(1);
    segRow->addWidget(stepButton(QStyle::SP_MediaSkipBackward, 2101, owner));
    segRow->addWidget(stepButton(QStyle::SP_MediaSeekBackward, 22, owner));
    segRow->addWidget(stepButton(QStyle::SP_MediaSeekForward, 21, owner));
    segRow->addWidget(stepButton(QStyle::SP_MediaSkipForward, 2100, owner));
    layout->addWidget(segment);

    // Frame box: number field, "/ count", previous, next.
    auto* frame = tagged(new QGroupBox(QStringLiteral("Frame")), kFrameBox);
    auto* frameRow = new QHBoxLayout(frame);
    frameRow->setContentsMargins(4, 2, 4, 2);
    frameRow->addWidget(numberField(1));
    frameRow->addWidget(tagged(new QLabel, 3));
    frameRow->addStretch(1);
    frameRow->addWidget(stepButton(QStyle::SP_MediaSeekBackward, 10, owner));
    frameRow->addWidget(stepButton(QStyle::SP_MediaSeekForward, 4, owner));
    layout->addWidget(frame);

    layout->addWidget(tagged(new QLabel, 2));
    layout->addWidget(textView("infoTE", 9, false), 2);
    layout->addWidget(new QLabel(QStringLiteral("Comment")));
    layout->addWidget(textView("commentTE", 11, true), 1);
    return w;
}

} // namespace

BioImageUtilDlg& BioImageUtilDlg::shared()
{
    // Made on first use and kept to the end of the run: image windows may still detach from it
    // while the program winds down.
    static BioImageUtilDlg* panel = new BioImageUtilDlg;
    return *panel;
}

// No nib name: the window is made by openPanel when it is first needed.
BioImageUtilDlg::BioImageUtilDlg() : dialogT(nullptr) {}

BioImageUtilDlg::~BioImageUtilDlg() = default;

statusT BioImageUtilDlg::openPanel()
{
    if (isOpen())
        return 0;
    if (!nibNS::hasNib(QString::fromLatin1(kUtilNib)))
        nibNS::registerNib(QString::fromLatin1(kUtilNib), buildPanel);
    if (createController(kUtilNib) != 0 || !isOpen())
        return 256;
    helpPartialURL = cstring();
    helpPartialURL.append("imaging.html#imageBrowserDialog");
    WindowNS* w = window();
    // The panel floats above the document windows.
    w->setLevel(WindowNS::FloatingLevel);
    if (QTextEdit* comment = textView("commentTE"))
        QObject::connect(comment, &QTextEdit::textChanged, comment, [this] { commentEdited(); });
    return 0;
}

QTextEdit* BioImageUtilDlg::textView(const char* name) const
{
    QWidget* root = controlRoot();
    return root ? root->findChild<QTextEdit*>(QString::fromLatin1(name)) : nullptr;
}

void BioImageUtilDlg::attach(BioImage* image, bool force)
{
    if (image && image == image_) {
        if (force)
            updateFromImage(image);
        return;
    }
    if (!image) {
        if (image_)
            detach(image_);
        return;
    }
    image_ = image;
    if (openPanel() != 0)
        return;
    if (WindowNS* w = window(); w && !w->isVisibleNS())
        w->orderFront();   // never key: the image window stays in front of the user
    updateFromImage(image);
}

void BioImageUtilDlg::detach(const BioImage* image)
{
    if (!image || image != image_)
        return;
    image_ = nullptr;
    // Documents that outlive the application object (left to the process's exit) only let go;
    // the panel's widgets must not be touched without an application.
    if (!QCoreApplication::instance() || QCoreApplication::closingDown())
        return;
    filling_ = true;
    setString(2, QString());
    if (QTextEdit* info = textView("infoTE"))
        info->clear();
    if (QTextEdit* comment = textView("commentTE"))
        comment->clear();
    filling_ = false;
    // Hidden a moment later, so that closing one image window and bringing up the next does
    // not flash the panel.
    dispatch_async(dispatch_get_main_queue(), [this] {
        if (!image_)
            hide();
    });
}

int64_t BioImageUtilDlg::frameCountOf(BioImage* image) const
{
    BioImage::InfoLayout layout;
    image->infoLayout(&layout);
    return std::max<int64_t>(1, layout.frameCount);
}

statusT BioImageUtilDlg::updateFromImage(BioImage* image)
{
    if (!isOpen() || !image || image != image_)
        return 256;
    filling_ = true;
    WindowNS* w = window();
    auto* base = dynamic_cast<ImageBase*>(image);
    w->setTitle(base ? base->windowTitle : QString());
    fileT file(image->file);
    file.setupURL();
    w->setRepresentedURL(file.url);

    setString(2, QString());
    // Packet steps: an image read from a multi-packet file can move while a neighbour exists;
    // a source that does not know its count (negative) allows both.
    const int64_t packets = image->packetCount();
    const int64_t index = image->packetIndex();
    const bool unknown = packets < 0;
    const bool previous = unknown || (packets >= 2 && index >= 1);
    const bool next = unknown || (packets >= 2 && index < packets - 1);
    showControl(22, previous);
    showControl(21, next);
    const bool segmentShown = packets != 1 && (previous || next);
    showControl(kSegmentBox, segmentShown);
    showControl(19, segmentShown && index >= 0);
    showControl(20, segmentShown && index >= 0);
    if (segmentShown && index >= 0)
        setInt(19, index + 1);
    setStringf(20, "/ %ld", long(packets));

    const int64_t frames = frameCountOf(image);
    const bool frameShown = frames >= 2;
    showControl(kFrameBox, frameShown);
    if (frameShown) {
        showFrameNumber();
        setStringf(3, "/ %ld", long(frames));
    }

    if (QTextEdit* comment = textView("commentTE")) {
        comment->setPlainText(image->commentText());
        comment->moveCursor(QTextCursor::Start);
    }
    setInfoText();
    filling_ = false;

    // The panel is as tall as the boxes it shows.
    if (QWidget* content = contentView(); content && content->layout()) {
        content->layout()->activate();
        w->setContentSize(QSizeF(content->width(), std::max(content->height(), content->minimumSizeHint().height())));
    }
    return 0;
}

void BioImageUtilDlg::showFrameNumber()
{
    if (image_)
        setInt(1, image_->currentFrame + 1);
}

void BioImageUtilDlg::setInfoText()
{
    QTextEdit* info = textView("infoTE");
    if (!info)
        return;
    info->setPlainText(image_ ? image_->infoText(&globalMemoOutOption()) : QString());
    info->moveCursor(QTextCursor::Start);
}

void BioImageUtilDlg::commentEdited()
{
    if (filling_ || !image_)
        return;
    QTextEdit* comment = textView("commentTE");
    image_->setComment(comment ? comment->toPlainText().toUtf8().constData() : "");
}

void BioImageUtilDlg::requestClose() { hide(); }

void BioImageUtilDlg::valueChanged(QWidget* sender)
{
    auto* field = qobject_cast<SlideTextEditNS*>(sender);
    if (!field || !field->slideTextEdit() || !image_)
        return;
    const int64_t tag = QVControl::tagOf(field);
    if (tag != 1 && tag != 19)
        return;
    SlideTextEdit* te = field->slideTextEdit();
    te->integerValues = true;
    te->minValue = 1;
    te->maxValue = double(tag == 1 ? frameCountOf(image_) : std::max<int64_t>(1, image_->packetCount()));
}

void BioImageUtilDlg::imageChanged()
{
    if (!image_)
        return;
    if (auto* base = dynamic_cast<ImageBase*>(image_))
        base->redrawImageView();
    updateFromImage(image_);
}

bool BioImageUtilDlg::action(int64_t tag)
{
    BioImage* img = image_;
    if (!img)
        return false;
    statusT status = 0;
    const int64_t frames = frameCountOf(img);
    switch (tag) {
    case 1: {
        // A typed number outside the frames goes to the nearest frame.
        const int64_t frame = std::clamp<int64_t>(int64_t(getInt(1)) - 1, 0, frames - 1);
        if (frame != img->currentFrame)
            img->selectFrame(frame, true);
        break;
    }
    case 4:
        img->selectFrame(img->currentFrame + 1 < frames ? img->currentFrame + 1 : 0, true);
        break;
    case 10:
        img->selectFrame(img->currentFrame >= 1 ? std::min(img->currentFrame, frames) - 1 : frames - 1, true);
        break;
    case 19: {
        const int64_t index = int64_t(getInt(19)) - 1;
        if (index != img->packetIndex())
            status = img->goToPacket(index, true);
        break;
    }
    case 21:
    case 22: {
        QWidget* button = viewWithTag(tag);
        if (button)
            button->setEnabled(false);
        status = img->stepPacket(tag == 21, true);
        if (button)
            button->setEnabled(true);
        break;
    }
    case 2101:
        status = img->goToPacket(0, true);
        break;
    case 2100:
        status = img->goToPacket(std::max<int64_t>(0, img->packetCount() - 1), true);
        break;
    default:
        return dialogT::action(tag);
    }
    // The image may have been detached by what the step did (its window closed).
    if (image_ == img)
        imageChanged();
    if (status != 0)
        alertErrorCode(status);
    return true;
}
