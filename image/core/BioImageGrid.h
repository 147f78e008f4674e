#pragma once
// The grid an image lays over itself, as the image document keeps it: whatever shows it (the
// window's grid tool) or only its keyed archive (a grid read back from stored settings, shown
// again once the window takes it up). The document stores and restores the archive.

#include <QVariantMap>

class BioImageGridObject {
public:
    virtual ~BioImageGridObject();
    // The grid's keyed values under its class name ("$classname" "BioImageShowGrid").
    virtual QVariantMap archive() const = 0;
};

// A grid read back from stored settings: its archive as read, until a window shows it.
class BioImageStoredGrid : public BioImageGridObject {
public:
    explicit BioImageStoredGrid(QVariantMap archived) : archived_(std::move(archived)) {}
    QVariantMap archive() const override { return archived_; }

private:
    QVariantMap archived_;
};

// The class name a grid archive carries.
inline constexpr const char* kBioImageGridClassName = "BioImageShowGrid";
