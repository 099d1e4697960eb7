/*
 * Drives the notification, upload and device calls against a local fake HTTP backend and checks
 * both sides: the request that went out and the value that came back. A case scripts a route with
 * the fixture's answer, awaits the repository's coroutine and then reads f.last() for the recorded
 * request. GlobalLoader is process-wide, so its overlay is checked around the calls that take a
 * page and has to be down again when they finish. Slots with a _data twin run once per row of it.
 */
#include "api_backend_fixture.h"
#include "fake_backend.h"
#include "fake_plugins.h"
#include "qtest_printers.h"
#include "test_env.h"

#include "bean/json_reader.h"
#include "db/pref_keys.h"
#include "db/user_data.h"
#include "dialog/global_loader.h"
#include "net/app_net.h"
#include "repository/me_repository.h"
#include "repository/notification_repository.h"
#include "repository/resource_repository.h"

#include <QFile>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <stdexcept>

using qy::ordered_json;

namespace {
const std::string kNotifications = "/api/podcast-management/notifications";
const std::string kUpload = "/api/podcast-management/resource/create-app-resource";
const std::string kDevice = "/api/podcast-management/device";

// The shared backend fixture, with what these tests read of it.
struct NotificationRepositoryFixture : ApiBackendFixture {
    // Whether the overlay was on screen at some point while task ran.
    template <typename T> std::pair<T, bool> watchOverlay(QCoro::Task<T> task) {
        // Tasks start running when they are called, so the overlay may already be up when the task
        // arrives here. This first read catches that, and the probe catches an overlay that
        // appears later.
        bool seen = GlobalLoader::instance().isVisible();
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout, [&] { seen = seen || GlobalLoader::instance().isVisible(); });
        // The probe fires only while awaitTask turns the event loop. It is a local, so it stops
        // with this function and its references to seen cannot dangle.
        probe.start(5);
        T result = awaitTask(std::move(task));
        return {std::move(result), seen};
    }
};
} // namespace

class TestNotificationRepository : public QObject {
    Q_OBJECT
private slots:
    void listsReadTheirItems_data() {
        QTest::addColumn<bool>("support");
        QTest::newRow("episode comments") << false;
        QTest::newRow("support answers") << true;
    }
    void listsReadTheirItems() {
        QFETCH(bool, support);
        NotificationRepositoryFixture f;
        const std::string path = kNotifications + (support ? "/flutter/mine-customer-support-comment-related"
                                                           : "/flutter/mine-episode-comment-related");
        f.answer("GET", path, 200,
                 "{\"items\":[{\"id\":\"n1\",\"isRead\":null},{\"id\":\"n2\",\"isRead\":true,\"relatedComment\":{"
                 "\"id\":\"c\"}}],\"totalCount\":2}");
        NotificationRepository repository;
        // ordered_json keeps insertion order, which is why the raw query can be compared as one
        // exact string below.
        const ordered_json query = {{"MaxResultCount", 100}, {"SkipCount", 0}};
        // Builds a new task per call, because the same request is awaited three times against
        // three different answers.
        auto list = [&] {
            return support ? repository.queryMeFeedbackAndPodcastPlatformNotificationList(query)
                           : repository.queryMeEpisodeCommentNotificationList(query);
        };
        const QList<FeedbackBean> items = awaitTask(list());
        QCOMPARE(items.size(), 2);
        // A null isRead reads as unread and is no parse error.
        QVERIFY(!items[0].isRead);
        QVERIFY(!items[0].relatedComment);
        QVERIFY(items[1].isRead);
        QCOMPARE(items[1].relatedComment->id, std::optional<QString>("c"));
        QCOMPARE(qs(f.last().rawQuery), QStringLiteral("MaxResultCount=100&SkipCount=0"));

        // The first item is fine, but the text in the second one's isRead rejects the whole list
        // with an exception.
        f.answer("GET", path, 200, "{\"items\":[{\"id\":\"n1\"},{\"id\":\"n2\",\"isRead\":\"no\"}]}");
        QVERIFY_THROWS_EXCEPTION(JsonParseError, awaitTask(list()));
        // A server error is no exception, unlike a malformed answer: the caller gets an empty
        // list.
        f.answer("GET", path, 500, "{}");
        QVERIFY(awaitTask(list()).isEmpty());
    }

