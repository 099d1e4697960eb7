/*
 * Offers helpers for toasts, theme colours, error texts, time and size formatting, picture
 * compression and storing a user. Network errors pass from printErrByRepository() through
 * showNetErrMsg() and netErrMsg() to showToast(). A picture is compressed on a worker thread and
 * written to the cache folder after the await. Saving a user stores the token first, then the
 * profile if there is one.
 */
#include "app_utils.h"

#include "bean/user_bean.h"
#include "bean/user_info_bean.h"
#include "db/pref_keys.h"
#include "db/user_data.h"
#include "design/my_theme.h"
#include "generated/l10n.h"
#include "interfaces/package_info.h"
#include "interfaces/standard_directories.h"
#include "interfaces/toast.h"
#include "net/http_client_error.h"
#include "plugin_registry.h"
#include "utils/app_clock.h"
#include "utils/image_compressor.h"
#include "utils/intl_utils.h"
#include "utils/iso_date_time.h"
#include "utils/log_utils.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <stdexcept>

AppUtils &AppUtils::instance() {
    static AppUtils utils;
    return utils;
}

void AppUtils::showToast(const QString &text) {
    // Without a registry or a toast plugin the text is dropped silently.
    if (!PluginRegistry::hasGlobal())
        return;
    if (auto *toast = PluginRegistry::global().find<IToast>())
        toast->showToast(text, ToastStyle{});
}

QColor AppUtils::textColor(const QWidget *context, bool isPrimary) {
    const ThemeData &theme = MyTheme::getInstance().themeOf(context);
    if (isPrimary)
        return theme.color(ColorRole::primary);
    return theme.dark ? QColor(Qt::white) : QColor(Qt::black);
}

QColor AppUtils::bgColor(const QWidget *context) {
    return MyTheme::getInstance().themeOf(context).dark ? QColor(Qt::black) : QColor(Qt::white);
}

QString AppUtils::permissionTipsContentStr() {
    return IntlUtils::localizations()->cameraPermissionTips();
}

QString AppUtils::permissionTypeStr() {
    return IntlUtils::localizations()->cameraStr();
}

// The cases run from least to most information: no connection, no response, a response without a
// body, then the server's own message. With neither a response nor an error text the result is a
// null string.
QString AppUtils::netErrMsg(const HttpClientError &error) {
    if (error.isConnectionError())
        return QStringLiteral("网络未连接，请检查 Wi-Fi 或移动数据");
    const auto &response = error.response();
    if (!response)
        return error.message().isEmpty() ? QString() : QStringLiteral("网络异常，稍后再试");
    if (!response->hasBody)
        return QStringLiteral("请求失败：未知错误");
    return response->serverMessage().value_or(QStringLiteral("网络异常，稍后再试"));
}

void AppUtils::showNetErrMsg(const HttpClientError &error) {
    showToast(netErrMsg(error));
}

void AppUtils::printErrByRepository(const QString &repository, const QString &method, const HttpClientError &error) {
    debugPrint(repository + QStringLiteral("  ->  ") + method + QLatin1Char(':') + error.message());
    showNetErrMsg(error);
}

namespace {

QString twoDigits(qint64 value) {
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// What the worker hands back: the JPEG, or the reason there is none.
struct CompressOutcome {
    QByteArray jpeg;
    QString error;
};

// Turns standard exceptions into text in the outcome, so the awaiting side can report them. If two
// attempts throw and the third succeeds, the JPEG is set and the earlier error cleared; after five
// failures the last error remains.
CompressOutcome compressWithAttempts(const QString &path) {
    constexpr int attempts = 5;
    CompressOutcome outcome;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        try {
            outcome.jpeg = ImageCompressor().compress(path);
            outcome.error.clear();
            break;
        } catch (const std::exception &error) {
            outcome.error = QString::fromUtf8(error.what());
        }
    }
    return outcome;
}

} // namespace

QString AppUtils::formatDuration(std::chrono::milliseconds duration) {
    // A negative position (a player not started yet) shows as zero.
    const qint64 total = std::max<qint64>(0, std::chrono::duration_cast<std::chrono::seconds>(duration).count());
    // 3,725,999 ms truncates to 3725 s: 1 hour, 3725 / 60 % 60 = 2 minutes and 5 seconds, shown as
    // 01:02:05. Below one hour the hours are left out, so 65 s shows as 01:05.
    const qint64 hours = total / 3600;
    const QString minutesAndSeconds = twoDigits(total / 60 % 60) + QLatin1Char(':') + twoDigits(total % 60);
    return hours == 0 ? minutesAndSeconds : twoDigits(hours) + QLatin1Char(':') + minutesAndSeconds;
}

QString AppUtils::convertTimeStrWithT(const QString &text) {
    const qsizetype separator = text.indexOf(u'T');
    // A text without a T gives a null string, not the text itself.
    return separator < 0 ? QString() : text.left(separator).trimmed();
}

