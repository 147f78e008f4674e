#include "ratio/view/HighImageDialog.h"

#include "ratio/HighImage.h"
#include "platform/gui/ModalLoopNS.h"
#include "platform/gui/WindowPlacementNS.h"

#include <QApplication>
#include <QEvent>


namespace {

using K = TaggedFormDialog::Kind;

const std::vector<TaggedFormDialog::Control> kHiControls = {
    {0, K::label, 0, "Data sweep:"},
    {0, K::text, 5, ""},
    {0, K::button, 21, "Choose..."},
    {0, K::button, 39, "Average with..."},
    {0, K::text, 40, ""},
    {0, K::button, 41, "No averaging"},
    {0, K::check, 10, "F0 reference image"},
    {0, K::text, 11, ""},
    {0, K::button, 12, "Choose..."},
    {1, K::radio, 15, "none"},
    {1, K::radio, 16, "1stLast linear"},
    {1, K::radio, 47, "1stLast square"},
    {1, K::radio, 54, "1stLast exp"},
    {1, K::radio, 17, "baseline sweep, line fit"},
    {1, K::radio, 18, "baseline sweep, square fit"},
    {1, K::radio, 34, "baseline sweep, exp fit"},
    {1, K::check, 75, "each pixel"},
    // The frame edits take their limits from one another as they start to change.
    {1, K::check, 33, "head range"},
    {1, K::edit, 68, "from frame", 1, 1e9, 0},
    {1, K::edit, 48, "before frame", 1, 1e9, 0},
    {1, K::label, 49, ""},
    {1, K::check, 64, "tail range"},
    {1, K::edit, 50, "after frame", 1, 1e9, 0},
    {1, K::edit, 69, "to frame", 1, 1e9, 0},
    {1, K::label, 51, ""},
    {1, K::text, 7, ""},
    {1, K::button, 13, "Baseline sweep..."},
    {1, K::button, 57, "Average with..."},
    {1, K::text, 58, ""},
    {1, K::button, 59, "No averaging"},
    {1, K::check, 42, "keep the fit"},
    {1, K::check, 28, "fit only"},
    {1, K::check, 46, "mark failed pixels"},
    {1, K::radio, 43, "divide by the baseline"},
    {1, K::radio, 65, "subtract the baseline"},
    {2, K::radio, 38, "none"},
    {2, K::radio, 52, "last ROI"},
    {2, K::radio, 56, "background frame"},
    {2, K::radio, 36, "fixed values"},
    // The factor and the fixed values step by decades (1, 1.1, ... 9, 10, 11, ...).
    {2, K::label, 25, "ch1"},
    {2, K::edit, 37, "", -10000, 10000, 1, 0},
    {2, K::label, 22, "ch2"},
    {2, K::edit, 27, "", -10000, 10000, 1, 0},
    {2, K::label, 72, "ch3"},
    {2, K::edit, 74, "", -10000, 10000, 1, 0},
    {2, K::label, 71, "ch4"},
    {2, K::edit, 73, "", -10000, 10000, 1, 0},
    {2, K::radio, 26, "autofluorescence sweep"},
    {2, K::radio, 63, "external image"},
    {2, K::text, 9, ""},
    {2, K::button, 14, "Choose..."},
    {2, K::label, 19, "factor"},
    {2, K::edit, 20, "", 0, 100, 2, 0},
    {2, K::button, 60, "Average with..."},
    {2, K::text, 61, ""},
    {2, K::button, 62, "No averaging"},
    {2, K::check, 44, "fitted"},
    {2, K::check, 45, "mark unfitted pixels"},
    {2, K::label, 30, "first frame"},
    {2, K::edit, 31, "", 1, 2147483647, 0},
    {2, K::label, 32, "frames"},
    {2, K::edit, 23, "", 1, 2147483647, 0},
    {3, K::check, 24, "cut off dim pixels"},
    {3, K::check, 29, "ignore masked pixels"},
    {3, K::check, 66, "auto mask"},
    {3, K::edit, 67, "threshold ch1", 0, 2147483647, 0},
    {3, K::label, 76, "ch2"},
    {3, K::edit, 78, "", 0, 2147483647, 0},
    {3, K::label, 81, "ch3"},
    {3, K::edit, 79, "", 0, 2147483647, 0},
    {3, K::label, 80, "ch4"},
    {3, K::edit, 82, "", 0, 2147483647, 0},
    {3, K::check, 199, "crosstalk correction"},
    // The nine crosstalk coefficients the correction unmixes with, 0 to 5 in steps of 0.01.
    {3, K::edit, 200, "crosstalk 1", 0, 5, 2, 0.01},
    {3, K::edit, 201, "", 0, 5, 2, 0.01},
    {3, K::edit, 202, "", 0, 5, 2, 0.01},
    {3, K::edit, 203, "crosstalk 4", 0, 5, 2, 0.01},
    {3, K::edit, 204, "", 0, 5, 2, 0.01},
    {3, K::edit, 205, "", 0, 5, 2, 0.01},
    {3, K::edit, 206, "crosstalk 7", 0, 5, 2, 0.01},
    {3, K::edit, 207, "", 0, 5, 2, 0.01},
    {3, K::edit, 208, "", 0, 5, 2, 0.01},
};

const std::vector<const char*> kHiGroupTitles = {"Data", "Bleach correction", "Background and autofluorescence", "Image"};

} // namespace

