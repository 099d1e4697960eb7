/*
 * Delivers decoded pictures from memory, then disk, then the network. cachedPicture() defers its
 * work to picture(), which joins requests for the same key and runs load(); load() reads the disk
 * store or calls fetch(), and leaves decoding to worker threads. The caches, the in-flight table
 * and the turn clock have no lock, so calls belong on the UI thread; workers receive just bytes
 * and bounds. The widget builders choose bounds, style and failure picture for a NetworkImage.
 */
#include "utils/image_utils.h"

#include "interfaces/standard_directories.h"
#include "plugin_registry.h"
#include "service/cdn_baseurl_resolver.h"
#include "utils/log_utils.h"
#include "widget/network_image.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QDateTime>
#include <QDir>
#include <QImageReader>
#include <QImageWriter>
#include <QNetworkAccessManager>
#include <QNetworkCacheMetaData>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent>

#include <exception>
#include <memory>

namespace {
constexpr int kFetchTimeoutMs = 30000;
// Decoded pictures kept in memory, counted in kibibytes.
constexpr int kMemoryBudgetKiB = 96 * 1024;
constexpr qint64 kDiskBudgetBytes = 200LL * 1024 * 1024;
// UI-thread time for disk lookups in one turn of the event loop.
constexpr qint64 kLookupBudgetMs = 4;

// The bounds lead the key, as in "225x300|" plus the address, so one address decoded at two sizes
// makes two entries.
QString memoryKey(const QString &url, QSize bounds) {
    return QStringLiteral("%1x%2|").arg(bounds.width()).arg(bounds.height()) + url;
}

struct Decoded {
    QImage image;
    // What the disk cache keeps: the fetched bytes when they are within the bounds, else the picture re-encoded
    // at its bounded size.
    QByteArray stored;
};

// Runs on a worker thread.
Decoded decodeBounded(const QByteArray &bytes, QSize bounds, bool forStore) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize natural = reader.size();
    const bool tooLarge = natural.isValid() && (natural.width() > bounds.width() || natural.height() > bounds.height());
    // 1200x800 within 225x300 is read at 225x150. A 10000x10 strip would come out as 225x0, so
    // each side is held at 1 or more.
    if (tooLarge)
        reader.setScaledSize(natural.scaled(bounds, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    Decoded decoded;
    decoded.image = reader.read();
    if (decoded.image.isNull() || !forStore)
        return decoded;
    if (!tooLarge) {
        decoded.stored = bytes;
        return decoded;
    }
    QBuffer out(&decoded.stored);
    out.open(QIODevice::WriteOnly);
    // JPEG has no alpha channel, so a picture with transparency is stored as PNG.
    QImageWriter writer(&out, decoded.image.hasAlphaChannel() ? "png" : "jpeg");
    writer.setQuality(90);
    if (!writer.write(decoded.image))
        decoded.stored = bytes;
    return decoded;
}
} // namespace

ImageUtils &ImageUtils::getInstance() {
    static ImageUtils *instance = new ImageUtils;
    return *instance;
}

ImageUtils::ImageUtils() : _network(new QNetworkAccessManager(this)) {
    _memory.setMaxCost(kMemoryBudgetKiB);
}

// The address is percent-encoded whole, so its own "?", "#" and "/" stay inside the key's path
// instead of splitting it.
QUrl ImageUtils::diskKey(const QString &url, QSize bounds) {
    // The server's address exactly as given: a change of CDN route keeps the entry.
    return QUrl::fromEncoded("qy-image://" + QByteArray::number(bounds.width()) + 'x' +
                             QByteArray::number(bounds.height()) + '/' + QUrl::toPercentEncoding(url));
}

bool ImageUtils::isBlank(const QString &url) {
    return url.trimmed().isEmpty();
}

QString ImageUtils::_resolveImageUrl(const QString &url) {
    try {
        const std::optional<QString> resolved = CdnBaseUrlResolver::instance().resolve(url);
        if (resolved && !resolved->isEmpty())
            return *resolved;
    } catch (const std::exception &) {
        // The picture still loads from the server's own address.
    }
    return url;
}

QNetworkDiskCache *ImageUtils::disk() {
    if (!_disk) {
        _disk = new QNetworkDiskCache(this);
        const QString folder =
            QDir(PluginRegistry::global().get<IStandardDirectories>().cachePath()).filePath(QStringLiteral("images"));
        _disk->setCacheDirectory(folder);
        _disk->setMaximumCacheSize(kDiskBudgetBytes);
    }
    return _disk;
}

void ImageUtils::clearMemoryCache() {
    _memory.clear();
}

void ImageUtils::resetForTests() {
    _memory.clear();
    _inFlight.clear();
    _queuedLoads.clear();
    delete _disk;
    _disk = nullptr;
    _networkFetches = 0;
}

QImage ImageUtils::cachedPicture(const QString &url, QSize bounds) {
    if (isBlank(url))
        return {};
    const QString key = memoryKey(url, bounds);
    if (const QImage *image = _memory.object(key))
        return *image;
    // A key is queued until the timer fires and in flight after that, so repeated paints start one
    // load. After a failure it is in neither, and the next paint tries again.
    if (!_inFlight.contains(key) && !_queuedLoads.contains(key)) {
        // The lambda captures nothing and takes its arguments by value: the coroutine outlives the
        // closure it was started from, while its parameters live in its own frame.
        auto notify = [](QString url, QSize bounds) -> QCoro::Task<> {
            ImageUtils &self = ImageUtils::getInstance();
            const std::optional<QImage> image = co_await self.picture(url, bounds);
            if (image)
                emit self.pictureReady(url, bounds);
            else
                emit self.pictureFailed(url, bounds);
        };
        // Rows ask while they paint: the lookup and the request wait until the pass of painting is over.
        _queuedLoads.insert(key);
        QTimer::singleShot(0, this, [this, notify, url, bounds, key] {
            // startDetached() runs at once up to the first suspension, by which time picture() has
            // put the key in flight, so no paint can slip in between the two sets.
            _queuedLoads.remove(key);
            startDetached(notify(url, bounds));
        });
    }
    return {};
}

QImage ImageUtils::memoryPicture(const QString &url, QSize bounds) {
    if (isBlank(url))
        return {};
    const QImage *image = _memory.object(memoryKey(url, bounds));
    return image ? *image : QImage();
}

QCoro::Task<std::optional<QImage>> ImageUtils::picture(QString url, QSize bounds) {
    if (isBlank(url))
        co_return std::nullopt;
    const QString key = memoryKey(url, bounds);
    if (const QImage *image = _memory.object(key))
        co_return *image;
    auto pending = _inFlight.constFind(key);
    if (pending != _inFlight.cend()) {
        // Copied before waiting, since the iterator goes stale when the table changes.
        const SharedResult<std::optional<QImage>> shared = *pending;
        co_return co_await shared.result();
    }
    const SharedResult<std::optional<QImage>> shared;
    // Entered before the first co_await, so a second caller finds it and waits instead of
    // fetching.
    _inFlight.insert(key, shared);
    std::optional<QImage> result;
    try {
        result = co_await load(url, bounds);
    } catch (...) {
        // Swallowed so that the lines below still run; otherwise the key would stay in flight and
        // the waiters would get no value.
        debugPrint(QStringLiteral("ImageUtils: 图片加载失败 ") + url);
    }
    _inFlight.remove(key);
    // The cost is in KiB, as is the limit, and at least 1 so that tiny pictures count: 225x300 at
    // 4 bytes a pixel is 270000 bytes, cost 263. The cache owns this copy. Filling it before
    // setValue() lets resumed waiters find the picture in memory.
    if (result)
        _memory.insert(key, new QImage(*result), std::max<qsizetype>(1, result->sizeInBytes() / 1024));
    shared.setValue(result);
    co_return result;
}

QCoro::Task<> ImageUtils::yieldWhenTurnIsFull() {
    // Disk lookups run on the UI thread: a screen that asks for many pictures at once has them spread over several
    // turns of the event loop, a few milliseconds of lookups each, so a frame is never held up for long.
    while (_turnClock.isValid() && _turnClock.elapsed() >= kLookupBudgetMs)
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    // The first lookup of a turn starts the clock, and a zero timer stops it when the loop comes
    // round. The test above repeats after each sleep, because others woken earlier may have used
    // up the new turn.
    if (!_turnClock.isValid()) {
        _turnClock.start();
        QTimer::singleShot(0, this, [this] { _turnClock.invalidate(); });
    }
}

QCoro::Task<std::optional<QImage>> ImageUtils::load(QString url, QSize bounds) {
    const QUrl storeKey = diskKey(url, bounds);
    co_await yieldWhenTurnIsFull();
    QByteArray stored;
    if (std::unique_ptr<QIODevice> device{disk()->data(storeKey)})
        stored = device->readAll();
    if (!stored.isEmpty()) {
        Decoded decoded = co_await QtConcurrent::run(decodeBounded, stored, bounds, false);
        if (!decoded.image.isNull())
            co_return decoded.image;
        // An entry that no longer decodes is dropped, and the picture is fetched anew below.
        disk()->remove(storeKey);
    }

    std::optional<QByteArray> bytes = co_await fetch(_resolveImageUrl(url));
    if (!bytes || bytes->isEmpty())
        co_return std::nullopt;
    // Decoding comes before storing, so a reply that is no picture, such as an HTML page sent with
    // status 200, does not reach the disk.
    Decoded decoded = co_await QtConcurrent::run(decodeBounded, *bytes, bounds, true);
    if (decoded.image.isNull())
        co_return std::nullopt;

    QNetworkCacheMetaData meta;
    meta.setUrl(storeKey);
    meta.setSaveToDisk(true);
    meta.setLastModified(QDateTime::currentDateTimeUtc());
    meta.setRawHeaders({{"Content-Type", "application/octet-stream"}});
    // prepare() gives null when the entry cannot be stored, and the picture is still returned
    // then. insert() commits the entry and takes the device back.
    if (QIODevice *device = disk()->prepare(meta)) {
        device->write(decoded.stored);
        disk()->insert(device);
    }
    co_return decoded.image;
}

QCoro::Task<std::optional<QByteArray>> ImageUtils::fetch(QString address) {
    const QUrl url(address);
    // Web addresses only: the network manager would also read file: addresses.
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        co_return std::nullopt;
    ++_networkFetches;
    QNetworkRequest request(url);
    request.setTransferTimeout(kFetchTimeoutMs);
    QPointer<QNetworkReply> reply = _network->get(request);
    if (!reply->isFinished())
        co_await qCoro(reply.get(), &QNetworkReply::finished);
    if (!reply)
        co_return std::nullopt;
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || (status != 0 && (status < 200 || status >= 300)))
        co_return std::nullopt;
    co_return reply->readAll();
}

