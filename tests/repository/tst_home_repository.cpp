/*
 * Checks the home repository against a fake HTTP backend: a test scripts an answer for a path
 * under kHome, awaits a query and compares the beans that come back, and some tests also look at
 * the request sent or the toasts shown. Slots paired with a _data function run once per row of
 * that table, and a row with -1 expects the query to throw JsonParseError instead of returning.
 * The answer has to be scripted before the query is awaited. The fixture's last() reflects the
 * latest request, so it is read right after the call it belongs to.
 */
#include "api_backend_fixture.h"
#include "fake_backend.h"
#include "fake_plugins.h"
#include "qtest_printers.h"
#include "test_env.h"

#include "bean/json_reader.h"
#include "repository/home_repository.h"

#include <QtTest>

#include <functional>

using qy::ordered_json;

namespace {
// Ends in a slash, so endpoint names are appended bare: kHome + "get-hot-tags" gives the full
// path.
const std::string kHome = "/api/podcast-management/flutter-home/";

using Call = std::function<void(HomeRepository &)>;
} // namespace

// Lets a Call travel through QVariant, which addColumn<Call> and QFETCH(Call, ...) rely on. The
// macro specialises a Qt template, so it has to stand outside the unnamed namespace and before the
// first use of the type.
Q_DECLARE_METATYPE(Call)

class TestHomeRepository : public QObject {
    Q_OBJECT
private slots:
    // A missing or null contentType reads as 0, while a value of another JSON type is refused,
    // even when it looks like a whole number: 8 is accepted, "1" and 1.0 are not.
    void bannerContentType_data() {
        QTest::addColumn<QString>("banner");
        QTest::addColumn<qint64>("contentType"); // -1: the answer is rejected
        QTest::newRow("integer") << R"({"contentType":8,"link":"https://x.example","title":null})" << qint64(8);
        QTest::newRow("missing") << R"({"contentId":"p1"})" << qint64(0);
        QTest::newRow("null") << R"({"contentType":null})" << qint64(0);
        QTest::newRow("text") << R"({"contentType":"1"})" << qint64(-1);
        QTest::newRow("real") << R"({"contentType":1.0})" << qint64(-1);
        // The contentType here is a valid 1, so the rejection can only come from imageUrl being a
        // number: one badly typed key spoils the whole answer.
        QTest::newRow("dropped image key of the wrong type") << R"({"contentType":1,"imageUrl":3})" << qint64(-1);
    }
    // Turns the row's banner into the only entry of an items list and reads it back through the
    // repository.
    void bannerContentType() {
        QFETCH(QString, banner);
        QFETCH(qint64, contentType);
        ApiBackendFixture f;
        // The banner is pasted in as raw text rather than built as a JSON value, so 1.0 reaches
        // the parser as a real and null as an explicit null.
        f.answer("GET", kHome + "get-home-banners", 200, QStringLiteral("{\"items\":[%1]}").arg(banner));
        // Nothing is returned on this path, so the test ends after the throw check.
        if (contentType < 0) {
            QVERIFY_THROWS_EXCEPTION(JsonParseError, awaitTask(HomeRepository().queryHomeRecommendBannerData()));
            return;
        }
        const QList<BannerBean> banners = awaitTask(HomeRepository().queryHomeRecommendBannerData());
        // QCOMPARE leaves the function on a mismatch, which keeps the indexing below from touching
        // an empty list.
        QCOMPARE(banners.size(), 1);
        QCOMPARE(banners[0].contentType, contentType);
        // The accepted rows have a null title or no title key, and both must come out as no value
        // rather than as an empty string.
        QCOMPARE(banners[0].title, std::optional<QString>());
    }

