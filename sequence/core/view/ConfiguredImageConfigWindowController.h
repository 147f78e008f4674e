#pragma once
// The configuration window of a configured image ("ConfiguredImageConfig"): four count fields,
// the frame and z intervals, the outline of plane elements onto which images and files are
// dropped, and Create (Ok for an assembled image) and Cancel. The layout logic is the
// document's ConfiguredImageNS; this controller only moves values between it and the controls.

#include "platform/gui/WindowControllerNS.h"
#include "core/qvStatus.h"

#include <QAbstractItemModel>

#include <functional>

class ConfiguredImage;
class ConfiguredImageElement;
class ConfiguredImageNS;
class QLineEdit;
class QPushButton;
class QTreeView;

// The outline's data source: rows are the plane elements, groups the branching levels; columns
// "level", "description", "keyElement" and "roiElement".
class ConfiguredImageOutlineModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit ConfiguredImageOutlineModel(ConfiguredImageNS* layout, QObject* parent = nullptr);
    static const char* columnIdentifier(int column);

    QModelIndex index(int row, int column, const QModelIndex& parent) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent) const override;
    int columnCount(const QModelIndex& parent) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData*, Qt::DropAction, int, int, const QModelIndex&) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    ConfiguredImageElement* element(const QModelIndex& index) const;
    void reload();
    // Shown intervals after a drop of the first (key) image.
    std::function<void(double frameIntervalMsec)> showFrameInterval;
    std::function<void(double zIntervalUm)> showZInterval;

private:
    ConfiguredImageNS* layout_;
};

class ConfiguredImageConfigWindowController : public WindowControllerNS {
    Q_OBJECT
public:
    explicit ConfiguredImageConfigWindowController(ConfiguredImage* document);
    ~ConfiguredImageConfigWindowController() override;

    // Registers the nib and installs ConfiguredImage::hooks().configure.
    static void install();
    // What happens to a document after Create or Ok assembled it (the application adopts a new
    // one into its document list; a failed new one is its to delete).
    static std::function<void(ConfiguredImage*, statusT status, bool wasNew)>& assembled();

    // Outlets.
    QLineEdit* frN = nullptr;
    QLineEdit* chanN = nullptr;
    QLineEdit* subrectN = nullptr;
    QLineEdit* zN = nullptr;
    QLineEdit* frameInterval = nullptr;
    QLineEdit* zInterval = nullptr;
    QTreeView* oview = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;
    ConfiguredImageOutlineModel* outlineModel() const { return model_; }
    ConfiguredImage* document() const { return document_; }

    // The count fields' action: counts (each at least 1) and the tree rebuilt.
    void action();
    // Create / Ok: the six preferences stored, the window closed, the frames assembled.
    void run();
    // Cancel: the window closed and the new document deleted.
    void closeAndDelete();

    void windowWillClose() override;
    // The document is being destroyed (its image window closed, the program quitting) while
    // this window is open: the window closes without touching it again.
    Q_INVOKABLE void documentGone();

private:
    friend void configureConfiguredImage(ConfiguredImage* document);
    ConfiguredImage* document_;
    ConfiguredImageOutlineModel* model_ = nullptr;
    bool ending_ = false;
};

// ConfiguredImage::configure: a new configuration window for the document.
void configureConfiguredImage(ConfiguredImage* document);
