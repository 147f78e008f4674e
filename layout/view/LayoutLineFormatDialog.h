#pragma once
// The line format dialog of a line element (the context menu's "line format..."): the arrows
// (none, end, start, both), the arrow angle and size, the line width and the colour act on the
// line at once; OK keeps them as the settings of new lines, Cancel puts the line back as it was.

#include <QDialog>

#include <functional>
#include <memory>

class LayoutElementLine;
class QDoubleSpinBox;

class LayoutLineFormatDialog : public QDialog {
    Q_OBJECT
public:
    // `changed` runs after every change (the editor redraws).
    LayoutLineFormatDialog(const std::shared_ptr<LayoutElementLine>& line, std::function<void()> changed,
                           QWidget* parent = nullptr);
    // Runs the dialog; true for OK.
    static bool run(const std::shared_ptr<LayoutElementLine>& line, std::function<void()> changed, QWidget* parent);
    // Places the dialog beside the layout editor's window: on its left, centred on it.
    static void placeBeside(QWidget* dialog, const QWidget* window);

    void accept() override;
    void reject() override;

private:
    std::shared_ptr<LayoutElementLine> line_;
    std::function<void()> changed_;
    struct Kept;
    std::shared_ptr<Kept> kept_;
};