    // The container is read leniently and its contents strictly. An albums value that is null or
    // an object gives zero albums, but an array holding a non-object is refused. A null or absent
    // category means none, while a text category is refused.
    void categoryBlocks_data() {
        QTest::addColumn<QString>("block");
        QTest::addColumn<int>("albums"); // -1: the answer is rejected
        QTest::addColumn<QString>("category");
        QTest::newRow("hidden null") << R"({"category":{"name":"故事","id":"c1","hidden":null},"albums":[{"id":"a1"}]})"
                                     << 1 << "故事";
        // The hidden flag may be null, as in the row above, but text in it rejects the answer
        // although the test compares no hidden value.
        QTest::newRow("hidden text") << R"({"category":{"name":"故事","hidden":"x"},"albums":[]})" << -1 << "";
        // "<null>" is what the test prints when the block has no category at all; the two albums
        // must still be read.
        QTest::newRow("without category") << R"({"albums":[{"id":"a1"},{"id":"a2"}]})" << 2 << "<null>";
        QTest::newRow("albums an object") << R"({"category":{"name":"读书"},"albums":{}})" << 0 << "读书";
        QTest::newRow("albums null") << R"({"category":null,"albums":null})" << 0 << "<null>";
        QTest::newRow("album not an object") << R"({"albums":["a1"]})" << -1 << "";
        QTest::newRow("category not an object") << R"({"category":"c1"})" << -1 << "";
    }
    // Reads one block and compares the number of albums and the category name; rejected rows stop
    // at the throw check.
    void categoryBlocks() {
        QFETCH(QString, block);
        QFETCH(int, albums);
        QFETCH(QString, category);
        ApiBackendFixture f;
        f.answer("GET", kHome + "get-home-category-albums", 200, QStringLiteral("{\"items\":[%1]}").arg(block));
        if (albums < 0) {
            QVERIFY_THROWS_EXCEPTION(JsonParseError, awaitTask(HomeRepository().queryHomeRecommendCategoryData()));
            return;
        }
        const QList<HomeCategoryBean> blocks = awaitTask(HomeRepository().queryHomeRecommendCategoryData());
        QCOMPARE(blocks.size(), 1);
        QCOMPARE(blocks[0].albums.size(), albums);
        // A missing category and a category without a name both collapse to "<null>" here, so this
        // comparison alone cannot tell them apart.
        QCOMPARE(blocks[0].category ? blocks[0].category->name.value_or("<null>") : QStringLiteral("<null>"), category);
    }

    // Crosses four counter methods with six answers, giving 24 rows, so that all the counters are
    // held to the same reading of absent, null, failed and malformed answers.
    void countersReadZeroForNothing_data() {
        QTest::addColumn<bool>("subscriptions");
        QTest::addColumn<bool>("noContext");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<qint64>("count"); // -1: the answer is rejected
        // The two flags select the method in the test body; the name only prefixes the row title,
        // as in "unread no context: 7".
        const struct {
            const char *name;
            bool subscriptions;
            bool noContext;
        } methods[] = {{"unread", false, false},
                       {"unread no context", false, true},
                       {"subscriptions", true, false},
                       {"subscriptions no context", true, true}};
        for (const auto &m : methods) {
            QTest::addRow("%s: 7", m.name) << m.subscriptions << m.noContext << 200 << R"({"count":7})" << qint64(7);
            QTest::addRow("%s: {}", m.name) << m.subscriptions << m.noContext << 200 << "{}" << qint64(0);
            QTest::addRow("%s: null count", m.name)
                << m.subscriptions << m.noContext << 200 << R"({"count":null})" << qint64(0);
            // A failed request reads as 0, the same as an empty object, so a caller cannot tell
            // the two apart from the count. A successful answer of the wrong shape, as in the next
            // rows, throws instead.
            QTest::addRow("%s: server error", m.name) << m.subscriptions << m.noContext << 500 << "{}" << qint64(0);
            QTest::addRow("%s: not an object", m.name) << m.subscriptions << m.noContext << 200 << "[7]" << qint64(-1);
            QTest::addRow("%s: text count", m.name)
                << m.subscriptions << m.noContext << 200 << R"({"count":"7"})" << qint64(-1);
        }
    }
    // Picks the endpoint from one flag and the method from both, then checks the count and the
    // number of requests.
    void countersReadZeroForNothing() {
        QFETCH(bool, subscriptions);
        QFETCH(bool, noContext);
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(qint64, count);
        ApiBackendFixture f;
        // The endpoint depends on subscriptions alone: the variants with and without context must
        // reach the same path.
        const std::string path =
            kHome + (subscriptions ? "get-subscription-new-episodes-count" : "get-comment-new-notifications-count");
        f.answer("GET", path, status, body);
        HomeRepository repository;
        // The task is created only when call() runs, inside the branch that awaits it. The lambda
        // has two return statements, so the four methods must share one return type for it to
        // compile. The repository is a named local and outlives the awaited task.
        auto call = [&] {
            if (subscriptions)
                return noContext ? repository.queryMySubscribeCountNoContext() : repository.queryMySubscribeCount();
            return noContext ? repository.queryHomeUnreadMsgCountNoContext() : repository.queryHomeUnreadMsgCount();
        };
        if (count < 0) {
            QVERIFY_THROWS_EXCEPTION(JsonParseError, awaitTask(call()));
        } else {
            QCOMPARE(awaitTask(call()).count, count);
        }
        // Holds for rejected and failed answers too: a server error must not cause a second
        // request.
        QCOMPARE(f.server.count("GET", path), std::size_t(1));
    }