QWidget *ImageUtils::normalImageWidget(const QString &url, double height, double radius, double width) {
    NetworkImage::Style style;
    style.bounds = kNormalBounds;
    style.radius = radius;
    // A radius equal to the width, compared exactly, selects kImageFailed; width 225 with radius 8
    // gets kImageLoadingFailed.
    style.failurePicture = QString::fromLatin1(radius == width ? kImageFailed : kImageLoadingFailed);
    return new NetworkImage(url, QSize(qRound(width), qRound(height)), style);
}

QWidget *ImageUtils::squareImageWidget(const QString &url, double side, double imageRadius) {
    NetworkImage::Style style;
    style.bounds = kSquareBounds;
    style.radius = imageRadius;
    style.failurePicture = QString::fromLatin1(imageRadius == side ? kImageFailed : kImageLoadingFailed);
    return new NetworkImage(url, QSize(qRound(side), qRound(side)), style);
}

QWidget *ImageUtils::bannerImageWidget(const QString &url, double height, double imageWidth, double imageRadius,
                                       ImageFit imageFit) {
    NetworkImage::Style style;
    style.bounds = kBannerBounds;
    style.radius = imageRadius;
    style.fit = imageFit;
    // Unlike the other two builders, the failure picture here does not depend on the radius.
    style.failurePicture = QString::fromLatin1(kBigImageLoadingFailed);
    style.progressWhileLoading = true;
    return new NetworkImage(url, QSize(qRound(imageWidth), qRound(height)), style);
}
