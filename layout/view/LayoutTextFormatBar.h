#pragma once
// The format bar of a text being typed on a layout page: font, size, text and background
// colour, bold, italic, underline and the paragraph's alignment. It stands in the layout window
// under the toolbar while a text is typed and is hidden otherwise; its controls act on the
// editor's selection, or on what is typed next when nothing is selected, and follow the format
// at the insertion point.

#include <QPointer>
#include <QTextEdit>
#include <QWidget>

#include <functional>

class QComboBox;
class QFontComboBox;
class QTextCharFormat;
class QToolButton;

class LayoutTextFormatBar : public QWidget {
    Q_OBJECT
public:
    explicit LayoutTextFormatBar(QWidget* parent = nullptr);

    // Shows the bar for the editor of a text; sizes in the editor are points times the zoom,
    // the bar shows and takes them in points.
    void attach(QTextEdit* editor, double zoom);
    // Hides the bar and lets the editor go.
    void detach();
    QTextEdit* editor() const { return editor_; }

    // The sizes offered in the size field (any other can be typed).
    static const QList<double>& offeredSizes();

    // The colour panel of the two colour items, Qt's colour dialog from the start (and again when
    // an empty chooser is set): the colour chosen, or an invalid one for Cancel.
    using ColorChooser = std::function<QColor(QWidget* parent, const QColor& initial, const QString& title)>;
    static void setColorChooser(ColorChooser chooser);

private:
    // The controls show the format at the insertion point and the paragraph's alignment.
    void showFormat();
    // The change goes to the selection, or to what is typed next, and the keys go back to the
    // text.
    void merge(const QTextCharFormat& format);
    void align(Qt::Alignment alignment);
    void chooseColor(bool background);
    void takeSize(const QString& text);

    QPointer<QTextEdit> editor_;
    double zoom_ = 1.0;
    QFontComboBox* font_ = nullptr;
    QComboBox* size_ = nullptr;
    QToolButton* color_ = nullptr;
    QToolButton* background_ = nullptr;
    QToolButton* bold_ = nullptr;
    QToolButton* italic_ = nullptr;
    QToolButton* underline_ = nullptr;
    QToolButton* alignments_[4] = {nullptr, nullptr, nullptr, nullptr};
    QList<QMetaObject::Connection> editorConnections_;
};
