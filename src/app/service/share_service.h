#pragma once

#include "bean/album_bean.h"
#include "bean/audio_bean.h"
#include "bean/podcast_bean.h"

#include <QCoroTask>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class GreenLinkRepository;

// Recommends an episode, a video, a podcast, an album, a livestream, today's updates or a web page: turns the
// app's deep link into a public short link, puts a Chinese recommendation text ending with the link on the
// clipboard and opens the share sheet. Episode and video shares are also recorded on the server.
class ShareService {
public:
    static ShareService &instance();

    // The button's rectangle in global coordinates; nothing when the button is gone or not shown.
    static std::optional<QRect> getShareButtonRect(const QPointer<QWidget> &key);

    // Each completes when the share sheet has closed, or at once when the share stops early. None throws:
    // failures are shown as toasts.
    QCoro::Task<> shareEpisode(AudioBean episode, std::optional<QString> albumId, std::optional<QRect> anchor);
    QCoro::Task<> shareVideoEpisode(AudioBean episode, std::optional<QString> albumId, std::optional<QRect> anchor);
    QCoro::Task<> sharePodcast(PodcastBean podcast, std::optional<QRect> anchor);
    QCoro::Task<> shareAlbum(AlbumBean album, std::optional<QRect> anchor);
    QCoro::Task<> shareLivestream(std::optional<QString> description, QString livestreamId, QString name,
                                  std::optional<QRect> anchor);
    QCoro::Task<> shareTodayUpdate(std::optional<QRect> anchor);
    // The URL is shared as it is unless it is one of the app's own share links.
    QCoro::Task<> shareWebLink(std::optional<QRect> anchor, QString title, QString url);

    // True while a short link is being made; a share started meanwhile stops with a toast.
    bool isGeneratingLink() const { return _isGeneratingLink; }

    // Test seam: a fresh repository and flag, as in a new process.
    static void resetForTests();
    // How many share records are still on their way to the server.
    static int shareRecordsInFlight();

private:
    struct Composed {
        QString subject;
        QString text;
    };
    struct Plan {
        QString link;
        bool needsPublicLink = true;
        std::function<Composed(const QString &publicLink)> compose;
        // Episode and video shares only: recorded with the episode's id and album.
        bool recordsShare = false;
        QString episodeId;
        std::optional<QString> albumId;
        // The livestream's toasts use ASCII punctuation.
        bool asciiToasts = false;
    };

    ShareService() = default;
    QCoro::Task<> _share(Plan plan, std::optional<QRect> anchor);
    QCoro::Task<std::optional<QString>> _publicLink(QString deepLink);
    static void _addShareRecordToServer(const QString &episodeId, const std::optional<QString> &albumId);
    QCoro::Task<> _episodeShare(AudioBean episode, std::optional<QString> albumId, std::optional<QRect> anchor,
                                bool video);
    GreenLinkRepository &_greenLinkRepository();

    std::unique_ptr<GreenLinkRepository> _greenLink;
    bool _isGeneratingLink = false;
};
