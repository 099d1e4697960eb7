#pragma once

#include <QtGlobal>

#include "json/json_fwd.h"

// A badge counter: unread comment notifications, or new episodes of subscribed podcasts. MsgCountBean{} (count 0)
// is what a failed counter request gives.
struct MsgCountBean {
    qint64 count = 0;

    static MsgCountBean fromJson(const qy::ordered_json &json);

    bool operator==(const MsgCountBean &) const = default;
};
