/*
 * Reads, creates and deletes comments and feedback. Each public method hands a request coroutine
 * to orFailureValue with an empty bean, an empty list or false as the fallback. Methods that take
 * a widget also hold a LoaderGuard in their coroutine frame until the request is done. Posts share
 * one helper that reads the answer as a record, and episode comments have their own reader that
 * warns about an unexpected shape.
 */
#include "comment_repository.h"

#include "dialog/global_loader.h"
#include "net/app_net.h"
#include "repository/content_requests.h"
#include "repository/id_segment.h"
#include "repository/repository_support.h"
#include "utils/log_utils.h"

using qy::ordered_json;
using RepositorySupport::orFailureValue;

const QString CommentRepository::episodeCommentsPath =
    QStringLiteral("/api/podcast-management/comments/flutter/episode-comments");
const QString CommentRepository::createEpisodeCommentPath =
    QStringLiteral("/api/podcast-management/comments/create-episode-comment");
// Has the same value as createEpisodeCommentPath: a reply and a new comment go to one address, so
// the body has to make the difference.
const QString CommentRepository::replyEpisodeCommentPath =
    QStringLiteral("/api/podcast-management/comments/create-episode-comment");
const QString CommentRepository::commentRepliesPath =
    QStringLiteral("/api/podcast-management/comments/flutter/get-comment-replies");
const QString CommentRepository::createPodcastCommentPath =
    QStringLiteral("/api/podcast-management/comments/create-podcast-comment");
const QString CommentRepository::createAppCommentPath =
    QStringLiteral("/api/podcast-management/comments/create-app-comment");
const QString CommentRepository::commentsFlutterPath = QStringLiteral("/api/podcast-management/comments/flutter");
const QString CommentRepository::mineFeedbackPath =
    QStringLiteral("/api/podcast-management/comments/flutter/mine-top-level-podcast-or-app-comments");
const QString CommentRepository::commentsPath = QStringLiteral("/api/podcast-management/comments");

namespace {
const QString kCommentRepository = QStringLiteral("CommentRepository");

// The episode comments: an answer without "items" is worth a warning, a failed request counting as none.
QCoro::Task<QList<CommentBean>> getEpisodeComments(QString path, ordered_json query, NetOptions options) {
    const NetResult answer = co_await AppNet::instance().get(path, options, query);
    // A null JSON value that takes the place of the body after a failed request, so that the shape
    // check below covers both cases.
    const ordered_json missing;
    const ordered_json &body = answer.isFailure() ? missing : answer.body();
    if (!body.is_object() || !body.contains("items")) {
        // The text names the JSON type received: "got: null" after a failed request, "got: array"
        // for a bare list. An object without "items" reads "got: object".
        debugPrint(QStringLiteral("Warning: Expected Map with items key, got: ") + QString::fromUtf8(body.type_name()));
        co_return QList<CommentBean>{};
    }
    // Only the presence of "items" has been checked so far; its content is left to the paged
    // reader, which gets the query as well.
    co_return RepositorySupport::readPagedList<CommentBean>(answer, query);
}

// Posts data and reads the answer as one Record. When there is no readable record the result is a
// default-constructed one, so callers must recognise an empty bean; no exception marks this case.
template <class Record> QCoro::Task<Record> postForRecord(QString path, RequestData data) {
    const NetResult answer = co_await AppNet::instance().post(path, data);
    co_return RepositorySupport::readRecord<Record>(answer).value_or(Record{});
}

// Serialises the body here and passes it on as JsonText, so the network layer receives finished
// text and not a JSON value.
RequestData asJsonText(const ordered_json &body) {
    return JsonText{QString::fromStdString(body.dump())};
}
} // namespace

QCoro::Task<QList<CommentBean>> CommentRepository::queryEpisodeCommentList(QWidget *context, ordered_json query,
                                                                           bool showLoader, bool silentError) {
    // Lives in the coroutine frame until the result is ready, so it covers the whole wait and is
    // released on an exception too.
    LoaderGuard loader(context, showLoader);
    // The inner coroutine is passed unawaited; its errors therefore surface where orFailureValue
    // awaits it, not in this method.
    co_return co_await orFailureValue<QList<CommentBean>>(
        kCommentRepository, QStringLiteral("queryEpisodeCommentList"),
        getEpisodeComments(episodeCommentsPath, std::move(query), ContentRequests::silentWhen(silentError)), {});
}

