#pragma once

#include <QColor>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class PlaybackEngine;
class HttpClientError;
class QWidget;
struct AudioBean;
struct LocalAudioBean;
struct MediaItem;
struct PlayHistoryBean;
struct UserBean;
struct UserInfoBean;

// Shared helpers of the app; holds the playback engine once start-up has created it.
class AppUtils {
public:
    static AppUtils &instance();

    PlaybackEngine *playerService = nullptr;

    // Media items for the player from the three records the app holds, and back to records.
    // An absent episode gives an item with empty texts and zero numbers.
    static MediaItem convertAudioBeanToMediaItemBean(const std::optional<AudioBean> &audio);
    // Episodes of size 0 or less cannot play: each is left out with a toast.
    QList<MediaItem> convertToListMediaItem(const QList<AudioBean> &audios);
    // Also writes each entry's position (and a missing album id) into the entry's own episode.
    static QList<MediaItem> historyBeanToListMediaItem(QList<PlayHistoryBean> &entries);
    // The art is the row's own cover address, not moved onto another CDN host.
    static MediaItem localAudioBeanToMediaItem(const LocalAudioBean &local);
    // A new download row, pointing back at the online media when the item plays a local file.
    // Throws std::invalid_argument naming the key when "playingFileSize" is missing or not an integer,
    // or when a text key holds something else.
    static LocalAudioBean mediaItemToLocalBean(const MediaItem &item);
    static AudioBean localAudioBeanToAudioBean(const LocalAudioBean &local);
    // The episode id a queue item carries ("playingEpisodeId"), when it carries one as text.
    static std::optional<QString> playingEpisodeIdOf(const std::optional<MediaItem> &item);
    // Calls onChange with the playing episode's id whenever another one becomes current (not for the first,
    // while none plays), for as long as context lives. Returns the engine it follows; null without one.
    QObject *followPlayingEpisode(QObject *context, std::function<void(const std::optional<QString> &)> onChange);

    // The two ways screens start playback; both open the audio player page, also while there is no engine,
    // and neither waits for the engine.
    void jumpAndPlayAudio(const AudioBean &audio);
    // Plays the audio (and untyped) episodes of the list as a new queue, starting at the tapped one when it is
    // among them, else at the first.
    void startNewPlayback(const QList<AudioBean> &audios, qsizetype index);

    // The context's theme: its primary colour when isPrimary, else black on a light theme and white
    // on a dark one.
    static QColor textColor(const QWidget *context, bool isPrimary = false);
    // White on a light theme, black on a dark one.
    static QColor bgColor(const QWidget *context);
    // The camera permission dialog's texts.
    static QString permissionTipsContentStr();
    static QString permissionTypeStr();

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
