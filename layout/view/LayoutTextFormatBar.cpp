#include "layout/view/LayoutTextFormatBar.h"

#include <QButtonGroup>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleValidator>
#include <QFontComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>

#include <cmath>

namespace {

QToolButton* barButton(const char* name, const QString& text, const QString& tip, bool checkable)
{
    auto* b = new QToolButton;
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(tip);
    b->setCheckable(checkable);
    // A click leaves the keys with the text being typed.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// The alignments of the four buttons, left to right, as the editor stores them.
const Qt::Alignment kAlignments[4] = {Qt::AlignLeft | Qt::AlignAbsolute, Qt::AlignHCenter,
                                      Qt::AlignRight | Qt::AlignAbsolute, Qt::AlignJustify};

// The button of a paragraph's alignment: one without an alignment of its own runs from the left.
int alignmentButton(Qt::Alignment a)
{
    if (a & Qt::AlignHCenter)
        return 1;
    if (a & Qt::AlignJustify)
        return 3;
    if (a & Qt::AlignRight)
        return 2;
    return 0;
}

// The colour panel a user answers: the chooser the bar starts with, and comes back to when a
// chooser put in its place is taken away.
QColor chooseInColourPanel(QWidget* parent, const QColor& initial, const QString& title)
{
    return QColorDialog::getColor(initial, parent, title, QColorDialog::DontUseNativeDialog);
}

LayoutTextFormatBar::ColorChooser& colorChooser()
{
    static LayoutTextFormatBar::ColorChooser chooser = chooseInColourPanel;
    return chooser;
}

QString sizeText(double points) { return QString::number(std::round(points * 1000.0) / 1000.0, 'g', 8); }

} // namespace

void LayoutTextFormatBar::setColorChooser(ColorChooser chooser)
{
    colorChooser() = chooser ? std::move(chooser) : ColorChooser(chooseInColourPanel);
}

const QList<double>& LayoutTextFormatBar::offeredSizes()
{
    static const QList<double> sizes{9, 10, 11, 12, 13, 14, 18, 24, 36, 48, 64, 72, 96, 144, 288};
    return sizes;
}

LayoutTextFormatBar::LayoutTextFormatBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("layoutTextFormatBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    font_ = new QFontComboBox;
    font_->setObjectName(QStringLiteral("textFormatFont"));
    font_->setToolTip(QStringLiteral("font"));
    size_ = new QComboBox;
    size_->setObjectName(QStringLiteral("textFormatSize"));
    size_->setToolTip(QStringLiteral("font size"));
    size_->setEditable(true);
    size_->setInsertPolicy(QComboBox::NoInsert);
    for (double s : offeredSizes())
        size_->addItem(sizeText(s));
    auto* sizeCheck = new QDoubleValidator(0.5, 10000, 3, size_);
    sizeCheck->setNotation(QDoubleValidator::StandardNotation);
    size_->lineEdit()->setValidator(sizeCheck);
    color_ = barButton("textFormatColor", QStringLiteral("colour"), QStringLiteral("text colour"), false);
    background_ = barButton("textFormatBackground", QStringLiteral("background"), QStringLiteral("text background colour"),
                            false);
    bold_ = barButton("textFormatBold", QStringLiteral("B"), QStringLiteral("bold"), true);
    italic_ = barButton("textFormatItalic", QStringLiteral("I"), QStringLiteral("italic"), true);
    underline_ = barButton("textFormatUnderline", QStringLiteral("U"), QStringLiteral("underline"), true);
    QFont f = bold_->font();
    f.setBold(true);
    bold_->setFont(f);
    f = italic_->font();
    f.setItalic(true);
    italic_->setFont(f);
    f = underline_->font();
    f.setUnderline(true);
    underline_->setFont(f);
    const char* names[4] = {"textFormatAlignLeft", "textFormatAlignCenter", "textFormatAlignRight", "textFormatAlignJustify"};
    const char* texts[4] = {"left", "centre", "right", "justify"};
    const char* tips[4] = {"align left", "centre", "align right", "justify"};
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    for (int k = 0; k < 4; ++k) {
        alignments_[k] = barButton(names[k], QString::fromLatin1(texts[k]), QString::fromLatin1(tips[k]), true);
        group->addButton(alignments_[k], k);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{font_, size_, color_, background_, bold_, italic_, underline_})
        row->addWidget(w);
    for (QToolButton* b : alignments_)
        row->addWidget(b);
    row->addStretch(1);

    connect(font_, &QFontComboBox::currentFontChanged, this, [this](const QFont& chosen) {
        QTextCharFormat f;
        f.setFontFamilies(QStringList{chosen.family()});
        merge(f);
    });
    connect(size_, &QComboBox::textActivated, this, [this](const QString& text) { takeSize(text); });
    connect(color_, &QToolButton::clicked, this, [this] { chooseColor(false); });
    connect(background_, &QToolButton::clicked, this, [this] { chooseColor(true); });
    connect(bold_, &QToolButton::clicked, this, [this](bool on) {
        QTextCharFormat f;
        f.setFontWeight(on ? QFont::Bold : QFont::Normal);
        merge(f);
    });
    connect(italic_, &QToolButton::clicked, this, [this](bool on) {
        QTextCharFormat f;
        f.setFontItalic(on);
        merge(f);
    });
    connect(underline_, &QToolButton::clicked, this, [this](bool on) {
        QTextCharFormat f;
        f.setFontUnderline(on);
        merge(f);
    });
    connect(group, &QButtonGroup::idClicked, this, [this](int k) {
        if (k >= 0 && k < 4)
            align(kAlignments[k]);
    });
    hide();
}

void LayoutTextFormatBar::attach(QTextEdit* editor, double zoom)
{
    detach();
    if (!editor)
        return;
    editor_ = editor;
    zoom_ = zoom > 0 ? zoom : 1.0;
    editorConnections_ << connect(editor, &QTextEdit::currentCharFormatChanged, this, [this] { showFormat(); })
                       << connect(editor, &QTextEdit::cursorPositionChanged, this, [this] { showFormat(); });
    showFormat();
    show();
}

void LayoutTextFormatBar::detach()
{
    for (const QMetaObject::Connection& c : editorConnections_)
        disconnect(c);
    editorConnections_.clear();
    editor_ = nullptr;
    hide();
}

void LayoutTextFormatBar::showFormat()
{
    if (!editor_)
        return;
    const QTextCharFormat cf = editor_->currentCharFormat();
    // What the format leaves open is the text's default font.
    const QFont shown = cf.font().resolve(editor_->document()->defaultFont());
    {
        const QSignalBlocker quiet(font_);
        font_->setCurrentFont(QFont(shown.family()));
    }
    {
        const QSignalBlocker quiet(size_);
        size_->setEditText(sizeText(shown.pointSizeF() / zoom_));
    }
    bold_->setChecked(shown.weight() >= QFont::DemiBold);
    italic_->setChecked(shown.italic());
    underline_->setChecked(shown.underline());
    alignments_[alignmentButton(editor_->alignment())]->setChecked(true);
}

void LayoutTextFormatBar::merge(const QTextCharFormat& format)
{
    if (!editor_)
        return;
    // With a selection the change is the selection's; without, it is what is typed next.
    editor_->mergeCurrentCharFormat(format);
    editor_->setFocus(Qt::OtherFocusReason);
    showFormat();
}

void LayoutTextFormatBar::align(Qt::Alignment alignment)
{
    if (!editor_)
        return;
    editor_->setAlignment(alignment);
    editor_->setFocus(Qt::OtherFocusReason);
    showFormat();
}

void LayoutTextFormatBar::chooseColor(bool background)
{
    if (!editor_)
        return;
    const QTextCharFormat cf = editor_->currentCharFormat();
    const QBrush now = background ? cf.background() : cf.foreground();
    const QColor start = now.style() != Qt::NoBrush ? now.color() : (background ? QColor(Qt::white) : QColor(Qt::black));
    const QString title = background ? QStringLiteral("text background colour") : QStringLiteral("text colour");
    const QColor chosen = colorChooser()(window(), start, title);
    if (!chosen.isValid() || !editor_)
        return;
    QTextCharFormat f;
    if (background)
        f.setBackground(chosen);
    else
        f.setForeground(chosen);
    merge(f);
}

void LayoutTextFormatBar::takeSize(const QString& text)
{
    bool ok = false;
    const double points = QLocale().toDouble(text, &ok);
    const double value = ok ? points : text.toDouble(&ok);
    if (!ok || !(value > 0) || !std::isfinite(value)) {
        showFormat();
        return;
    }
    QTextCharFormat f;
    f.setFontPointSize(value * zoom_);
    merge(f);
}
