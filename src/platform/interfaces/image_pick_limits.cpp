#include "interfaces/image_picker.h"

#include "interfaces/standard_directories.h"
#include "off_main_thread.h"
#include "plugin_registry.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryFile>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A picture of tens of megapixels on a slow disk still finishes well within this; past it the pick fails instead
// of leaving the caller waiting for good.
constexpr std::chrono::minutes kLimitingBound{2};

QSize limitedSize(QSize source, const ImagePickLimits &limits) {
    double factor = 1.0;
    if (limits.maxWidth > 0 && source.width() > limits.maxWidth)
        factor = std::min(factor, double(limits.maxWidth) / source.width());
    if (limits.maxHeight > 0 && source.height() > limits.maxHeight)
        factor = std::min(factor, double(limits.maxHeight) / source.height());
    if (factor >= 1.0)
        return source;
    // Rounded, not cut: 3000 × 2000 into 1024 × 1024 is 1024 × 683.
    return {std::max(1, int(std::lround(source.width() * factor))),
            std::max(1, int(std::lround(source.height() * factor)))};
}

// What the worker hands back: the copy's path, or why there is none.
struct LimitedCopyOutcome {
    QString path;
    QString error;
};

// What a worker hands back from readPickedPicture: the picture, or its error and whether it was a refusal.
struct PickedPictureOutcome {
    QImage picture;
    QString error;
    bool refused = false;
};

std::string pictureErrorText(const QString &path, const QString &why) {
    return QStringLiteral("无法读取图片 %1 (%2)").arg(QFileInfo(path).fileName(), why).toStdString();
}

[[noreturn]] void refuse(const QString &path, const QString &why) {
    throw UnreadablePicture(pictureErrorText(path, why));
}

[[noreturn]] void failToRead(const QString &path, int error) {
    throw std::runtime_error(pictureErrorText(path, qt_error_string(error)));
}

QString tooLarge() {
    return QStringLiteral("larger than %1 MB").arg(kMaxPickedPictureBytes / (1024 * 1024));
}

