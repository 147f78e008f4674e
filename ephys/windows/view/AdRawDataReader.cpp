#include "ephys/windows/view/AdRawDataReader.h"

#include "ephys/data/AdConv.h"
#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/AdWindowSettings.h"
#include "platform/gui/ControlActionNS.h"
#include "ephys/data/MyFSRead.h"
#include "ephys/data/PacketLocation.h"
#include "ui/QVControl.h"
#include "platform/gui/WindowNS.h"
#include "ui/dialogT.h"
#include "core/fileT.h"
#include "core/forkIO.h"
#include "ui/windowList.h"
#include "ui/formBuilding.h"

#include <QButtonGroup>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t kTypeAd = 0x71764164;     // 'qvAd'
constexpr uint32_t kTypeRaw = 0x42494e41;    // 'BINA'
constexpr uint32_t kCreatorPulse = 0x50756c73; // 'Puls'
constexpr const char* kRawNib = "PulseRawDataReadDialog";

// "PulseRawDataReadDialog": gain (5), interval (8), total line (9), whole file / range radio
// pair (cells 1 and 2 of the matrix 10), range in seconds (12, 14) and samples (16, 18), the
// file name (20), OK (1) and Cancel (2).
WindowNS* buildRawDialog(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(QPointF(220, 300), QSizeF(420, 260)), WindowNS::Titled);
    w->setShowsMenuBar(false);
    w->setTitle(QStringLiteral("Read raw pulse data"));
    auto* layout = new QVBoxLayout(w->contentView());
    layout->addWidget(tagged(new QLabel, 20));
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("gain factor")), 0, 0);
    grid->addWidget(tagged(new QLineEdit, 5), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("interval (µs)")), 1, 0);
    auto* interval = tagged(new QLineEdit, 8);
    grid->addWidget(interval, 1, 1);
    layout->addLayout(grid);
    layout->addWidget(tagged(new QLabel, 9));
    // The matrix answers with its own tag; the selected cell carries 1 or 2.
    auto* matrix = tagged(new QWidget, 10);
    auto* cells = new QHBoxLayout(matrix);
    // The cells are told apart by name: their tags 1 and 2 would clash with OK and Cancel.
    auto* whole = new QRadioButton(QStringLiteral("whole file"));
    whole->setObjectName(QStringLiteral("cell1"));
    auto* range = new QRadioButton(QStringLiteral("range"));
    range->setObjectName(QStringLiteral("cell2"));
    auto* group = new QButtonGroup(matrix);
    group->addButton(whole, 1);
    group->addButton(range, 2);
    cells->addWidget(whole);
    cells->addWidget(range);
    layout->addWidget(matrix);
    auto* rangeGrid = new QGridLayout;
    rangeGrid->addWidget(new QLabel(QStringLiteral("from (s)")), 0, 0);
    rangeGrid->addWidget(tagged(new QLineEdit, 12), 0, 1);
    rangeGrid->addWidget(new QLabel(QStringLiteral("to (s)")), 0, 2);
    rangeGrid->addWidget(tagged(new QLineEdit, 14), 0, 3);
    rangeGrid->addWidget(new QLabel(QStringLiteral("from (sample)")), 1, 0);
    rangeGrid->addWidget(tagged(new QLineEdit, 16), 1, 1);
    rangeGrid->addWidget(new QLabel(QStringLiteral("to (sample)")), 1, 2);
    rangeGrid->addWidget(tagged(new QLineEdit, 18), 1, 3);
    layout->addLayout(rangeGrid);
    addOkCancel(w, layout, owner);
    QObject::connect(group, &QButtonGroup::idClicked, matrix, [owner, matrix](int) {
        if (auto* c = qobject_cast<wincNS*>(owner))
            c->action(matrix);
    });
    for (QLineEdit* e : w->contentView()->findChildren<QLineEdit*>())
        QObject::connect(e, &QLineEdit::editingFinished, e, [owner, e] {
            if (auto* c = qobject_cast<wincNS*>(owner))
                c->action(e);
        });
    return w;
}

