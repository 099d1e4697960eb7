/*
 * Saves, lists, looks up and deletes play history entries. Each public method wraps its request in
 * neverThrows, which turns exceptions into the method's failure value; failed requests and answers
 * of the wrong shape are handled inside the request and end in an empty value or false. The two
 * deletes choose between a user's and a guest's path by the id stored in UserData, and a guest's
 * request also carries the device id in a header. The other methods do not look at the sign-in
 * state and send what the caller passes.
 */
#include "play_history_repository.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "net/app_net.h"
#include "net/http_client_error.h"
#include "repository/id_segment.h"
#include "repository/repository_support.h"
#include "utils/app_utils.h"
#include "utils/log_utils.h"

#include <exception>
#include <functional>

using qy::ordered_json;

const QString PlayHistoryRepository::historyListPath = QStringLiteral("/api/podcast-management/play-history/flutter");
const QString PlayHistoryRepository::historyPath = QStringLiteral("/api/podcast-management/play-history");
const QString PlayHistoryRepository::albumLatestPath =
    QStringLiteral("/api/podcast-management/play-history/album/latest");

namespace {
const QString kPlayHistoryRepository = QStringLiteral("PlayHistoryRepository");

// Prints only; the caller still has to return its own failure value.
void unexpectedAnswer(const QString &method) {
    debugPrint(QStringLiteral("Unexpected response type or null data in ") + method);
}

// Every failure of this repository ends in its failure value: transport errors are reported like everywhere,
// any other error (a record that does not parse) is printed.
template <class T> QCoro::Task<T> neverThrows(QString method, QCoro::Task<T> request, T failureValue) {
    // The handlers below just record what was caught, and the report follows after the try block.
    // A successful request returns from inside the try, so reaching the code after it means that
    // something was thrown.
    QString other;
    std::optional<HttpClientError> transport;
    try {
        co_return co_await std::move(request);
    } catch (const HttpClientError &e) {
        // Stands before the std::exception handler so that a transport error keeps its own type
        // and is reported through printErrByRepository, even if it derives from std::exception.
        transport = e;
    } catch (const std::exception &e) {
        other = QString::fromUtf8(e.what());
    } catch (...) {
        other = QStringLiteral("unknown error");
    }
    if (transport)
        AppUtils::instance().printErrByRepository(kPlayHistoryRepository, method, *transport);
    else
        debugPrint(QStringLiteral("Error in ") + method + QStringLiteral(": ") + other);
    co_return failureValue;
}

// Read from the store at each call, so signing in or out takes effect with the next delete. An
// empty stored id means a guest.
bool signedIn() {
    return !UserData::instance().getStringValue(PrefKeys::id).isEmpty();
}

// A guest's requests name the device, with the empty text when there is no device id yet.
NetOptions guestOptions() {
    NetOptions options;
    options.headers.append({"X-Device-Id", UserData::instance().getStringValue(PrefKeys::myDefId).toUtf8()});
    return options;
}

// Stricter than a plain success test: the server has to answer with a boolean. true and false are
// returned as they are, the latter without a printed line; null, {} or the text "true" print one
// and give false.
QCoro::Task<bool> deleteAnswer(QString method, QString path, NetOptions options) {
    const NetResult answer = co_await AppNet::instance().delete_(path, options);
    if (answer.isFailure() || !answer.body().is_boolean()) {
        unexpectedAnswer(method);
        co_return false;
    }
    co_return answer.body().get<bool>();
}
} // namespace

QCoro::Task<PlayHistoryBean> PlayHistoryRepository::addOneAudioPlayHistory(ordered_json body, NetOptions options) {
    // The lambda takes everything as parameters and captures nothing, so body and options live in
    // the coroutine's own frame for as long as the request runs.
    auto request = [](ordered_json body, NetOptions options) -> QCoro::Task<PlayHistoryBean> {
        // The body is built in a statement of its own: GCC 12 destroys a converted temporary twice when it lives
        // across a co_await.
        const RequestData data = std::move(body);
        const NetResult answer = co_await AppNet::instance().post(historyPath, data, options);
        // Checked before fromJson, so a failed request or an array never reaches the parser. An
        // object that fromJson rejects by throwing ends in neverThrows, with the same empty bean.
        if (answer.isFailure() || !answer.body().is_object()) {
            unexpectedAnswer(QStringLiteral("addOneAudioPlayHistory"));
            co_return PlayHistoryBean{};
        }
        co_return PlayHistoryBean::fromJson(answer.body());
    };
    co_return co_await neverThrows<PlayHistoryBean>(QStringLiteral("addOneAudioPlayHistory"),
                                                    request(std::move(body), std::move(options)), PlayHistoryBean{});
}

