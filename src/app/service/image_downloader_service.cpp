/*
 * Every save request ends in false: the bytes and name are handed to a manual save that first asks
 * for permission, and that request is refused at once, without prompting the user or touching a
 * file.
 */
#include "service/image_downloader_service.h"

QCoro::Task<bool> ImageDownloaderService::saveImageBytesToGallery(QByteArray bytes, QString fileName) {
    QCoro::Task<bool> saving = _saveToGalleryManually(std::move(bytes), std::move(fileName));
    co_return co_await std::move(saving);
}

QCoro::Task<bool> ImageDownloaderService::_saveToGalleryManually(QByteArray bytes, QString fileName) {
    Q_UNUSED(bytes);
    Q_UNUSED(fileName);
    QCoro::Task<bool> asking = _requestPermission();
    if (!co_await std::move(asking))
        co_return false;
    // Never reached on this platform: no gallery grants access, so nothing is written.
    co_return false;
}

QCoro::Task<bool> ImageDownloaderService::_requestPermission() {
    co_return false;
}
