/*
 * Turns each kind of shared content into a Plan, a link plus a function that writes the text
 * around the final link, and runs it through _share. That coroutine gets a public link from
 * _publicLink when the plan asks for one, composes the text, copies it, shows a toast, sends a
 * detached record for episodes and videos, and then waits for the share sheet. The
 * _isGeneratingLink flag of the single instance lets one link request run at a time. Errors end as
 * a toast in _share, except for link failures that _publicLink has already reported itself.
 */
#include "service/share_service.h"

#include "interfaces/clipboard.h"
#include "interfaces/share_sheet.h"
#include "plugin_registry.h"
#include "repository/green_link_repository.h"
#include "repository/play_record_repository.h"
#include "utils/app_clock.h"
#include "utils/app_utils.h"
#include "utils/deep_link_utils.h"
#include "utils/guarded_context.h"
#include "utils/log_utils.h"

#include <exception>
#include <utility>

namespace {
const QString kTrailer = QStringLiteral("\n\n--- 分享自「青屿听坊」播客应用");
const QString kCopied = QStringLiteral("已复制到剪贴板，可直接粘贴分享");
const QString kCopiedAscii = QStringLiteral("已复制到剪贴板,可直接粘贴分享");
const QString kShareFailed = QStringLiteral("分享失败：");
const QString kFailedAscii = QStringLiteral("分享失败:");
const QString kBusy = QStringLiteral("正在生成分享链接，请稍候");
const QString kRetry = QStringLiteral("，请重试");

// Replaces a missing value, not an empty one: a name of "" stays "" and does not become the
// fallback.
QString orElse(const std::optional<QString> &value, const QString &fallback) {
    return value.value_or(fallback);
}

// A missing podcast and a podcast without a name read the same in the text.
QString podcastNameOf(const std::optional<PodcastBean> &podcast) {
    return podcast ? orElse(podcast->name, QStringLiteral("未知播客")) : QStringLiteral("未知播客");
}

// Null and empty both count as no text, so callers can drop a whole section, heading included,
// instead of printing a bare heading.
bool hasText(const std::optional<QString> &text) {
    return text && !text->isEmpty();
}

// Share records are sent without waiting for them; tests wait for the last one to end.
int recordsInFlight = 0;

// Runs detached from the share that started it, so it takes the body by value and must end every
// error here: nobody awaits the result.
QCoro::Task<> sendShareRecord(qy::ordered_json body) {
    // Lives in the coroutine frame, so the count goes back down on success and after a caught
    // error alike.
    struct InFlight {
        InFlight() { ++recordsInFlight; }
        ~InFlight() { --recordsInFlight; }
    } inFlight;
    try {
        PlayRecordRepository repository;
        QCoro::Task<QString> request = repository.addEpisodeRecord(std::move(body));
        co_await std::move(request);
    } catch (...) {
        debugPrint(QStringLiteral("ShareService._addShareRecordToServer error: ") +
                   LogUtils::errorText(std::current_exception()));
    }
}
} // namespace

ShareService &ShareService::instance() {
    // Never deleted, so a share still suspended in a coroutine keeps a valid this until the
    // process ends.
    static ShareService *service = new ShareService();
    return *service;
}

int ShareService::shareRecordsInFlight() {
    return recordsInFlight;
}

void ShareService::resetForTests() {
    instance()._greenLink.reset();
    instance()._isGeneratingLink = false;
}

// Builds the repository on first use and keeps it for later links. A share that needs no public
// link does not touch it.
GreenLinkRepository &ShareService::_greenLinkRepository() {
    if (!_greenLink)
        _greenLink = std::make_unique<GreenLinkRepository>();
    return *_greenLink;
}

std::optional<QRect> ShareService::getShareButtonRect(const QPointer<QWidget> &key) {
    QWidget *view = key.data();
    if (!view || !view->isVisible())
        return std::nullopt;
    // The widget's own corner (0, 0) is mapped to the screen and the size kept: a 40 by 24 button
    // whose corner maps to (300, 500) gives the rectangle (300, 500, 40, 24).
    return QRect(view->mapToGlobal(QPoint(0, 0)), view->size());
}

// Gives nothing when the user has already been told why by a toast: another link is being made, or
// the repository threw GreenLinkException. Any other error is thrown on, for _share to report.
QCoro::Task<std::optional<QString>> ShareService::_publicLink(QString deepLink) {
    if (_isGeneratingLink) {
        AppUtils::instance().showToast(kBusy);
        co_return std::nullopt;
    }
    // No suspension lies between the test above and this line, so two shares cannot both get past
    // it. The busy return leaves the flag alone because it belongs to the share that set it.
    _isGeneratingLink = true;
    std::optional<QString> link;
    std::optional<QString> failure;
    // Kept until after the flag is cleared. Rethrowing inside the handler would leave the flag
    // set, and every later link request would stop as busy.
    std::exception_ptr other;
    try {
        QCoro::Task<QString> request =
            _greenLinkRepository().createShareLink(DeepLinkUtils::toGreenLinkSafeLink(deepLink));
        link = co_await std::move(request);
    } catch (const GreenLinkException &e) {
        failure = e.message();
    } catch (...) {
        other = std::current_exception();
    }
    _isGeneratingLink = false;
    if (failure)
        AppUtils::instance().showToast(*failure + kRetry);
    if (other)
        std::rethrow_exception(other);
    co_return link;
}

