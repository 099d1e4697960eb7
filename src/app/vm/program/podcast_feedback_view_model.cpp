/*
 * Collects a podcast's identity and one of two comment types and turns them, with the description,
 * into the body of a comment request. fillPodcastFrom has to run before buildSubmitParams, or
 * "podcastId" goes out as "". submitFeedback then posts the body it is given and returns the id
 * from the answer.
 */
#include "vm/program/podcast_feedback_view_model.h"

#include "bean/album_bean.h"
#include "bean/notification_bean.h"
#include "bean/podcast_bean.h"
#include "interfaces/media_item.h"
#include "repository/comment_repository.h"
#include "utils/log_utils.h"

namespace {
// The three subjects a form may be opened with travel in the route's arguments map; registered by name as well.
[[maybe_unused]] const bool kFeedbackSubjectTypesRegistered = [] {
    // The lambda runs once during static initialization; the constant exists to trigger it.
    qRegisterMetaType<PodcastBean>("PodcastBean");
    qRegisterMetaType<AlbumBean>("AlbumBean");
    qRegisterMetaType<MediaItem>("MediaItem");
    return true;
}();

// A text extra of a media item; "" when it is absent, has no value or is not a text.
QString mediaTextExtra(const MediaItem &item, const QString &key) {
    // The exact type test keeps other values from being converted: a number 42 gives "" here,
    // where toString() alone would give "42".
    const QVariant value = item.extras.value(key);
    return value.metaType() == QMetaType::fromType<QString>() ? value.toString() : QString();
}
} // namespace

// The order matters: buildSubmitParams reads index 0 as the normal type and any other selection as
// the witness type, so a reordered or added entry needs a change there too.
QStringList PodcastFeedbackViewModel::typeList() const {
    return {QStringLiteral("节目反馈"), QStringLiteral("发布见证")};
}

void PodcastFeedbackViewModel::addCheckTypeList(int index) {
    if (index < 0 || index >= typeList().size() || selectedTypeIndexes == QList<int>{index})
        return;
    // Clearing before appending keeps exactly one index selected: from the initial {0}, index 1
    // gives {1}.
    selectedTypeIndexes.clear();
    selectedTypeIndexes << index;
    emit changed();
}

// Sets the fields without emitting changed(), so a caller that already shows them has to announce
// the change itself.
void PodcastFeedbackViewModel::fillPodcastFrom(const QVariant &subject) {
    const QMetaType type = subject.metaType();
    if (type == QMetaType::fromType<MediaItem>()) {
        const MediaItem item = subject.value<MediaItem>();
        // The player's item carries the podcast's name as its artist;
        // VideoPlayingViewModel::queryPodcastDetails stores it there, along with the icon extra.
        podcastName = item.artist;
        podcastIcon = mediaTextExtra(item, QStringLiteral("playingAuthorIcon"));
        podcastId = mediaTextExtra(item, QStringLiteral("playingPodcastId"));
    } else if (type == QMetaType::fromType<AlbumBean>()) {
        // An album without a podcast clears all three fields, unlike an unknown subject type,
        // which leaves them.
        const std::optional<PodcastBean> podcast = subject.value<AlbumBean>().podcast;
        podcastName = podcast ? podcast->name.value_or(QString()) : QString();
        podcastIcon = podcast ? podcast->logoFullUrl.value_or(QString()) : QString();
        podcastId = podcast ? podcast->id.value_or(QString()) : QString();
    } else if (type == QMetaType::fromType<PodcastBean>()) {
        const PodcastBean podcast = subject.value<PodcastBean>();
        podcastName = podcast.name.value_or(QString());
        podcastIcon = podcast.logoFullUrl.value_or(QString());
        podcastId = podcast.id.value_or(QString());
    }
}

qy::ordered_json PodcastFeedbackViewModel::buildSubmitParams() {
    qy::ordered_json params = qy::ordered_json::object();
    params["text"] = description.toStdString();
    params["podcastId"] = podcastId.toStdString();
    params["podcastCommentType"] = selectedTypeIndexes.contains(0) ? kNormalCommentType : kWitnessCommentType;
    return params;
}

QCoro::Task<std::optional<QString>> PodcastFeedbackViewModel::submitFeedback(QWidget *context, qy::ordered_json body) {
    debugPrint(QStringLiteral("=== PodcastFeedbackViewModel submitFeedback ==="));
    debugPrint(QStringLiteral("Final params being sent: ") + QString::fromStdString(body.dump()));
    QCoro::Task<NotificationBean> sending =
        CommentRepository().createCommentByPodcastAndWitness(context, std::move(body));
    // Errors are not caught here and reach the awaiting caller.
    const NotificationBean answer = co_await std::move(sending);
    co_return answer.id;
}
