#pragma once
// Overlay and linking ("DialogBioImageLink"), opened for one image: the image drawn over it
// (pop-up 5, button 6 removes it) with its offset (fields 16, 17, whole pixels), scale (18, 19;
// with check box 23, the preference "BioImage_link_xEqY", the y scale follows x), rotation
// (20), blend mode (pop-up 24, items tagged by the negated blend-mode number) and z-follow
// (check box 40); the window it drives in time (pop-up 26, button 28 removes it, field 32 the time
// offset, radio group 29 and button 30 its switch); the A/D record it belongs to (pop-up 8, text
// 22, button 9 clears it); the event-counter window it belongs to (pop-up 101, text 103, button
// 102 clears it). Cancel puts every link and value back as it was at the start. OK tells the
// image's windows when its A/D record (31022) or its event counter (31052) changed.
//
// The dialog stands beside the image window. While it runs, a drag in the image's view moves the
// overlay: by the mouse's travel at the view's zoom (at 200 % half the distance in image pixels);
// every image window and the side panel take input as usual, but no image window can be closed
// meanwhile.

#include "sequence/core/view/ImageOptionDialogs.h"

#include <QString>

class QObject;

#include <vector>

struct ImageLinkRecord;

// The partners the pop-ups offer.
struct ImageLinkCandidates {
    struct Overlay {
        QString title;
        SeqImageOnDisk* image = nullptr;
    };
    struct TimeLink {
        QString title;
        ImageLinkRecord* record = nullptr;
    };
    struct AdRecord {
        QString title;
        QString dataId;
    };
    std::vector<Overlay> overlays;     // other images whose window is open
    std::vector<TimeLink> timeLinks;   // seekable windows (image windows of two or more frames, movies)
    struct EventCounter {
        QString title;
        QObject* controller = nullptr;
    };
    std::vector<AdRecord> adRecords;   // A/D record windows
    std::vector<EventCounter> eventCounters;   // event-counter windows
};
// What the program installs; by default the other images whose window is open.
std::function<ImageLinkCandidates(SeqImageOnDisk* image)>& imageLinkCandidates();

// The blend modes the pop-up offers: the negated mode number and its title, in menu order.
struct ImageBlendChoice {
    int64_t tag;
    const char* title;
};
const std::vector<ImageBlendChoice>& imageBlendChoices();

// The dialog: 0 after OK (the image then marked changed), 257 after Cancel.
statusT linkDialogWith(SeqImageOnDisk* image, BioImageView* view, const ImageDialogPass& pass);
