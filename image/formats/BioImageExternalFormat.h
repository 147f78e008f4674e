#pragma once
// BioImageExternalFormat: base of the readers of foreign image formats; it keeps the format
// name shown for the image. BioImageTiffBase: base of the TIFF-family readers, each holding
// one Tiff reader object.

#include "SeqImageOffline.h"
#include "Tiff.h"

#include <QString>

class BioImageExternalFormat : public SeqImageOfflineHeaderInResource {
public:
    BioImageExternalFormat();
    ~BioImageExternalFormat() override;

    // The display name of the format ("" by default); the image's format name answers it.
    virtual QString externalFormatName();
    QString formatName() override { return externalFormatName(); }
};

class BioImageTiffBase : public BioImageExternalFormat {
public:
    BioImageTiffBase() = default;
    ~BioImageTiffBase() override;

    Tiff tiff;

    // Reads a single TIFF file (`paramFile` may be null). The TIFF decoding is not built yet:
    // 270 with a stored message.
    virtual statusT open(PacketLocation* request, const fileT* paramFile, bool show, int flag);
    // Loads one image file directory into the image; 270 until the decoding exists.
    virtual statusT loadIFD(int64_t index, bool flag, int a, int b);
};

// The text stored for readers whose decoding is not part of the program yet.
statusT imageFormatNotReadable(const QString& formatName);
