#include "image_picker_plugin.h"

#include <QApplication>
#include <QCoroSignal>
#include <QFileDialog>
#include <QImageReader>
#include <QPointer>
#include <QStandardPaths>

namespace {
QString pictureFilter() {
    QStringList patterns;
    for (const QByteArray &format : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    return QStringLiteral("图片 (%1)").arg(patterns.join(QLatin1Char(' ')));
}
} // namespace

void ImagePickerPlugin::answerChoicesWith(const QStringList &files) {
    _presetChoices = files;
}

QCoro::Task<std::optional<QString>> ImagePickerPlugin::chooseImage(QWidget *parent) {
    if (_presetChoices) {
        if (_presetChoices->isEmpty())
            co_return std::nullopt;
        co_return _presetChoices->takeFirst();
    }
    QWidget *owner = parent ? parent->window() : QApplication::activeWindow();
    QPointer<QFileDialog> dialog =
        new QFileDialog(owner, QStringLiteral("选择图片"),
                        QStandardPaths::writableLocation(QStandardPaths::PicturesLocation), pictureFilter());
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    // Named, not a temporary inside the co_await expression: GCC 12 may destroy such temporaries twice.
    auto finished = qCoro(dialog.data(), &QFileDialog::finished);
    // The panel hears its own answer through a queued call: deleted on close, it would be gone before the call
    // arrives and the choice would never come. It goes once its answer has been read.
    const int outcome = co_await std::move(finished);
    if (!dialog)
        co_return std::nullopt;
    const QStringList files = dialog->selectedFiles();
    dialog->deleteLater();
    if (outcome != QDialog::Accepted || files.isEmpty())
        co_return std::nullopt;
    co_return files.constFirst();
}
