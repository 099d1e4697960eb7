#include "image_picker_plugin.h"

#include <QApplication>
#include <QCoroSignal>
#include <QFile>
#include <QFileDialog>
#include <QImageReader>
#include <QPointer>
#include <QStandardPaths>

#include <stdexcept>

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
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    // Named, not a temporary inside the co_await expression: GCC 12 may destroy such temporaries twice.
    auto finished = qCoro(dialog.data(), &QFileDialog::finished);
    const int outcome = co_await std::move(finished);
    if (!dialog || outcome != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        co_return std::nullopt;
    co_return dialog->selectedFiles().constFirst();
}

QCoro::Task<QByteArray> ImagePickerPlugin::readImage(QString path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString());
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error(file.errorString().toStdString());
    co_return bytes;
}