QCoro::Task<QList<PlayHistoryBean>> PlayHistoryRepository::queryUsePlayEpisodeHistoryList(ordered_json query) {
    auto request = [](ordered_json query) -> QCoro::Task<QList<PlayHistoryBean>> {
        const NetResult answer = co_await AppNet::instance().get(historyListPath, {}, query);
        // A bare JSON array counts as unexpected too: the page has to arrive wrapped in an object.
        if (answer.isFailure() || !answer.body().is_object()) {
            unexpectedAnswer(QStringLiteral("queryUsePlayEpisodeHistoryList"));
            co_return QList<PlayHistoryBean>{};
        }
        // query is used a second time here, together with the answer, which is why it is not moved
        // into get above.
        co_return RepositorySupport::readPagedList<PlayHistoryBean>(answer, query);
    };
    co_return co_await neverThrows<QList<PlayHistoryBean>>(QStringLiteral("queryUsePlayEpisodeHistoryList"),
                                                           request(std::move(query)), {});
}

QCoro::Task<std::optional<PlayHistoryBean>> PlayHistoryRepository::getLatestAlbumPlayHistory(QString albumId,
                                                                                             QString deviceId) {
    auto request = [](QString albumId, QString deviceId) -> QCoro::Task<std::optional<PlayHistoryBean>> {
        ordered_json query = ordered_json::object();
        // Both keys are always sent. A null or empty QString becomes "", so a missing device id
        // goes out as an empty text rather than being left out.
        query["albumId"] = albumId.toStdString();
        query["deviceId"] = deviceId.toStdString();
        debugPrint(QStringLiteral("🎵 Fetching album play history with params: ") +
                   QString::fromStdString(query.dump()));
        const NetResult answer = co_await AppNet::instance().get(albumLatestPath, {}, query);
        if (answer.isFailure()) {
            debugPrint(QStringLiteral("🎵 No play history data returned (null or empty)"));
            co_return std::nullopt;
        }
        debugPrint(QStringLiteral("🎵 Raw API response type: ") + QString::fromLatin1(answer.body().type_name()));
        debugPrint(QStringLiteral("🎵 Raw API response: ") + QString::fromStdString(answer.body().dump()));
        // An empty object is how an album without history is recognised: {} gives nullopt, as does
        // null or an array, while an object with at least one field goes on to fromJson.
        if (!answer.body().is_object() || answer.body().empty()) {
            debugPrint(QStringLiteral("🎵 No play history data returned (null or empty)"));
            co_return std::nullopt;
        }
        debugPrint(QStringLiteral("🎵 Parsed JSON data: ") + QString::fromStdString(answer.body().dump()));
        PlayHistoryBean entry = PlayHistoryBean::fromJson(answer.body());
        // episodeId is optional in the bean, so the printed line shows "null" when the entry has
        // none.
        debugPrint(QStringLiteral("🎵 Created PlayHistoryBean with episodeId: ") +
                   entry.episodeId.value_or(QStringLiteral("null")));
        co_return entry;
    };
    co_return co_await neverThrows<std::optional<PlayHistoryBean>>(
        QStringLiteral("getLatestAlbumPlayHistory"), request(std::move(albumId), std::move(deviceId)), std::nullopt);
}

QCoro::Task<bool> PlayHistoryRepository::deleteOnePlayHistory(QString id) {
    const QString method = QStringLiteral("deleteOnePlayHistory");
    // Refused before the sign-in state is read; the caller sees the same false as for a delete the
    // server declined.
    const std::optional<QString> segment = idSegment(kPlayHistoryRepository, method, id);
    if (!segment)
        co_return false;
    // Read once and kept, because path and options must agree: a guest's path needs the device
    // header. For the segment "7" a user gets ".../play-history/7" with default options, a guest
    // ".../play-history/device/7" with X-Device-Id.
    const bool user = signedIn();
    const QString path =
        user ? historyPath + QLatin1Char('/') + *segment : historyPath + QStringLiteral("/device/") + *segment;
    // Named for the same reason: a conditional's temporary fares no better.
    const NetOptions options = user ? NetOptions{} : guestOptions();
    co_return co_await neverThrows<bool>(method, deleteAnswer(method, path, options), false);
}

QCoro::Task<bool> PlayHistoryRepository::deleteUserAllPlayHistory() {
    const QString method = QStringLiteral("deleteUserAllPlayHistory");
    // One reading decides both path and header, as in deleteOnePlayHistory. A user's delete goes
    // to historyPath itself, a guest's to ".../play-history/device/all", where the X-Device-Id
    // header tells whose entries are meant.
    const bool user = signedIn();
    const QString path = user ? historyPath : historyPath + QStringLiteral("/device/all");
    // Named for the same reason: a conditional's temporary fares no better.
    const NetOptions options = user ? NetOptions{} : guestOptions();
    co_return co_await neverThrows<bool>(method, deleteAnswer(method, path, options), false);
}
