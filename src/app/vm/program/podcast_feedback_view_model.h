#pragma once

#include "vm/base/feedback_base_view_model.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

// The podcast feedback form: feedback about a podcast or a testimony about it, with the shared text, pictures and
// submission of the base. The podcast comes from the form's subject; exactly one of the two types is selected.
class PodcastFeedbackViewModel : public FeedbackBaseViewModel {
    Q_OBJECT
public:
    using FeedbackBaseViewModel::FeedbackBaseViewModel;

    // The server's comment types of the two entries of typeList.
    static constexpr int kNormalCommentType = 1;
    static constexpr int kWitnessCommentType = 2;

    QList<int> selectedTypeIndexes{0};
    QString podcastId;
    QString podcastName;
    QString podcastIcon;

    // "节目反馈" (index 0) and "发布见证" (index 1).
    QStringList typeList() const;
    // Makes the index the only selected type and notifies; the selected index again, or one out of range, changes
    // nothing.
    void addCheckTypeList(int index);

    // Fills the podcast's id, name and icon from the subject the form was opened with: a PodcastBean, an
    // AlbumBean (its podcast) or a media item of the player (its artist, and the extras "playingAuthorIcon" and
    // "playingPodcastId"); each absent value becomes "". Any other value leaves the three as they are.
    void fillPodcastFrom(const QVariant &subject);

    qy::ordered_json buildSubmitParams() override;

protected:
    QCoro::Task<std::optional<QString>> submitFeedback(QWidget *context, qy::ordered_json body) override;
};
