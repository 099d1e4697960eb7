#include "play_record_repository.h"

#include "net/app_net.h"
#include "repository/repository_support.h"

const QString PlayRecordRepository::playRecordPath = QStringLiteral("/api/podcast-management/play-record");

QCoro::Task<QString> PlayRecordRepository::addEpisodeRecord(qy::ordered_json body) {
    auto request = [](QString text) -> QCoro::Task<QString> {
        // The body is built in a statement of its own: GCC 12 destroys aggregate and converted temporaries twice
        // when they live across a co_await.
        const RequestData data = JsonText{std::move(text)};
        co_await AppNet::instance().post(playRecordPath, data);
        co_return QString(QLatin1String(""));
    };
    co_return co_await RepositorySupport::orFailureValue<QString>(
        QStringLiteral("PlayRecordRepository"), QStringLiteral("addEpisodeRecord"),
        request(QString::fromStdString(body.dump())), QString(QLatin1String("")));
}