    // Only the first row describes a real version; a server error and an empty object must both
    // give the default record, with code 0 and no number.
    void latestVersion_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<qint64>("versionCode");
        QTest::addColumn<QString>("versionNumber");
        QTest::newRow("newer") << 200 << R"({"versionNumber":"9.0.0","versionCode":90000,"forceUpdate":true})"
                               << qint64(90000) << "9.0.0";
        QTest::newRow("server error") << 500 << "{}" << qint64(0) << "<null>";
        QTest::newRow("empty object") << 200 << "{}" << qint64(0) << "<null>";
    }
    // Runs the same answer through both version queries, the one that hides a failed request
    // behind a default record and the one that reports it as no value.
    void latestVersion() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(qint64, versionCode);
        QFETCH(QString, versionNumber);
        ApiBackendFixture f;
        f.answer("GET", kHome + "get-latest-version", status, body);
        const UpdateVersionBean version = awaitTask(HomeRepository().queryNewAppVersion({{"platformType", 0}}));
        QCOMPARE(version.versionCode, versionCode);
        QCOMPARE(version.versionNumber.value_or("<null>"), versionNumber);
        // Works out the expected flag from the row: true for status 200 with code 90000, false for
        // the two rows whose code is 0.
        QCOMPARE(version.forceUpdate, status == 200 && versionCode > 0);
        // 9.0.0 is newer than 0.1.0, while a record without a version must not count as newer, or
        // a failed check would look like an update.
        QCOMPARE(version.isNewerThan(QStringLiteral("0.1.0")), versionCode > 0);
        QCOMPARE(qs(f.last().rawQuery), QStringLiteral("platformType=0"));
        // The form that tells a failed request apart: none for it, the same record for any answer.
        const std::optional<UpdateVersionBean> orNone =
            awaitTask(HomeRepository().queryNewAppVersionOrNone({{"platformType", 0}}));
        // The empty object with status 200 still has a value here; only the 500 row gives none.
        QCOMPARE(orNone.has_value(), status == 200);
        if (orNone) {
            QCOMPARE(orNone->versionCode, versionCode);
            QCOMPARE(orNone->versionNumber.value_or("<null>"), versionNumber);
        }
        // By now last() is the second request, so this shows that both forms send the same query
        // string.
        QCOMPARE(qs(f.last().rawQuery), QStringLiteral("platformType=0"));
    }

    // Tabs are compared as whole beans, so kind, name and id must all match; the second item has
    // no name and must keep it as no value.
    void topTabsAreCategories() {
        ApiBackendFixture f;
        f.answer("GET", kHome + "get-top-categories", 200,
                 R"({"items":[{"name":"故事","id":"c1","rank":2,"creationTime":"2024-01-01"},{"id":"c2"}]})");
        const QList<HomeTopBean> tabs = awaitTask(HomeRepository().queryRecommendTopTabData());
        QCOMPARE(tabs.size(), 2);
        QCOMPARE(tabs[0], HomeTopBean(HomeTabKind::category, QStringLiteral("故事"), QStringLiteral("c1")));
        QCOMPARE(tabs[1], HomeTopBean(HomeTabKind::category, std::nullopt, QStringLiteral("c2")));

        // Scripting the same path again replaces the earlier answer. The numeric creationTime must
        // reject the list, although the tabs compared above carry no creation time.
        f.answer("GET", kHome + "get-top-categories", 200, R"({"items":[{"id":"c1","creationTime":5}]})");
        QVERIFY_THROWS_EXCEPTION(JsonParseError, awaitTask(HomeRepository().queryRecommendTopTabData()));
    }

    void failuresShowTheMessageUnlessSilent_data() {
        QTest::addColumn<bool>("silent");
        QTest::newRow("silent") << true;
        QTest::newRow("not silent") << false;
    }
    // The returned list is empty either way; the silent flag decides only whether a toast appears.
    void failuresShowTheMessageUnlessSilent() {
        QFETCH(bool, silent);
        ApiBackendFixture f;
        f.answer("GET", kHome + "get-top-categories", 500, "{}");
        QVERIFY(awaitTask(HomeRepository().queryRecommendTopTabData(silent)).isEmpty());
        QCOMPARE(f.env.toasts().texts.size(), silent ? 0 : 1);
    }

    // Each row names an endpoint, the raw text of its items and the ids expected back in order,
    // for example two tags giving "t1,t2".
    void listsReadTheirItems_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("items");
        QTest::addColumn<QString>("expected"); // the ids read, joined with ","
        QTest::newRow("tags") << "get-hot-tags"
                              << R"([{"name":"城市","description":"热门","id":"t1"},{"id":"t2"}])"
                              << "t1,t2";
        QTest::newRow("tag episodes") << "get-home-tag-episodes"
                                      << R"([{"id":"e1"}])"
                                      << "e1";
        QTest::newRow("today") << "get-today-episodes"
                               << R"([{"id":"e1"},{"id":"e2"}])"
                               << "e1,e2";
        QTest::newRow("albums") << "get-albums-by-category-id"
                                << R"([{"id":"a1"}])"
                                << "a1";
        // A null items value reads as an empty list, and joining no ids gives the empty string.
        QTest::newRow("no items") << "get-hot-tags"
                                  << "null"
                                  << "";
    }
    // Reduces the results to their ids, so that queries returning different bean types can be
    // compared through one text column.
    void listsReadTheirItems() {
        QFETCH(QString, path);
        QFETCH(QString, items);
        QFETCH(QString, expected);
        ApiBackendFixture f;
        // The totalCount of 9 disagrees with every row on purpose of the check: the result must
        // follow the items present, not the announced total.
        f.answer("GET", kHome + path.toStdString(), 200, QStringLiteral("{\"items\":%1,\"totalCount\":9}").arg(items));
        HomeRepository repository;
        const ordered_json query = {{"SkipCount", 0}, {"MaxResultCount", 10}};
        QStringList ids;
        // The path column also chooses the method, because the bean types differ and cannot share
        // one variable.
        if (path == "get-hot-tags") {
            for (const RecommendHotTagBean &tag : awaitTask(repository.queryHomeRecommendHotTags(query)))
                ids << tag.id.value_or("<null>");
        } else if (path == "get-albums-by-category-id") {
            for (const AlbumBean &album : awaitTask(repository.queryAlbumByCategoryListData(query)))
                ids << album.id.value_or("<null>");
        } else {
            // Reached by the two episode endpoints. A path added to the table without its own
            // branch would end up in queryAudioListWithTag.
            const auto episodes = path == "get-today-episodes" ? awaitTask(repository.queryEveryDayEpisodeData(query))
                                                               : awaitTask(repository.queryAudioListWithTag(query));
            for (const AudioBean &episode : episodes)
                ids << episode.id.value_or("<null>");
        }
        QCOMPARE(ids.join(','), expected);
    }

    // Covers two levels of wrong shape: a field of the wrong type inside a tag, then a tag that is
    // text instead of an object. Either one rejects the whole list.
    void hotTagOfTheWrongShapeRejects() {
        ApiBackendFixture f;
        f.answer("GET", kHome + "get-hot-tags", 200, R"({"items":[{"id":"t1","description":4}]})");
        QVERIFY_THROWS_EXCEPTION(JsonParseError,
                                 awaitTask(HomeRepository().queryHomeRecommendHotTags(ordered_json::object())));
        f.answer("GET", kHome + "get-hot-tags", 200, R"({"items":["t1"]})");
        QVERIFY_THROWS_EXCEPTION(JsonParseError,
                                 awaitTask(HomeRepository().queryHomeRecommendHotTags(ordered_json::object())));
    }

    // Each row carries the repository call itself, wrapped in a Call, next to the path and the
    // exact query string it must produce.
    void requestsGoOutExactly_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("rawQuery");
        QTest::addColumn<Call>("call");
        // The lambdas below copy this value. Capturing it by reference would leave them dangling,
        // since the rows run after this function has returned.
        const ordered_json paging = {{"SkipCount", 20}, {"MaxResultCount", 10}};
        QTest::newRow("home banners") << "get-home-banners"
                                      << ""
                                      << Call([](HomeRepository &r) { awaitTask(r.queryHomeRecommendBannerData()); });
        QTest::newRow("home blocks") << "get-home-category-albums"
                                     << ""
                                     << Call([](HomeRepository &r) { awaitTask(r.queryHomeRecommendCategoryData()); });
        QTest::newRow("top tabs") << "get-top-categories"
                                  << "" << Call([](HomeRepository &r) { awaitTask(r.queryRecommendTopTabData(true)); });
        // The slash in the id must be escaped, so "c/1" goes out as c%2F1.
        QTest::newRow("tab banners") << "get-top-category-banners"
                                     << "CategoryId=c%2F1" << Call([](HomeRepository &r) {
                                            awaitTask(r.queryBannerByCategoryTab(QStringLiteral("c/1")));
                                        });
        QTest::newRow("tab blocks") << "get-top-category-albums"
                                    << "CategoryId=c1" << Call([](HomeRepository &r) {
                                           awaitTask(r.queryCategoryAndAlbumData({{"CategoryId", "c1"}}));
                                       });
        QTest::newRow("today") << "get-today-episodes"
                               << "SkipCount=20&MaxResultCount=10"
                               << Call([paging](HomeRepository &r) { awaitTask(r.queryEveryDayEpisodeData(paging)); });
        QTest::newRow("hot tags") << "get-hot-tags"
                                  << "SkipCount=20&MaxResultCount=10" << Call([paging](HomeRepository &r) {
                                         awaitTask(r.queryHomeRecommendHotTags(paging));
                                     });
        // An ordered_json keeps its keys in insertion order, so TagId must come first in the query
        // string, just as it is written in the call.
        QTest::newRow("tag episodes")
            << "get-home-tag-episodes"
            << "TagId=t1&SkipCount=0&MaxResultCount=10" << Call([](HomeRepository &r) {
                   awaitTask(r.queryAudioListWithTag({{"TagId", "t1"}, {"SkipCount", 0}, {"MaxResultCount", 10}}));
               });
        QTest::newRow("category albums") << "get-albums-by-category-id"
                                         << "CategoryId=c1&SkipCount=10&MaxResultCount=10"
                                         << Call([](HomeRepository &r) {
                                                awaitTask(r.queryAlbumByCategoryListData(
                                                    {{"CategoryId", "c1"}, {"SkipCount", 10}, {"MaxResultCount", 10}}));
                                            });
        QTest::newRow("version") << "get-latest-version"
                                 << "platformType=0" << Call([](HomeRepository &r) {
                                        awaitTask(r.queryNewAppVersion({{"platformType", 0}}));
                                    });
    }
    // Runs the stored call and compares method, path and query exactly, including the order of the
    // parameters.
    void requestsGoOutExactly() {
        QFETCH(QString, path);
        QFETCH(QString, rawQuery);
        QFETCH(Call, call);
        ApiBackendFixture f;
        // An empty object is enough because the results are discarded, but the queries in the
        // table must accept it without throwing.
        f.answer("GET", kHome + path.toStdString(), 200, "{}");
        HomeRepository repository;
        // The stored lambda awaits its task, so the request has already been recorded when last()
        // is read.
        call(repository);
        const FakeRequest request = f.last();
        QCOMPARE(qs(request.method), QStringLiteral("GET"));
        QCOMPARE(qs(request.path), qs(kHome) + path);
        QCOMPARE(qs(request.rawQuery), rawQuery);
    }

    void chosenTagsGoOutAsJsonText_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("accepted") << 200;
        QTest::newRow("server error") << 500;
    }
    // The same outcome is expected for 200 and 500, so the returned text does not reveal whether
    // the tags were accepted.
    void chosenTagsGoOutAsJsonText() {
        QFETCH(int, status);
        ApiBackendFixture f;
        f.answer("POST", kHome + "create-podcast-user-tags", status, "{\"ignored\":true}");
        const QString result =
            awaitTask(HomeRepository().commitUserSelectorTags({{"tagIds", ordered_json::array({"t1", "t2"})}}));
        // QCOMPARE treats a null and an empty QString as equal, so this separate check is what
        // requires an empty string that is not null.
        QVERIFY(!result.isNull());
        QCOMPARE(result, QString());
        const FakeRequest request = f.last();
        // The tag ids must go out as a JSON array under their key, in the order given and without
        // extra whitespace.
        QCOMPARE(qs(request.body), QStringLiteral(R"({"tagIds":["t1","t2"]})"));
        // Only the start is compared, which leaves room for a parameter such as a charset after
        // the media type.
        QCOMPARE(qs(request.header("Content-Type")).startsWith(QStringLiteral("application/json")), true);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the generated .moc must be included after
// it for the meta-object code to be compiled.
QY_TEST_MAIN(TestHomeRepository)
#include "tst_home_repository.moc"