bool sameShown(double a, double b) { return QString::asprintf("%.3f", a) == QString::asprintf("%.3f", b); }

statusT runRawDialog(const QString& fileName, int64_t total, AdRawReadChoice* choice)
{
    static bool registered = false;
    if (!registered) {
        registered = true;
        nibNS::registerNib(QString::fromLatin1(kRawNib), buildRawDialog);
    }
    dialogT dlg(kRawNib);
    if (!dlg.isOpen())
        return 256;
    dlg.setString(20, fileName);
    dlg.setString(5, QString::asprintf("%.2f", choice->gainFactor));
    dlg.setInt(8, choice->intervalUs);
    for (;;) {
        const double dt = choice->intervalUs / 1.0e6;
        dlg.setString(9, QString::asprintf("total: %lld data points, %.2f sec", (long long)total, total * dt));
        QWidget* matrix = dlg.viewWithTag(10);
        auto* whole = matrix ? matrix->findChild<QRadioButton*>(QStringLiteral("cell1")) : nullptr;
        auto* range = matrix ? matrix->findChild<QRadioButton*>(QStringLiteral("cell2")) : nullptr;
        if (whole && range)
            (choice->wholeFile ? whole : range)->setChecked(true);
        dlg.setString(12, QString::asprintf("%.3f", choice->first * dt));
        dlg.setString(14, QString::asprintf("%.3f", choice->last * dt));
        dlg.setInt(16, choice->first);
        dlg.setInt(18, choice->last);
        const int64_t item = dlg.runModalLoop(false);
        switch (item) {
        case 1:
            choice->gainFactor = dlg.getDouble(5);
            return 0;
        case 2:
            return 257;
        case 8:
            choice->intervalUs = dlg.getInt(8);
            break;
        case 10: {
            QWidget* matrix = dlg.viewWithTag(10);
            auto* whole = matrix ? matrix->findChild<QRadioButton*>(QStringLiteral("cell1")) : nullptr;
            choice->wholeFile = whole && whole->isChecked();
            break;
        }
        case 12:
        case 14: {
            const double v = dlg.getDouble(item);
            int64_t& end = item == 12 ? choice->first : choice->last;
            if (dt > 0 && !sameShown(v, end * dt)) {
                end = int64_t(std::trunc(v / dt));
                choice->wholeFile = false;
            }
            break;
        }
        case 16:
        case 18: {
            const int64_t v = dlg.getInt(item);
            int64_t& end = item == 16 ? choice->first : choice->last;
            if (v != end) {
                end = v;
                choice->wholeFile = false;
            }
            break;
        }
        default:
            break;
        }
    }
}

} // namespace

AdRawReadDialog& adRawReadDialog()
{
    static AdRawReadDialog d = runRawDialog;
    return d;
}

