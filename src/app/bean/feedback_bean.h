#pragma once

#include "bean/comment_bean.h"

#include <QString>

#include "json/json_fwd.h"

#include <optional>

// One notification of the messages page: a reply to the user's comment or an answer from support, with the
// comment it is about.
struct FeedbackBean {
    std::optional<QString> creationTime; // ISO-8601, kept as text
    std::optional<QString> id;           // marks it read and deletes it
    bool isRead = false;
    std::optional<CommentBean> relatedComment;

    static FeedbackBean fromJson(const qy::ordered_json &json);

    bool operator==(const FeedbackBean &) const = default;
};
