#include "interfaces/image_picker.h"

#include "interfaces/standard_directories.h"
#include "off_main_thread.h"
#include "plugin_registry.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryFile>

#include <chrono>
#include <cmath>
#include <stdexcept>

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
} // namespace

QString writeLimitedPictureCopy(const QString &sourcePath, const ImagePickLimits &limits, const QString &folder) {
    QImageReader reader(sourcePath);
    reader.setAutoTransform(true);
    const QImage picture = reader.read();
    if (picture.isNull())
        throw std::runtime_error(QStringLiteral("无法读取图片 %1 (%2)")
                                     .arg(QFileInfo(sourcePath).fileName(), reader.errorString())
                                     .toStdString());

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
