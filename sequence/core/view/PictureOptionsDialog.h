#pragma once
// "DialogSeqImagePictPref": the picture options as a dialog over SeqPictureOptionsDialog, one
// check box per option (tagged as the model's controls), with a preview of the picture that copy
// and export compose from the current choices over a checkerboard.

#include "sequence/core/SeqImagePictureOptions.h"

#include <QDialog>
#include <QImage>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>

class QCheckBox;
class QGroupBox;

// The preview: 8 x 8 squares of grey 0.75 on every second square (rows shifted by one square in
// turn), then the picture scaled to fit with its aspect ratio kept.
class PictureOptionsPreview : public QWidget {
public:
    explicit PictureOptionsPreview(QWidget* parent = nullptr);
    std::function<QImage()> picture;
    // Where the picture lands inside `bounds` (empty for a picture of zero size).
    static QRect fittedRect(const QSize& picture, const QRect& bounds);

protected:
    void paintEvent(QPaintEvent*) override;
};

class PictureOptionsDialog : public QDialog {
public:
    // `picture` composes the image's picture with the current options (null: no image).
    PictureOptionsDialog(SeqPictureOptions* record, const SeqPictureImageFacts& facts,
                         std::function<QImage()> picture, QWidget* parent = nullptr);
    ~PictureOptionsDialog() override;

    QCheckBox* box(int32_t tag) const;
    QGroupBox* optionsBox() const { return box_; }
    // The switch of "SeqImage_PictOption_simplyAsInWindow", outside the options box it greys.
    QCheckBox* simplyAsInWindowBox() const { return simply_; }
    PictureOptionsPreview* preview() const { return preview_; }
    // 0 after OK, 257 after Cancel or closing.
    statusT status() const { return status_; }

private:
    void sync();
    void done(int r) override;
    std::unique_ptr<SeqPictureOptionsDialog> model_;
    std::map<int32_t, QCheckBox*> boxes_;
    QGroupBox* box_ = nullptr;
    QCheckBox* simply_ = nullptr;
    bool simplyAtOpen_ = false;
    PictureOptionsPreview* preview_ = nullptr;
    statusT status_ = kErrCancel;
};

// Runs the dialog modally on the program-wide record for `image` (may be null); 0 or 257.
statusT runPictureOptionsDialog(BioImage* image, std::function<QImage()> picture, QWidget* parent);
// The same with the facts the caller read off the image (the window layer adds what only it
// knows, such as a shown 3-D view).
statusT runPictureOptionsDialog(const SeqPictureImageFacts& facts, std::function<QImage()> picture, QWidget* parent);
