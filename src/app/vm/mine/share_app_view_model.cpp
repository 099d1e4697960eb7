/*
 * Fills the share page from stored preferences first, then refreshes the server settings in the
 * background and reads the same preferences again. The refresh hands over no values directly, only
 * a success flag, so the store is the one path by which new addresses arrive. Saving the QR
 * picture, copying the link and opening it work on the state present at the tap and report through
 * toasts. Notifications go through one gate that closes on dispose().
 */
#include "vm/mine/share_app_view_model.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "generated/build_settings.h"
#include "interfaces/clipboard.h"
#include "plugin_registry.h"
#include "repository/setting_repository.h"
#include "service/image_downloader_service.h"
#include "utils/app_clock.h"
#include "utils/app_utils.h"
#include "utils/guarded_context.h"
#include "utils/log_utils.h"
#include "utils/url_launcher_utils.h"

#include <QPointer>

#include <exception>

namespace {
const QString kReadFailed = QStringLiteral("获取分享链接失败：");

QCoro::Task<bool> refreshShareSettings() {
    co_return co_await SettingRepository().refreshAndCache();
}
} // namespace

ShareAppViewModel::ShareAppViewModel(QObject *parent)
    : ShareAppViewModel(refreshShareSettings, UrlLauncherUtils::tryLaunchUrl,
                        QString::fromUtf8(BuildSettings::kWebAppBase), parent) {}

ShareAppViewModel::ShareAppViewModel(Refresh refresh, Launcher launcher, QString builtInAddress, QObject *parent)
    : QObject(parent), _refresh(std::move(refresh)), _launcher(std::move(launcher)),
      _builtInAddress(std::move(builtInAddress)) {}

void ShareAppViewModel::_notify() {
    if (!_disposed)
        emit changed();
}

void ShareAppViewModel::_readFromCache() {
    const UserData &data = UserData::instance();
    qrCodeUrl = data.getStringValue(PrefKeys::qrCodeUrl);
    QString link = data.getStringValue(PrefKeys::shareAppUrl);
    // Each fallback is tried only while the link is still empty: with no share address but a
    // stored web-app address, the latter wins and the built-in one is not used.
    if (link.isEmpty())
        link = data.getStringValue(PrefKeys::webAppUrl);
    if (link.isEmpty())
        link = _builtInAddress;
    shareUrl = link;
    // One address of the two is enough to avoid this message, so a non-empty built-in address
    // rules it out.
    if (qrCodeUrl.isEmpty() && shareUrl.isEmpty())
        errorMessage = QStringLiteral("分享链接未设置");
}

void ShareAppViewModel::queryShareUrl() {
    errorMessage.reset();
    try {
        _readFromCache();
    } catch (...) {
        errorMessage = kReadFailed + LogUtils::errorText(std::current_exception());
    }
    _notify();
    // Started after the notification, so the stored link shows without waiting for the network.
    startDetached(_refreshFromRemote());
}

QCoro::Task<> ShareAppViewModel::_refreshFromRemote() {
    // The refresh runs detached and may outlive the model, so self is checked after the await
    // before members are touched.
    const QPointer<ShareAppViewModel> self(this);
    std::exception_ptr failure;
    try {
        QCoro::Task<bool> refreshing = _refresh();
        const bool ok = co_await std::move(refreshing);
        // A refresh that answers false leaves the stored values and the current message as they
        // are.
        if (!self || !ok || self->_disposed)
            co_return;
        _readFromCache();
        _notify();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || !self)
        co_return;
    // A link already on screen stays usable: only an empty one is replaced by the error.
    if (shareUrl.isEmpty())
        errorMessage = kReadFailed + LogUtils::errorText(failure);
    _notify();
}

QCoro::Task<> ShareAppViewModel::downloadQrCodeToLocal(Capture capture) {
    if (isSaving)
        co_return;
    // Set before the first await, so a second tap during the capture or the save returns at once.
    isSaving = true;
    _notify();
    const QPointer<ShareAppViewModel> self(this);
    try {
        QCoro::Task<std::optional<QByteArray>> capturing = capture();
        const std::optional<QByteArray> bytes = co_await std::move(capturing);
        // No bytes and zero bytes both count as a failed capture, and the gallery is not called.
        if (!bytes || bytes->isEmpty()) {
            AppUtils::instance().showToast(QStringLiteral("二维码截取失败"));
        } else {
            // The time in milliseconds gives repeated saves different file names.
            const QString fileName = QStringLiteral("分享二维码_") +
                                     QString::number(AppClock::instance().now().toMSecsSinceEpoch()) +
                                     QStringLiteral(".png");
            QCoro::Task<bool> saving = ImageDownloaderService::saveImageBytesToGallery(*bytes, fileName);
            const bool saved = co_await std::move(saving);
            AppUtils::instance().showToast(saved ? QStringLiteral("二维码已保存到相册")
                                                 : QStringLiteral("保存失败，请稍后重试"));
        }
    } catch (...) {
        debugPrint(QStringLiteral("ShareAppViewModel save failed: ") + LogUtils::errorText(std::current_exception()));
        AppUtils::instance().showToast(QStringLiteral("保存失败，请稍后重试"));
    }
    // Toasts above need no model, but the flag below does, so a destroyed model ends here.
    if (!self)
        co_return;
    isSaving = false;
    _notify();
}

QCoro::Task<> ShareAppViewModel::copyShareUrl() {
    if (isCopying || shareUrl.isEmpty() || _disposed)
        co_return;
    isCopying = true;
    _notify();
    try {
        PluginRegistry::global().get<IClipboard>().setText(shareUrl);
        AppUtils::instance().showToast(QStringLiteral("分享链接已复制到剪贴板"));
    } catch (const std::exception &e) {
        AppUtils::instance().showToast(QStringLiteral("复制失败：") + QString::fromUtf8(e.what()));
    }
    // Cleared after the catch, so a clipboard that throws a standard exception does not leave
    // copying blocked.
    isCopying = false;
    _notify();
    co_return;
}

QCoro::Task<> ShareAppViewModel::openUrlInBrowser() {
    if (shareUrl.isEmpty()) {
        AppUtils::instance().showToast(QStringLiteral("分享链接为空"));
        co_return;
    }
    const QPointer<ShareAppViewModel> self(this);
    QCoro::Task<bool> launching = _launcher(shareUrl);
    const bool opened = co_await std::move(launching);
    if (opened)
        debugPrint(QStringLiteral("share link opened in the browser"));
    else
        AppUtils::instance().showToast(QStringLiteral("无法打开浏览器"));
}

void ShareAppViewModel::dispose() {
    // The object may live on after this; pending work can still finish, but _notify() stays
    // silent.
    _disposed = true;
}