    void readAndDeleteCountAnythingButFalse_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("done");
        for (const char *method : {"read", "deleteOne", "deleteAll"}) {
            // The methods differ in one row only: a bare JSON false with status 200 still counts
            // as done for read, but as not done for both deletes.
            const bool read = QByteArray(method) == "read";
            QTest::addRow("%s empty answer", method) << method << 200 << "" << true;
            // An object is not the JSON value false, so its succeed member does not turn the
            // result.
            QTest::addRow("%s succeed false", method) << method << 200 << "{\"succeed\":false}" << true;
            QTest::addRow("%s true", method) << method << 200 << "true" << true;
            QTest::addRow("%s false", method) << method << 200 << "false" << read;
            QTest::addRow("%s server error", method) << method << 500 << "{}" << false;
        }
    }
    void readAndDeleteCountAnythingButFalse() {
        QFETCH(QString, method);
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(bool, done);
        NotificationRepositoryFixture f;
        // The same answer is set on three routes, so a row needs to name only the method; the path
        // and verb checks below tell which route was really hit.
        f.answer("POST", kNotifications + "/:id/read", status, body);
        f.answer("DELETE", kNotifications + "/:id", status, body);
        f.answer("DELETE", kNotifications, status, body);
        NotificationRepository repository;
        // The slash has to travel as %2F. Left raw, it would split the id into two path segments
        // and address something else.
        const QString id = QStringLiteral("n/1");
        auto call = [&] {
            if (method == "read")
                return repository.readCommentNotification(&f.page, id);
            if (method == "deleteOne")
                return repository.deleteSingleNotification(&f.page, id);
            return repository.deleteAllNotification(&f.page);
        };
        // call() runs up to its first suspension before watchOverlay is entered.
        const auto [result, overlay] = f.watchOverlay(call());
        QCOMPARE(result, done);
        QVERIFY(overlay);
        QVERIFY(!GlobalLoader::instance().isVisible());
        const FakeRequest request = f.last();
        const std::string expectedPath = method == "read"        ? kNotifications + "/n%2F1/read"
                                         : method == "deleteOne" ? kNotifications + "/n%2F1"
                                                                 : kNotifications;
        QCOMPARE(qs(request.path), qs(expectedPath));
        QCOMPARE(qs(request.method), method == "read" ? QStringLiteral("POST") : QStringLiteral("DELETE"));
        QCOMPARE(request.body, std::string());
    }

    // A null id would leave an empty path segment, and ".." is a dot segment that URL resolution
    // folds away, so neither can name a notification. Both give false before a request is made.
    void unusableIdsSendNothing() {
        NotificationRepositoryFixture f;
        NotificationRepository repository;
        QVERIFY(!awaitTask(repository.readCommentNotification(&f.page, QString())));
        QVERIFY(!awaitTask(repository.deleteSingleNotification(&f.page, QStringLiteral(".."))));
        QCOMPARE(f.server.requests().size(), std::size_t(0));
        QVERIFY(!GlobalLoader::instance().isVisible());
    }

    void uploadSendsTheFileAsMultipart() {
        NotificationRepositoryFixture f;
        f.answer("POST", kUpload, 200, "{\"id\":\"r1\",\"fullUrl\":\"https://cdn.example/r1.png\",\"size\":6}");
        // The length is given because the data holds a zero byte: without it the array would end
        // after 4 of the 6 bytes.
        const QByteArray bytes("\x89PNG\0\x01", 6);
        // A name outside ASCII shows that the multipart filename arrives as UTF-8 unharmed.
        const QString path = f.env.home() + QStringLiteral("/头像.png");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        // The temporary repository is gone after this statement while the task is still running,
        // so the upload must not touch its repository object once it has suspended.
        auto upload = ResourceRepository().uploadFileToService(&f.page, path);
        QVERIFY(GlobalLoader::instance().isVisible());
        const SourceResultBean resource = awaitTask(std::move(upload));
        QCOMPARE(resource.id, std::optional<QString>("r1"));
        QCOMPARE(resource.fullUrl, std::optional<QString>("https://cdn.example/r1.png"));
        QVERIFY(!GlobalLoader::instance().isVisible());
        const FakeRequest request = f.last();
        QCOMPARE(request.parts.size(), std::size_t(1));
        QCOMPARE(request.parts[0].name, std::string("file"));
        QCOMPARE(qs(request.parts[0].filename), QStringLiteral("头像.png"));
        QCOMPARE(QByteArray::fromStdString(request.parts[0].content), bytes);

        // Under the caller's own overlay: none of its own.
        const auto [again, overlayAgain] =
            f.watchOverlay(ResourceRepository().uploadFileToService(&f.page, path, false));
        QCOMPARE(again.id, std::optional<QString>("r1"));
        QVERIFY(!overlayAgain);
    }

    void uploadFailures() {
        NotificationRepositoryFixture f;
        // A number where text is expected makes the parse throw, which has to take the overlay
        // down as well.
        f.answer("POST", kUpload, 200, "{\"id\":12}");
        const QString path = f.env.home() + QStringLiteral("/a.png");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        QVERIFY_THROWS_EXCEPTION(JsonParseError, awaitTask(ResourceRepository().uploadFileToService(&f.page, path)));
        QVERIFY(!GlobalLoader::instance().isVisible());

        // The malformed answer above already cost a request, so the count is compared with this
        // value and not with zero. A missing file has to fail before anything is sent.
        const std::size_t sent = f.server.requests().size();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, awaitTask(ResourceRepository().uploadFileToService(
                                                         &f.page, f.env.home() + QStringLiteral("/missing.png"))));
        QVERIFY(!GlobalLoader::instance().isVisible());
        QCOMPARE(f.server.requests().size(), sent);

        // A server error gives a default-constructed bean, so the caller tells it from success by
        // the missing id.
        f.answer("POST", kUpload, 500, "{}");
        QCOMPARE(awaitTask(ResourceRepository().uploadFileToService(&f.page, path)), SourceResultBean());
        QVERIFY(!GlobalLoader::instance().isVisible());
    }

    void deviceRegistration_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("id");
        QTest::newRow("new id") << 200 << "{\"id\":\"dev-1\",\"creationTime\":\"t\"}"
                                << "dev-1";
        QTest::newRow("empty object") << 200 << "{}"
                                      << "<null>";
        QTest::newRow("server error") << 500 << "{}"
                                      << "<null>";
        // A bare JSON string is not taken for the id, even though it holds one.
        QTest::newRow("not an object") << 200 << "\"dev-1\""
                                       << "<null>";
    }
    void deviceRegistration() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, id);
        NotificationRepositoryFixture f;
        f.answer("POST", kDevice, status, body);
        const DefUserBean device = awaitTask(MeRepository().createDefUserIdByNoLogin(ordered_json::object()));
        // The marker text stands for an absent id, so one QString column can describe both
        // outcomes.
        QCOMPARE(device.id.value_or("<null>"), id);
        QCOMPARE(f.last().body, std::string("{}"));
    }
};

QY_TEST_MAIN(TestNotificationRepository)
#include "tst_notification_repository.moc"