// An empty id sends no record, and a null or empty album id leaves its key out of the body instead
// of sending an empty value.
void ShareService::_addShareRecordToServer(const QString &episodeId, const std::optional<QString> &albumId) {
    if (episodeId.isEmpty())
        return;
    qy::ordered_json body = qy::ordered_json::object();
    body["EpisodeId"] = episodeId.toStdString();
    if (hasText(albumId))
        body["albumId"] = albumId->toStdString();
    body["playType"] = 3;
    startDetached(sendShareRecord(std::move(body)));
}

// Carries out a plan from link to share sheet. Whatever is thrown on the way is caught and becomes
// one failure toast, so the public share methods need no handling of their own.
QCoro::Task<> ShareService::_share(Plan plan, std::optional<QRect> anchor) {
    std::exception_ptr error;
    try {
        QString link = plan.link;
        if (plan.needsPublicLink) {
            QCoro::Task<std::optional<QString>> making = _publicLink(plan.link);
            const std::optional<QString> publicLink = co_await std::move(making);
            // _publicLink has shown its toast by now. Returning here leaves error unset, so no
            // second toast follows and the clipboard keeps its content.
            if (!publicLink)
                co_return;
            link = *publicLink;
        }
        // The text is built now and not with the plan, because the public link is known only at
        // this point.
        const Composed composed = plan.compose(link);
        // Copying comes before the sheet, so the text can still be pasted when the sheet fails or
        // is dismissed.
        PluginRegistry::global().get<IClipboard>().setText(composed.text);
        AppUtils::instance().showToast(plan.asciiToasts ? kCopiedAscii : kCopied);
        // Recorded once the text is copied, whatever happens in the sheet afterwards, and without
        // delaying the sheet.
        if (plan.recordsShare)
            _addShareRecordToServer(plan.episodeId, plan.albumId);
        ShareRequest request{composed.text, composed.subject, anchor};
        QCoro::Task<> sheet = PluginRegistry::global().get<IShareSheet>().share(std::move(request));
        co_await std::move(sheet);
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        AppUtils::instance().showToast((plan.asciiToasts ? kFailedAscii : kShareFailed) + LogUtils::errorText(error));
}

// Shared by episodes and videos: the video flag changes the deep link and the wording, while
// recording and the order of the text stay the same.
QCoro::Task<> ShareService::_episodeShare(AudioBean episode, std::optional<QString> albumId,
                                          std::optional<QRect> anchor, bool video) {
    // Read before episode is moved into the compose function below. A missing id becomes "", which
    // _addShareRecordToServer skips.
    const QString id = orElse(episode.id, QString());
    Plan plan;
    plan.link = video ? DeepLinkUtils::generateVideoLink(id) : DeepLinkUtils::generateEpisodeLink(id);
    plan.recordsShare = true;
    plan.episodeId = id;
    plan.albumId = std::move(albumId);
    // Owns its copy of the episode because it runs after the link request, when the caller's
    // object may be gone.
    plan.compose = [episode = std::move(episode), video](const QString &link) {
        Composed result;
        result.subject = video ? QStringLiteral("推荐视频：") + orElse(episode.name, QStringLiteral("未知视频"))
                               : QStringLiteral("推荐节目：") + orElse(episode.name, QStringLiteral("未知节目"));
        const QString description =
            hasText(episode.description) ? QStringLiteral("\n\n📝 ") + *episode.description : QString();
        const QString call = video ? QStringLiteral("\n\n📺 点击链接观看：") : QStringLiteral("\n\n🎧 点击链接收听：");
        result.text = result.subject + QStringLiteral("\n📻 来自：") + podcastNameOf(episode.podcast) + description +
                      call + link + kTrailer;
        return result;
    };
    QCoro::Task<> sharing = _share(std::move(plan), anchor);
    co_await std::move(sharing);
}

QCoro::Task<> ShareService::shareEpisode(AudioBean episode, std::optional<QString> albumId,
                                         std::optional<QRect> anchor) {
    QCoro::Task<> sharing = _episodeShare(std::move(episode), std::move(albumId), anchor, false);
    co_await std::move(sharing);
}

QCoro::Task<> ShareService::shareVideoEpisode(AudioBean episode, std::optional<QString> albumId,
                                              std::optional<QRect> anchor) {
    QCoro::Task<> sharing = _episodeShare(std::move(episode), std::move(albumId), anchor, true);
    co_await std::move(sharing);
}

QCoro::Task<> ShareService::sharePodcast(PodcastBean podcast, std::optional<QRect> anchor) {
    Plan plan;
    // The id must be read before the next statement moves podcast into the function. recordsShare
    // keeps its default, so nothing is sent to the server.
    plan.link = DeepLinkUtils::generatePodcastLink(orElse(podcast.id, QString()));
    plan.compose = [podcast = std::move(podcast)](const QString &link) {
        Composed result;
        result.subject = QStringLiteral("推荐播客：") + orElse(podcast.name, QStringLiteral("未知播客"));
        const QString description =
            hasText(podcast.description) ? QStringLiteral("\n") + *podcast.description : QString();
        result.text = result.subject + description + QStringLiteral("\n\n📻 点击链接收听：") + link + kTrailer;
        return result;
    };
    QCoro::Task<> sharing = _share(std::move(plan), anchor);
    co_await std::move(sharing);
}

QCoro::Task<> ShareService::shareAlbum(AlbumBean album, std::optional<QRect> anchor) {
    Plan plan;
    plan.link = DeepLinkUtils::generateAlbumLink(orElse(album.id, QString()));
    plan.compose = [album = std::move(album)](const QString &link) {
        Composed result;
        result.subject = QStringLiteral("推荐专辑：") + orElse(album.name, QStringLiteral("未知专辑"));
        const QString description = hasText(album.description) ? QStringLiteral("\n") + *album.description : QString();
        result.text = result.subject + QStringLiteral("\n📻 来自：") + podcastNameOf(album.podcast) + description +
                      QStringLiteral("\n\n📚 点击链接查看：") + link + kTrailer;
        return result;
    };
    QCoro::Task<> sharing = _share(std::move(plan), anchor);
    co_await std::move(sharing);
}

QCoro::Task<> ShareService::shareLivestream(std::optional<QString> description, QString livestreamId, QString name,
                                            std::optional<QRect> anchor) {
    Plan plan;
    plan.link = DeepLinkUtils::generateLivestreamLink(livestreamId);
    plan.asciiToasts = true;
    // The name is used as given, with no fallback, while a null or empty description drops its
    // section.
    plan.compose = [description = std::move(description), name = std::move(name)](const QString &link) {
        Composed result;
        result.subject = QStringLiteral("推荐直播：") + name;
        const QString about = hasText(description) ? QStringLiteral("\n\n📝 ") + *description : QString();
        result.text = result.subject + about + QStringLiteral("\n\n🔴 24/7 直播,点击链接立即收听:") + link + kTrailer;
        return result;
    };
    QCoro::Task<> sharing = _share(std::move(plan), anchor);
    co_await std::move(sharing);
}

QCoro::Task<> ShareService::shareTodayUpdate(std::optional<QRect> anchor) {
    Plan plan;
    plan.link = DeepLinkUtils::generateTodayUpdateLink();
    plan.compose = [](const QString &link) {
        // Read when the text is composed, after the link has arrived: a share begun just before
        // midnight can carry the next day's date. Month and day have no leading zeros, so 5 March
        // reads 3月5日.
        const QDate today = AppClock::instance().now().toLocalTime().date();
        Composed result;
        result.subject = QStringLiteral("今日更新 - 青屿听坊");
        result.text = QStringLiteral("📅 今日更新 ") + QString::number(today.month()) + QStringLiteral("月") +
                      QString::number(today.day()) +
                      QStringLiteral("日\n\n🎵 发现今天最新的精彩节目\n📻 每日精选音频内容\n✨ 不容错过的更新推荐\n\n"
                                     "📱 点击链接查看：") +
                      link + kTrailer;
        return result;
    };
    QCoro::Task<> sharing = _share(std::move(plan), anchor);
    co_await std::move(sharing);
}

QCoro::Task<> ShareService::shareWebLink(std::optional<QRect> anchor, QString title, QString url) {
    Plan plan;
    plan.link = url;
    // For a foreign address this is false, so _share uses the URL unchanged and skips _publicLink.
    // Such a share also goes ahead while another link is being made.
    plan.needsPublicLink = DeepLinkUtils::isOwnShareLink(url);
    plan.compose = [title = std::move(title)](const QString &link) {
        Composed result;
        result.subject = title.isEmpty() ? QStringLiteral("精彩内容") : title;
        result.text = QStringLiteral("🔗 ") + result.subject + QStringLiteral("\n\n📱 点击链接查看：") + link + kTrailer;
        return result;
    };
    QCoro::Task<> sharing = _share(std::move(plan), anchor);
    co_await std::move(sharing);
}