// Works like the episode comment list but goes through the general list reader, so a missing
// "items" does not produce the warning above. atMost is handed through unchanged, unset included.
QCoro::Task<QList<CommentBean>> CommentRepository::queryReplyByReplyCommentList(QWidget *context, ordered_json query,
                                                                                bool showLoader, bool silentError,
                                                                                std::optional<qsizetype> atMost) {
    LoaderGuard loader(context, showLoader);
    co_return co_await orFailureValue<QList<CommentBean>>(
        kCommentRepository, QStringLiteral("queryReplyByReplyCommentList"),
        ContentRequests::getList<CommentBean>(commentRepliesPath, std::move(query),
                                              ContentRequests::silentWhen(silentError), atMost),
        {});
}

QCoro::Task<CommentBean> CommentRepository::createCommentEpisode(QWidget *context, ordered_json body) {
    LoaderGuard loader(context);
    // Passes the body as a JSON value, unlike the other create methods here, which turn it into
    // text with asJsonText first.
    co_return co_await orFailureValue<CommentBean>(kCommentRepository, QStringLiteral("createCommentEpisode"),
                                                   postForRecord<CommentBean>(createEpisodeCommentPath, body), {});
}

// Differs from createCommentEpisode in the form of the body, not in the address; keep that in mind
// before merging the two.
QCoro::Task<CommentBean> CommentRepository::replyEpisodeComment(QWidget *context, ordered_json body) {
    LoaderGuard loader(context);
    co_return co_await orFailureValue<CommentBean>(
        kCommentRepository, QStringLiteral("replyEpisodeComment"),
        postForRecord<CommentBean>(replyEpisodeCommentPath, asJsonText(body)), {});
}

QCoro::Task<bool> CommentRepository::deleteCommentAndMsg(QWidget *context, QString id) {
    const QString method = QStringLiteral("deleteCommentAndMsg");
    const std::optional<QString> segment = idSegment(kCommentRepository, method, id);
    // The id is checked before the loader is created, so a refused id returns false without
    // touching the widget or the network.
    if (!segment)
        co_return false;
    LoaderGuard loader(context);
    // Deletes under the "/flutter" path: id 7 gives "/api/podcast-management/comments/flutter/7".
    // False covers both a refusal and a failed request.
    co_return co_await orFailureValue<bool>(
        kCommentRepository, method, ContentRequests::deleteYesNo(commentsFlutterPath + QLatin1Char('/') + *segment),
        false);
}

QCoro::Task<CommentBean> CommentRepository::createPlatformFeedback(QWidget *context, ordered_json body) {
    LoaderGuard loader(context);
    co_return co_await orFailureValue<CommentBean>(kCommentRepository, QStringLiteral("createPlatformFeedback"),
                                                   postForRecord<CommentBean>(createAppCommentPath, asJsonText(body)),
                                                   {});
}

// The answer is read as a NotificationBean, while the other create methods read a CommentBean; an
// unreadable answer gives an empty one.
QCoro::Task<NotificationBean> CommentRepository::createCommentByPodcastAndWitness(QWidget *context, ordered_json body) {
    debugPrint(QStringLiteral("=== CommentRepository createCommentByPodcastAndWitness ==="));
    debugPrint(QStringLiteral("API URL: ") + createPodcastCommentPath);
    // This dump serves only the log and includes the full body; asJsonText serialises it again for
    // the request.
    debugPrint(QStringLiteral("Params being sent to API: ") + QString::fromStdString(body.dump()));
    LoaderGuard loader(context);
    co_return co_await orFailureValue<NotificationBean>(
        kCommentRepository, QStringLiteral("createCommentByPodcastAndWitness"),
        postForRecord<NotificationBean>(createPodcastCommentPath, asJsonText(body)), {});
}

// Takes no widget and no silent option, so it runs without a loader guard and with the default
// request options.
QCoro::Task<QList<CommentBean>> CommentRepository::queryFeedbackList(ordered_json query) {
    co_return co_await orFailureValue<QList<CommentBean>>(
        kCommentRepository, QStringLiteral("queryFeedbackList"),
        ContentRequests::getList<CommentBean>(mineFeedbackPath, query), {});
}

// Reads a single comment under commentsPath, without the "/flutter" part that deletion uses: id 7
// gives "/api/podcast-management/comments/7".
QCoro::Task<CommentBean> CommentRepository::queryCommentFeedbackDetails(QString id) {
    const QString method = QStringLiteral("queryCommentFeedbackDetails");
    const std::optional<QString> segment = idSegment(kCommentRepository, method, id);
    if (!segment)
        co_return CommentBean{};
    // An empty optional stands for a failed request and for an answer without a record; value_or
    // below turns both into an empty comment, the same result as for a refused id.
    const std::optional<CommentBean> root = co_await orFailureValue<std::optional<CommentBean>>(
        kCommentRepository, method, ContentRequests::getRecord<CommentBean>(commentsPath + QLatin1Char('/') + *segment),
        std::nullopt);
    co_return root.value_or(CommentBean{});
}