// Closes the descriptor on every way out.
class Descriptor {
public:
    explicit Descriptor(int fd) : _fd(fd) {}
    ~Descriptor() {
        if (_fd >= 0)
            ::close(_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return _fd; }

private:
    int _fd;
};

// The file's bytes, at most kMaxPickedPictureBytes of them.
QByteArray readPictureFile(const QString &path) {
    // By its type first, without opening it: opening a named pipe waits for a writer that may never come, and a
    // device such as /dev/zero never ends.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        refuse(path, QStringLiteral("not a regular file"));
    if (info.size() > kMaxPickedPictureBytes)
        refuse(path, tooLarge());
    // Without waiting, and checked again once open: the file may have been swapped for a pipe after the look.
    const Descriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0)
        failToRead(path, errno);
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        failToRead(path, errno);
    if (!S_ISREG(status.st_mode))
        refuse(path, QStringLiteral("not a regular file"));
    if (status.st_size > kMaxPickedPictureBytes)
        refuse(path, tooLarge());
    // One byte past the bound tells a file that grew since.
    QByteArray bytes(qsizetype(status.st_size) + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(file.get(), bytes.data() + filled, std::size_t(bytes.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            failToRead(path, errno);
        if (got == 0)
            break;
        filled += got;
        if (filled == bytes.size() && filled <= kMaxPickedPictureBytes)
            bytes.resize(std::min<qsizetype>(bytes.size() * 2, kMaxPickedPictureBytes + 1));
    }
    if (filled > kMaxPickedPictureBytes)
        refuse(path, tooLarge());
    bytes.resize(filled);
    return bytes;
}
} // namespace

QImage readPickedPicture(const QString &path) {
    QByteArray bytes = readPictureFile(path);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // What the header announces is what the decoder would allocate: checked before it does.
    const QSize size = reader.size();
    if (!size.isValid()) {
        const QString why = reader.errorString();
        refuse(path, reader.canRead() ? QStringLiteral("picture size unreadable") : why);
    }
    // At least 32 bits a pixel: whoever takes the picture on draws it into one of 32 bits.
    const QImage::Format format = reader.imageFormat();
    const int bitsPerPixel =
        format == QImage::Format_Invalid ? 32 : std::max<int>(32, QImage::toPixelFormat(format).bitsPerPixel());
    if (qint64(size.width()) * size.height() * bitsPerPixel / 8 > kMaxPickedPictureDecodedBytes)
        refuse(path, QStringLiteral("%1 × %2 pixels is too large").arg(size.width()).arg(size.height()));
    const QImage picture = reader.read();
    if (picture.isNull())
        refuse(path, reader.errorString());
    return picture;
}

QCoro::Task<QImage> IImagePicker::readImage(QString path) {
    // Decoding a large photo takes a noticeable while: off the event loop.
    QCoro::Task<std::optional<PickedPictureOutcome>> reading = offMainThread<PickedPictureOutcome>(
        [path] {
            try {
                return PickedPictureOutcome{readPickedPicture(path), {}, false};
            } catch (const UnreadablePicture &e) {
                return PickedPictureOutcome{{}, QString::fromUtf8(e.what()), true};
            } catch (const std::exception &e) {
                return PickedPictureOutcome{{}, QString::fromUtf8(e.what()), false};
            }
        },
        kLimitingBound);
    const std::optional<PickedPictureOutcome> outcome = co_await std::move(reading);
    if (!outcome)
        throw std::runtime_error(QStringLiteral("处理图片超时").toStdString());
    if (outcome->refused)
        throw UnreadablePicture(outcome->error.toStdString());
    if (!outcome->error.isEmpty())
        throw std::runtime_error(outcome->error.toStdString());
    co_return outcome->picture;
}

QString writeLimitedPictureCopy(const QString &sourcePath, const ImagePickLimits &limits, const QString &folder) {
    const QImage picture = readPickedPicture(sourcePath);

    const QSize size = limitedSize(picture.size(), limits);
    QImage copy(size, QImage::Format_RGB32);
    copy.fill(Qt::white);
    {
        QPainter painter(&copy);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(
            QRect(QPoint(0, 0), size),
            size == picture.size() ? picture : picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }

    if (!QDir().mkpath(folder))
        throw std::runtime_error(QStringLiteral("无法创建文件夹 %1").arg(folder).toStdString());
    // A name of its own each time: an earlier pick may still be in use by the form that holds it.
    QTemporaryFile file(QDir(folder).filePath(QStringLiteral("picked-XXXXXX.jpg")));
    file.setAutoRemove(false);
    if (!file.open())
        throw std::runtime_error(QStringLiteral("无法写入图片副本 (%1)").arg(file.errorString()).toStdString());
    QImageWriter writer(&file, "jpg");
    writer.setQuality(std::clamp(limits.quality, 0, 100));
    if (!writer.write(copy) || !file.flush()) {
        const QString why = writer.errorString();
        file.remove();
        throw std::runtime_error(QStringLiteral("无法写入图片副本 (%1)").arg(why).toStdString());
    }
    return file.fileName();
}

QCoro::Task<std::optional<QString>> IImagePicker::pickImage(QWidget *parent, ImagePickLimits limits) {
    const std::optional<QString> chosen = co_await chooseImage(parent);
    if (!chosen)
        co_return std::nullopt;
    const QString folder = PluginRegistry::global().get<IStandardDirectories>().temporaryPath();
    const QString source = *chosen;
    // Decoding and encoding a large photo takes a noticeable while: off the event loop.
    QCoro::Task<std::optional<LimitedCopyOutcome>> limiting = offMainThread<LimitedCopyOutcome>(
        [source, limits, folder] {
            try {
                return LimitedCopyOutcome{writeLimitedPictureCopy(source, limits, folder), {}};
            } catch (const std::exception &e) {
                return LimitedCopyOutcome{{}, QString::fromUtf8(e.what())};
            }
        },
        kLimitingBound);
    const std::optional<LimitedCopyOutcome> outcome = co_await std::move(limiting);
    if (!outcome)
        throw std::runtime_error(QStringLiteral("处理图片超时").toStdString());
    if (!outcome->error.isEmpty())
        throw std::runtime_error(outcome->error.toStdString());
    co_return outcome->path;
}