HighImageDialog::HighImageDialog(HighImage* owner, QWidget* parent)
    : HighImageDialogFormHolder(owner),
      TaggedFormDialog(highForm_, kHiControls, kHiGroupTitles, QStringLiteral("Average, Bleach, Autofluorescence"), parent)
{
    sync(true);
}

HighImageDialog::~HighImageDialog() = default;

void HighImageDialog::accepted() { status_ = highForm_.ok(); }

void HighImageDialog::cancelled() { status_ = highForm_.cancel(); }

void HighImageDialog::edited(int tag, double value, bool settled) { highForm_.previewThreshold(tag, value, !settled); }

namespace {

// A file panel or a question that an item of the dialog runs modally is a window of its own,
// which the dialog's session would keep from input: it is let in as it shows.
class HiNestedDialogsAdmitted : public QObject {
public:
    explicit HiNestedDialogsAdmitted(ModalLoopNS& loop) : loop_(loop) { qApp->installEventFilter(this); }
    ~HiNestedDialogsAdmitted() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Show)
            if (auto* d = qobject_cast<QDialog*>(o); d && d->isWindow() && d->isModal())
                loop_.allowWindow(d);
        return false;
    }

private:
    ModalLoopNS& loop_;
};

} // namespace

statusT runHighImageDialog(HighImage* owner, QWidget* parent, const QList<QWidget*>& liveWindows)
{
    if (!owner)
        return 256;
    HighImageDialog dialog(owner, parent);
    // The program's own modal session rather than Qt's: the windows the user works on beside the
    // dialog (the image window, to step frames and look at the image; the side panel) keep
    // taking input while it is up.
    ModalLoopNS loop(&dialog);
    for (QWidget* w : liveWindows)
        loop.allowWindow(w);
    HiNestedDialogsAdmitted nested(loop);
    const ModalSessionGuardNS guard(liveWindows);
    QObject::connect(&dialog, &QDialog::finished, &loop,
                     [&loop](int result) { loop.stop(result == QDialog::Accepted ? 1 : 2); });
    // Right of the image window (the first of the live windows): the image the dialog corrects
    // stays in view beside it while both take input.
    const QWidget* image = !liveWindows.isEmpty() ? liveWindows.front() : parent ? parent->window() : nullptr;
    placementNS::placeDialogBeside(&dialog, image, 0);
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
    (void)loop.run();
    // Ended from outside (the program quitting): as Cancel ends it.
    if (dialog.isVisible())
        static_cast<QDialog&>(dialog).reject();
    return dialog.status();
}
