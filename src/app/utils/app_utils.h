#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

class AudioPlayerService;
class HttpClientError;
class QWidget;
struct UserBean;
struct UserInfoBean;

// Shared helpers of the app; holds the playback engine once start-up has created it.
class AppUtils {
public:
    static AppUtils &instance();

    AudioPlayerService *playerService = nullptr;

    // Every short message of the app, with the one toast look.
    void showToast(const QString &text);
    // Shows the user-facing text for a failed request.
    void showNetErrMsg(const HttpClientError &error);
    static QString netErrMsg(const HttpClientError &error);
    // The repository error line ("Repo  ->  method:" + failure), then the network error message.
    void printErrByRepository(const QString &repository, const QString &method, const HttpClientError &error);

    // "mm:ss" under an hour, "hh:mm:ss" from one hour on (hours take as many digits as they need).
    static QString formatDuration(std::chrono::milliseconds duration);
    // The date part of an ISO date-time ("2024-03-05T09:07:00Z" -> "2024-03-05"); "" without a "T".
    static QString convertTimeStrWithT(const QString &text);
    // "2024年03月05日 09:07"; a zoned text prints in UTC, an unzoned one as written, and a text
    // that is no ISO date-time comes back unchanged.
    static QString timeWithTToYMDHS(const QString &text);
    // Mebibytes with one decimal and "M": 5242880 -> "5.0M".
    static QString convertBytesToMB(qint64 bytes);
    // Takes the focus out of the context's window (which hides an on-screen keyboard), unless the
    // window itself holds the focus or nothing in it does.
    void closeKeyboard(QWidget *context);
    // The app's version name, without the build number.
    QCoro::Task<QString> platformAppVersion();
    // A picked picture as an upright JPEG of modest size in the cache folder "tavro_image";
    // none when it cannot be read or written (the reason goes to the debug output).
    QCoro::Task<std::optional<QString>> compressAppImage(QString path);
    // The sign-in answer into the preferences store: the token, then the profile when present.
    QCoro::Task<> saveUserDataToLocal(UserBean user);
    // The profile into the preferences store, one key after the other.
    QCoro::Task<> saveUserInfoToLocal(UserInfoBean user);

private:
    AppUtils() = default;
};
