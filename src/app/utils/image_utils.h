#pragma once

#include <QCache>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>
#include <QUrl>

#include <optional>

#include "utils/shared_result.h"

class QNetworkAccessManager;
class QNetworkDiskCache;
class QWidget;

enum class ImageFit { cover, contain, fill };

// Every remote picture of the app is drawn through here. A picture is cached under the address the server gave
// (plus the bounds it is decoded at), while it is fetched from the CDN base that currently works for that
// address, so a change of route neither loses the cache nor breaks the picture.
//
// Caching: a disk cache in the Cache folder used as a keyed store (the stored picture is at most the bounds),
// one fetch per key at a time, decoding on worker threads, and a memory cache of decoded pictures.
class ImageUtils : public QObject {
    Q_OBJECT
public:
    static ImageUtils &getInstance();

    // Decode and disk-cache bounds of the three builders.
    static constexpr QSize kNormalBounds{225, 300};
    static constexpr QSize kSquareBounds{225, 225};
    static constexpr QSize kBannerBounds{900, 600};

    static constexpr const char *kImageFailed = ":/images/support/bg_image_failed.webp";
    static constexpr const char *kImageLoadingFailed = ":/images/support/bg_image_loading_failed.webp";
    static constexpr const char *kBigImageLoadingFailed = ":/images/support/bg_big_image_loading_failed.webp";

    // The builders: a view for the address at the given size; the caller places it and owns it.
    QWidget *normalImageWidget(const QString &url, double height, double radius, double width);
    QWidget *squareImageWidget(const QString &url, double side, double imageRadius = 0);
    QWidget *bannerImageWidget(const QString &url, double height, double imageWidth, double imageRadius = 0,
                               ImageFit imageFit = ImageFit::cover);

    // The address to fetch: the CDN resolver's answer, or the address itself when it has none or fails.
    static QString _resolveImageUrl(const QString &url);

    // For painted rows: the decoded picture when it is in memory. Otherwise a null image, and the picture is
    // loaded, starting once the loop comes round (a paint that asks is not held up by the disk lookup or the
    // request); pictureReady follows once it is in memory (pictureFailed when it cannot be had).
    QImage cachedPicture(const QString &url, QSize bounds);
    // The decoded picture when it is in memory, else a null image; nothing is loaded.
    QImage memoryPicture(const QString &url, QSize bounds);
    // The picture at the address, decoded to fit within bounds; nothing for a blank address or a failure.
    QCoro::Task<std::optional<QImage>> picture(QString url, QSize bounds);

    // The disk cache's key of a picture: the server's address under the bounds of the stored picture.
    static QUrl diskKey(const QString &url, QSize bounds);

    // Test seams.
    void clearMemoryCache();
    // Forgets the disk cache object, so the next use opens the folder anew.
    void resetForTests();
    int networkFetches() const { return _networkFetches; }

    static bool isBlank(const QString &url);

signals:
    void pictureReady(const QString &url, QSize bounds);
    void pictureFailed(const QString &url, QSize bounds);

private:
    ImageUtils();
    QCoro::Task<std::optional<QImage>> load(QString url, QSize bounds);
    QCoro::Task<> yieldWhenTurnIsFull();
    QCoro::Task<std::optional<QByteArray>> fetch(QString address);
    QNetworkDiskCache *disk();

    QNetworkAccessManager *_network = nullptr;
    QNetworkDiskCache *_disk = nullptr;
    QCache<QString, QImage> _memory;
    QHash<QString, SharedResult<std::optional<QImage>>> _inFlight;
    // Pictures cachedPicture asked for whose load starts at the loop's next turn.
    QSet<QString> _queuedLoads;
    int _networkFetches = 0;
    // Runs from the first lookup of an event-loop turn until the loop comes round again.
    QElapsedTimer _turnClock;
};