QByteArray adRawDataIDFromName(const QString& fileName)
{
    QByteArray id = fileName.toUtf8();
    for (char& c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            c = '_';
    return id.left(10);
}

statusT adReadRawPulseData(AdConv& record, fileT& file, const AdRawReadChoice& choice)
{
    if (file.url.isEmpty() && !file.isFrefValid && !file.isParentRefAndFnameValid)
        return kErrGeneral;
    if (statusT st = file.setupFSRef())
        return st;
    if (!file.isFrefValid)
        return kErrGeneral;
    if (statusT st = file.open())
        return st;
    int64_t length = 0;
    if (OSStatus err = FSGetForkSize(file.refnum, &length); err != noErr) {
        file.close();
        return err;
    }
    int64_t total = adRawSampleCount(length);
    if (!choice.wholeFile) {
        const int64_t first = std::clamp<int64_t>(choice.first, 0, std::max<int64_t>(total - 1, 0));
        const int64_t n = std::max<int64_t>(choice.last - first, 0);
        // A range never reaches past the end of the file.
        total = std::min(n + 1, total - first);
        if (OSStatus err = FSSetForkPosition(file.refnum, fsFromStart, 2 * first); err != noErr) {
            file.close();
            return err;
        }
    }
    if (record.board != 2) {
        record.clear();
        record.board = 2;
    }
    record.channel_num = 1;
    record.setIntervalUnits(choice.intervalUs);
    record.setSampleCount(total);
    record.channel_num = 1;
    statusT st = record.samples.setShape(total, 1) == 0 ? 0 : kErrNoMemory;
    if (st == 0 && total >= 1)
        st = MyFSRead(file.refnum, 2 * total, record.samples.data(), true, nullptr, 0);
    file.close();
    if (st != 0) {
        record.samples.setShape(0, 0);
        record.setDataLoaded(false);
        return st;
    }
    record.setDataLoaded(true);
    const double gain = choice.gainFactor > 0 && std::isfinite(choice.gainFactor) ? choice.gainFactor : 100.0;
    record.channels[0].scale = 0.3125 / gain;
    record.channels[0].setUnit("pA");
    for (int c = 0; c < record.channel_num; ++c)
        record.channels[c].autoRange();
    record.setDisplayRange(0, record.duration);
    AdConvChannel& ch = record.channels[0];
    int lo = std::max<int>(ch.dmin, -32767), hi = std::max<int>(ch.dmax, -32767);
    if (lo > hi)
        std::swap(lo, hi);
    ch.offset = int16_t(lo);
    ch.gain = uint16_t(hi - lo);
    return 0;
}

statusT AdDialogOffline::openDataFile(PacketLocation* location)
{
    if (!location)
        return kErrGeneral;
    if (int64_t st = openSidePanels())
        return statusT(st);
    fileT& f = location->file;
    uint32_t type = 0, creator = 0;
    if (f.setupFSRef() == 0 && f.isFrefValid) {
        FileInfo info;
        if (FSGetFinderInfo(&f.fref, &info, nullptr, nullptr) == 0) {
            type = info.fileType;
            creator = info.fileCreator;
        }
    }
    statusT result = 0;
    if (!(type == kTypeRaw && creator == kCreatorPulse)) {
        isElopFormatFile_ = true;
        if (type != kTypeAd && !f.isFnameEnd(".dta", true))
            return kErrGeneral;
        const int64_t position = location->fpos;
        setFile(f);
        fpos = position;
        header_overwritable = false;
        result = readSweep(1, 0, 0);
    } else {
        isElopFormatFile_ = false;
        f.setupURL();
        AdWindowSettings& set = adWindowSettings();
        AdRawReadChoice choice;
        choice.gainFactor = set.rawGainFactor > 0 ? set.rawGainFactor : 100.0;
        choice.intervalUs = set.rawIntervalUs > 0 ? set.rawIntervalUs : 100;
        choice.wholeFile = set.rawWholeFile;
        const int64_t total = adRawSampleCount(QFileInfo(f.url.toLocalFile()).size());
        choice.first = 0;
        choice.last = total - 1;
        const QString name = f.fileName();
        const statusT asked = adRawReadDialog()(name, total, &choice);
        // The interval and the whole-file choice are the reader's settings, taken as they are
        // entered, so the next raw file offers them even after a Cancel; the gain factor is
        // read from its field only on OK.
        set.rawIntervalUs = choice.intervalUs;
        set.rawWholeFile = choice.wholeFile;
        if (asked)
            return asked;
        set.rawGainFactor = choice.gainFactor;
        result = adReadRawPulseData(*this, f, choice);
        if (result == 0) {
            layoutPageCount = 16;
            setFile(f);
            const QByteArray id = adRawDataIDFromName(name);
            setDataID(id.constData(), false);
            setWindowTitle(QFileInfo(name).completeBaseName());
            updateLegendOnMain(true);
        }
    }
    if (result != 0)
        return result;
    updateLegend(false);
    show();
    windowT::select(this);
    postMessageToWindows(31017, 0, 0);
    return 0;
}

statusT readRawAdData(AdDialogOffline* window, PacketLocation* location)
{
    return window ? window->openDataFile(location) : kErrGeneral;
}
