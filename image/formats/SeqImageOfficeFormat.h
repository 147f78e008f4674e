#pragma once
// SeqImageOfficeFormat: an Office document (".docx", ".xlsx", ".pptx") opened as an image
// document whose packets are the pictures stored in it. One picture is shown at a time and the
// packet navigation steps through them; each picture's file name is its data ID and its usage
// text (where in the document it is used) its comment. Pictures are decoded by the platform's
// decoder (pictureDecoder.h).

#include "image/formats/BioImageExternalFormat.h"
#include "image/formats/OfficeFormatParser.h"

#include <QUrl>

#include <vector>

class SeqImageOfficeFormat : public BioImageExternalFormat {
public:
    SeqImageOfficeFormat();
    ~SeqImageOfficeFormat() override;

    // The pictures of the document, in the order the parser sorted them.
    std::vector<OfficePicture> pictures;
    // The index of the picture shown (the record's packet position).
    int64_t fpos = 0;

    // Opens the document and shows its first picture that the platform can decode (with a
    // window when `show`). 0; 256 when the document holds no picture or cannot be read as an
    // archive; or, when no picture can be shown, the status of showing the first one (256 when
    // the platform cannot decode it).
    statusT open(const QUrl& url, bool show = true);
    statusT openOffice(const QUrl& url) { return open(url, true); }
    // The pictures' parameter files lie in the folder "<document>.qvprm" beside the document.
    bool usesParamFolder() const override { return true; }

    // Loads picture `index` (kept within 0 and the picture count - 1) into the image and, with
    // `show`, opens or refreshes the window titled with the document's name. 0; 256 when the
    // archive cannot be opened or the picture not extracted or decoded (the image is then left
    // as it was); or the status of the import.
    statusT openPicture(int64_t index, bool show);
    // The packet read of a file-backed sequence: the index is `offset` (whence 0), the current
    // index + `offset` (1), the picture count + `offset` (2), or the current index (other).
    statusT readPacket(int whence, int64_t offset);
    statusT stepPicture(bool forward, bool show) { return openPicture(fpos + (forward ? 1 : -1), show); }
    statusT lastPicture() { return openPicture(int64_t(pictures.size()) - 1, true); }
    int64_t currentPicture() const { return fpos; }
    bool hasPictures() const { return true; }

    // Packet navigation moves between the pictures; going to a picture does not reopen the
    // window. The image's packet source lists the pictures (file name and usage text) for the
    // side panel's packet chooser.
    int64_t packetIndex() override { return currentPicture(); }
    int64_t packetCount() override { return int64_t(pictures.size()); }
    statusT goToPacket(int64_t index, bool) override { return openPicture(index, false); }
    statusT stepPacket(bool forward, bool show) override { return stepPicture(forward, show); }
};
