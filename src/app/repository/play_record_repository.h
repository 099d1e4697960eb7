#pragma once

#include <QCoroTask>
#include <QString>

#include "json/json.h"

// Share and download events of an episode. Stateless.
class PlayRecordRepository {
public:
    static const QString playRecordPath; // "/api/podcast-management/play-record"

    // Posts the body as JSON text and completes with "" whatever the server answers.
    QCoro::Task<QString> addEpisodeRecord(qy::ordered_json body);
};