QString AppUtils::timeWithTToYMDHS(const QString &text) {
    const std::optional<IsoDateTime> parsed = parseIsoDateTime(text);
    if (!parsed)
        return text;
    // Zoned texts print in UTC; unzoned ones as written, with no conversion to local time.
    QDate date = parsed->date;
    QTime time = parsed->time;
    // The date has to come from the UTC value too: at offset +08:00, 02:30 becomes 18:30 on the
    // day before.
    if (parsed->offsetSeconds) {
        const QDateTime utc = parsed->toUtc();
        date = utc.date();
        time = utc.time();
    }
    return QString::number(date.year()) + QStringLiteral("年") + twoDigits(date.month()) + QStringLiteral("月") +
           twoDigits(date.day()) + QStringLiteral("日 ") + twoDigits(time.hour()) + QLatin1Char(':') +
           twoDigits(time.minute());
}

QString AppUtils::convertBytesToMB(qint64 bytes) {
    // 1,572,864 bytes / 1,048,576 gives 1.5M.
    return QString::number(double(bytes) / 1048576.0, 'f', 1) + QLatin1Char('M');
}

void AppUtils::closeKeyboard(QWidget *context) {
    if (!context)
        return;
    QWidget *scope = context->window();
    QWidget *focused = scope->focusWidget();
    if (!focused || focused == scope)
        return;
    focused->clearFocus();
}

QCoro::Task<QString> AppUtils::platformAppVersion() {
    co_return PluginRegistry::global().get<IPackageInfo>().packageInfo().version;
}

// Gives the path of the written JPEG, or an empty optional on failure: exceptions from the steps
// below are caught and logged here, not passed to the caller.
QCoro::Task<std::optional<QString>> AppUtils::compressAppImage(QString path) {
    std::optional<QString> result;
    QString failure;
    try {
        const QString folder = QDir(PluginRegistry::global().get<IStandardDirectories>().cachePath())
                                   .filePath(QStringLiteral("tavro_image"));
        // Decoding a camera picture takes long enough to stall the UI: it runs on a worker thread.
        const CompressOutcome outcome = co_await QtConcurrent::run(compressWithAttempts, path);
        if (!outcome.error.isEmpty())
            throw std::runtime_error(outcome.error.toStdString());
        if (!QDir().mkpath(folder))
            throw std::runtime_error("cannot create " + folder.toStdString());
        QFile file(QDir(folder).filePath(QString::number(AppClock::instance().nowMs()) + QStringLiteral(".jpg")));
        // write() may only fill a buffer, so a full disk can first show up at flush(); without
        // that check the path of a truncated file could be returned.
        if (!file.open(QIODevice::WriteOnly) || file.write(outcome.jpeg) != outcome.jpeg.size() || !file.flush())
            throw std::runtime_error(file.errorString().toStdString());
        file.close();
        result = file.fileName();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    // Null means no failure was recorded; an exception with an empty text gives a non-null string
    // and is still logged.
    if (!failure.isNull())
        debugPrint(QStringLiteral("图片压缩失败: ") + failure);
    co_return result;
}

// The bean is taken by value, so it stays alive in the coroutine frame across the awaits even if
// the caller's object is gone.
QCoro::Task<> AppUtils::saveUserDataToLocal(UserBean user) {
    // The token goes to the secret store through UserData; it is never printed.
    co_await UserData::instance().setStringValue(PrefKeys::token, user.accessToken.value_or(QString()));
    if (user.podcastUser)
        co_await saveUserInfoToLocal(std::move(*user.podcastUser));
}

QCoro::Task<> AppUtils::saveUserInfoToLocal(UserInfoBean user) {
    // Each write completes before the next, so whoever awaits this sees the whole profile. The
    // profile's "name" is what the "me" tab shows as the ID, and its "displayId" is the nickname.
    // Before the store is open, UserData skips every write.
    UserData &data = UserData::instance();
    // Missing texts are passed on as empty strings rather than skipped, so a value from an earlier
    // profile is not left behind by omission.
    co_await data.setStringValue(PrefKeys::avatar, user.avatarFullUrl.value_or(QString()));
    co_await data.setStringValue(PrefKeys::displayId, user.name.value_or(QString()));
    co_await data.setStringValue(PrefKeys::nickName, user.displayId.value_or(QString()));
    co_await data.setStringValue(PrefKeys::identityUserId, user.identityUserId.value_or(QString()));
    co_await data.setStringValue(PrefKeys::id, user.id.value_or(QString()));
    co_await data.setIntValue(PrefKeys::gender, user.gender);
    co_await data.setStringValue(PrefKeys::email, user.email.value_or(QString()));
    co_await data.setIntValue(PrefKeys::ageRange, user.ageRange);
}
