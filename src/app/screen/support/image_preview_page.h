#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

class CircularProgressIndicator;
class IPhotoGallery;
class QToolButton;
class ZoomableImageView;

// One picture full-screen on a dark backdrop: zoom, pan and rotate it, close it with the button or a vertical
// fling, and save it into the photo gallery album of the app.
class ImagePreviewPage : public QWidget {
    Q_OBJECT
public:
    explicit ImagePreviewPage(const QVariantMap &arguments, QWidget *parent = nullptr);

    static constexpr const char *kAlbumName = "青屿听坊";
    // A vertical release faster than this closes the page.
    static constexpr double kCloseVelocity = 100;

    const QString &imageUrl() const { return _imageUrl; }
    const QString &tag() const { return _tag; }
    bool isSaving() const { return _isSaving; }
    ZoomableImageView *imageView() const { return _view; }
    QToolButton *saveButton() const { return _saveButton; }
    QToolButton *closeButton() const { return _closeButton; }

    // The save button's action; runs at most one save at a time.
    QCoro::Task<> _downloadImage();

signals:
    // A save ran to its end (whatever its outcome).
    void saveFinished();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    static QCoro::Task<> _downloadForMobile(QString address);
    static QCoro::Task<> _manualDownloadForMobile(QString address);
    QCoro::Task<> loadImage();
    void setSaving(bool saving);
    void close();
    void placeButtons();

    QString _imageUrl;
    QString _tag;
    bool _isSaving = false;
    ZoomableImageView *_view = nullptr;
    QWidget *_buttons = nullptr;
    QToolButton *_saveButton = nullptr;
    QToolButton *_closeButton = nullptr;
    QPointer<CircularProgressIndicator> _savingIndicator;
};
