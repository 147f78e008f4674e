#include "BioImageExternalFormat.h"

BioImageExternalFormat::BioImageExternalFormat() { isElopFormatFile_ = false; }
BioImageExternalFormat::~BioImageExternalFormat() = default;
QString BioImageExternalFormat::externalFormatName() { return QString(""); }

BioImageTiffBase::~BioImageTiffBase() { tiff.close(); }

statusT BioImageTiffBase::open(PacketLocation*, const fileT*, bool, int)
{
    return imageFormatNotReadable(QStringLiteral("TIFF"));
}

statusT BioImageTiffBase::loadIFD(int64_t, bool, int, int) { return imageFormatNotReadable(QStringLiteral("TIFF")); }

statusT imageFormatNotReadable(const QString& formatName)
{
    return errorMessage("Reading %@ image data is not supported in this version of Qorvane.", formatName);
}
