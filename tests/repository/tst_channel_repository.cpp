/*
 * Runs ChannelRepository against a fake HTTP backend: a test registers an answer for a route,
 * awaits a query, then checks the parsed beans and the last request the server saw. Bad input has
 * three outcomes here: an entry is skipped, a field falls back to a default, or the whole answer
 * is refused. A refused answer shows as an empty optional, or as an empty list from queryHome.
 * Each test function builds its own fixture, so answers and recorded requests do not carry over
 * between rows. One test hands the repository its own fetchers and expects no request at all.
 */
#include "api_backend_fixture.h"
#include "fake_backend.h"
#include "fake_plugins.h"
#include "qtest_printers.h"
#include "test_env.h"

#include "repository/channel_repository.h"

#include <QtTest>

#include <functional>

using qy::ordered_json;

namespace {
const std::string kChannel = "/api/podcast-management/flutter-channel/";
const std::string kEpisode = "/api/podcast-management/episode/";

// "type:id:title" of each item, joined with ",".
QString describe(const QList<ChannelItemBean> &items) {
    QStringList parts;
    // The two-argument arg() fills %2 and %3 in one pass, so an id that itself contains "%3" would
    // not be expanded again by the title.
    for (const ChannelItemBean &item : items)
        parts << QStringLiteral("%1:%2:%3").arg(ChannelItemTypes::value(item.type)).arg(item.itemId, item.title);
    return parts.join(',');
}

// Twenty raw entries: seventeen items and three that are skipped (an unknown kind, a kind sent as text, no id).
QString twentyEntries() {
    // Kinds cycle through 1 to 5: i = 7 gives kind 3, id "i7" and title "t7". The second arg()
    // fills both %2 markers.
    QStringList entries;
    for (int i = 0; i < 17; ++i)
        entries << QStringLiteral(R"({"itemType":%1,"itemId":"i%2","title":"t%2"})").arg(i % 5 + 1).arg(i);
    // Inserting in ascending order leaves the skipped entries at raw positions 3, 9 and 15. From
    // there on the raw index runs ahead of the index among the kept items: "i3" is kept item 3 but
    // raw entry 4.
    entries.insert(3, R"({"itemType":6,"itemId":"x1"})");
    entries.insert(9, R"({"itemType":"1","itemId":"x2"})");
    entries.insert(15, R"({"itemType":1,"itemId":""})");
    return QLatin1Char('[') + entries.join(',') + QLatin1Char(']');
}

} // namespace

// QtTest runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. Renaming one of a pair without the other breaks that link.
class TestChannelRepository : public QObject {
    Q_OBJECT
private slots:
    void itemKinds_data() {
        QTest::addColumn<QString>("place"); // featured, preview or section
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("expected");
        for (const char *place : {"featured", "preview", "section"}) {
            // In a preview or a section a missing or null kind reads as 3, while a featured entry
            // without a kind is dropped. The default covers absence only: a kind that is present
            // but wrong, such as 6, "1" or 2.0, drops the entry in all three places.
            const bool albums = QByteArray(place) != "featured";
            QTest::addRow("%s: kind 6", place) << place << R"({"itemType":6,"itemId":"x","title":"t"})"
                                               << "";
            QTest::addRow("%s: kind as text", place) << place << R"({"itemType":"1","itemId":"x","title":"t"})"
                                                     << "";
            QTest::addRow("%s: kind as real", place) << place << R"({"itemType":2.0,"itemId":"x","title":"t"})"
                                                     << "";
            QTest::addRow("%s: no kind", place) << place << R"({"itemId":"x","title":"t"})" << (albums ? "3:x:t" : "");
            QTest::addRow("%s: null kind", place)
                << place << R"({"itemType":null,"itemId":"x","title":"t"})" << (albums ? "3:x:t" : "");
            QTest::addRow("%s: livestream", place) << place << R"({"itemType":5,"itemId":"x","title":"t"})"
                                                   << "5:x:t";
            // Null counts as an absent title and gives an empty string. A title of another type is
            // not forgiven once the kind and id are valid.
            QTest::addRow("%s: null title", place) << place << R"({"itemType":2,"itemId":"x","title":null})"
                                                   << "2:x:";
            // The title 5 would fail the whole answer if it were read. This row expects a plain
            // skip, so the id has to be checked before the title.
            QTest::addRow("%s: empty id", place) << place << R"({"itemType":2,"itemId":"","title":5})"
                                                 << "";
            QTest::addRow("%s: numeric id", place) << place << R"({"itemType":2,"itemId":7})"
                                                   << "";
            QTest::addRow("%s: not an object", place) << place << R"("x")"
                                                      << "";
        }
    }
    // Wraps the entry in the answer that fits the place and compares what is left of it. A section
    // has its own endpoint; the other two places share the page endpoint and differ in the array
    // that holds the entry.
    void itemKinds() {
        QFETCH(QString, place);
        QFETCH(QString, entry);
        QFETCH(QString, expected);
        ApiBackendFixture f;
        ChannelRepository repository;
        if (place == "section") {
            f.answer("GET", kChannel + "k/sections/s/albums", 200,
                     QStringLiteral(R"({"categoryId":"s","title":"精选","totalCount":1,"items":[%1]})").arg(entry));
            const std::optional<ChannelSectionAlbums> albums =
                awaitTask(repository.querySectionAlbums(QStringLiteral("k"), QStringLiteral("s"), 0));
            QVERIFY(albums);
            QCOMPARE(describe(albums->items), expected);
            // The raw count is the length of the array as sent, so it stays 1 even in the rows
            // where the entry is dropped.
            QCOMPARE(albums->rawCount, qint64(1));
            return;
        }
        const QString page =
            place == "featured"
                ? QStringLiteral(R"({"id":"c1","featured":[%1]})").arg(entry)
                : QStringLiteral(R"({"id":"c1","sections":[{"categoryId":"s","albums":[%1]}]})").arg(entry);
        f.answer("GET", kChannel + "k/page", 200, page);
        const std::optional<ChannelPageBean> channel = awaitTask(repository.queryPage(QStringLiteral("k")));
        QVERIFY(channel);
        if (place == "featured") {
            QCOMPARE(describe(channel->featured), expected);
            // The answer sends no featuredTotal, so the total has to come from the kept items: 0
            // when the entry was skipped, 1 when it was kept.
            QCOMPARE(channel->featuredTotal, qint64(channel->featured.size()));
        } else {
            // The section has to survive even when its only album was dropped.
            QCOMPARE(channel->sections.size(), 1);
            QCOMPARE(describe(channel->sections[0].albums), expected);
        }
    }

    void malformedItemFailsTheWholeAnswer_data() {
        QTest::addColumn<QString>("field");
        QTest::newRow("title") << R"("title":5)";
        QTest::newRow("subtitle") << R"("subtitle":[])";
        QTest::newRow("cover") << R"("coverUrl":{})";
    }
    // Kind and id are valid here, so the item is not skipped and its other fields are read; one
    // field of the wrong type then rejects everything around it. The same item goes through three
    // queries to hold them to the same rule.
    void malformedItemFailsTheWholeAnswer() {
        QFETCH(QString, field);
        ApiBackendFixture f;
        const QString item = QStringLiteral(R"({"itemType":1,"itemId":"p1",%1})").arg(field);
        f.answer("GET", kChannel + "k/page", 200, QStringLiteral(R"({"id":"c1","featured":[%1]})").arg(item));
        f.answer("GET", kChannel + "k/items", 200, QStringLiteral(R"({"items":[%1],"totalCount":1})").arg(item));
        f.answer("GET", kChannel + "home", 200, QStringLiteral(R"({"items":[{"id":"c1","items":[%1]}]})").arg(item));
        ChannelRepository repository;
        QVERIFY(!awaitTask(repository.queryPage(QStringLiteral("k"))));
        QVERIFY(!awaitTask(repository.queryItems(QStringLiteral("k"), 0)));
        // There is no optional to leave empty here, so a caller cannot tell this failure from a
        // home without channels.
        QVERIFY(awaitTask(repository.queryHome()).isEmpty());
    }

    // Two of seven raw entries remain. The null, the number 3, the empty id and the missing id are
    // skipped, and the second "a" loses to the first. Wrong types in the other fields do not cost
    // an entry its place: the name 7 becomes an empty string.
    void navigationKeepsTheFirstOfEachId() {
        ApiBackendFixture f;
        f.answer("GET", kChannel + "navigation", 200,
                 R"({"items":[{"id":"a","name":"甲","displayOrder":"x"},null,{"id":"b","name":7},)"
                 R"({"id":"a","name":"又一个甲"},{"id":""},{"name":"无编号"},3]})");
        const std::optional<QList<ChannelNavigationBean>> entries = awaitTask(ChannelRepository().queryNavigation());
        QVERIFY(entries);
        QCOMPARE(entries->size(), 2);
        QCOMPARE((*entries)[0], (ChannelNavigationBean{QStringLiteral("a"), QStringLiteral("甲")}));
        QCOMPARE((*entries)[1], (ChannelNavigationBean{QStringLiteral("b"), QString()}));

        // An empty list is a valid answer and must stay distinct from a failure: the optional
        // holds a list without entries, while an object under "items" gives no value.
        f.answer("GET", kChannel + "navigation", 200, R"({"items":[]})");
        const std::optional<QList<ChannelNavigationBean>> none = awaitTask(ChannelRepository().queryNavigation());
        QVERIFY(none && none->isEmpty());
        f.answer("GET", kChannel + "navigation", 200, R"({"items":{}})");
        QVERIFY(!awaitTask(ChannelRepository().queryNavigation()));
    }

    // The total is strict about its type: absent or null reads as -1, but text or 5.0 fails the
    // page. Section albums are more lenient about the same field.
    void itemPagesCountRawEntries_data() {
        QTest::addColumn<QString>("total");
        QTest::addColumn<qint64>("totalCount"); // -2: the page fails
        QTest::newRow("given") << R"(,"totalCount":45)" << qint64(45);
        QTest::newRow("missing") << "" << qint64(-1);
        QTest::newRow("null") << R"(,"totalCount":null)" << qint64(-1);
        QTest::newRow("text") << R"(,"totalCount":"5")" << qint64(-2);
        QTest::newRow("real") << R"(,"totalCount":5.0)" << qint64(-2);
    }
    void itemPagesCountRawEntries() {
        QFETCH(QString, total);
        QFETCH(qint64, totalCount);
        ApiBackendFixture f;
        // The total brings its own leading comma, so the "missing" row adds nothing and the JSON
        // stays valid.
        f.answer("GET", kChannel + "c1/items", 200, QStringLiteral(R"({"items":%1%2})").arg(twentyEntries(), total));
        const std::optional<ChannelItemsPage> page =
            awaitTask(ChannelRepository().queryItems(QStringLiteral("c1"), 40));
        // The skip count is the caller's 40; the page size of 20 comes from the repository.
        QCOMPARE(qs(f.last().rawQuery), QStringLiteral("SkipCount=40&MaxResultCount=20"));
        if (totalCount == -2) {
            QVERIFY(!page);
            return;
        }
        QVERIFY(page);
        QCOMPARE(page->items.size(), 17);
        // Paging by skip count has to advance by raw entries: the next page starts at 40 + 20 =
        // 60, whereas 40 + 17 = 57 would fetch three entries again.
        QCOMPARE(page->rawCount, qint64(20));
        QCOMPARE(page->totalCount, totalCount);
        QCOMPARE(page->items[3].itemId, QStringLiteral("i3"));
    }

    void sectionAlbumsPage_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("title"); // "<null>": no page
        QTest::addColumn<qint64>("totalCount");
        QTest::addColumn<qint64>("rawCount");
        // Both entries count towards the raw count, even the one of kind 9.
        QTest::newRow("full")
            << R"({"categoryId":"s","title":"精选","totalCount":30,"items":[{"itemId":"a"},{"itemType":9,"itemId":"b"}]})"
            << "精选" << qint64(30) << qint64(2);
        // Wrong types soften to defaults here: the title 5 gives an empty string and the total
        // "30" gives -1, where an items page would fail.
        QTest::newRow("loose title and count") << R"({"title":5,"totalCount":"30","items":[]})"
                                               << "" << qint64(-1) << qint64(0);
        QTest::newRow("items not a list") << R"({"title":"精选","items":{}})"
                                          << "<null>" << qint64(0) << qint64(0);
        QTest::newRow("not an object") << R"([{"itemId":"a"}])"
                                       << "<null>" << qint64(0) << qint64(0);
    }
    void sectionAlbumsPage() {
        QFETCH(QString, body);
        QFETCH(QString, title);
        QFETCH(qint64, totalCount);
        QFETCH(qint64, rawCount);
        ApiBackendFixture f;
        f.answer("GET", kChannel + "k/sections/s/albums", 200, body);
        const std::optional<ChannelSectionAlbums> albums =
            awaitTask(ChannelRepository().querySectionAlbums(QStringLiteral("k"), QStringLiteral("s"), 20));
        QCOMPARE(qs(f.last().rawQuery), QStringLiteral("SkipCount=20&MaxResultCount=20"));
        // Folds a missing page into the title comparison. The zero counts in those rows are
        // fillers, because the test returns before comparing them.
        QCOMPARE(albums ? albums->title : QStringLiteral("<null>"), title);
        if (!albums)
            return;
        QCOMPARE(albums->totalCount, totalCount);
        QCOMPARE(albums->rawCount, rawCount);
    }

    void channelPage_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("found");
        QTest::addColumn<qint64>("featuredTotal");
        QTest::addColumn<bool>("noContent");
        // Kind 6 is skipped, so the derived total is 2 although three entries were sent.
        QTest::newRow("counted featured")
            << R"({"id":"c1","name":"晨间","featured":[{"itemType":1,"itemId":"p"},{"itemType":6,"itemId":"x"},{"itemType":3,"itemId":"a"}]})"
            << true << qint64(2) << false;
        // A total that is sent wins over the number of kept items, 12 against 1. The description 5
        // reads as absent and does not fail the page.
        QTest::newRow("given featured total")
            << R"({"id":"c1","description":5,"featured":[{"itemType":1,"itemId":"p"}],"featuredTotal":12})" << true
            << qint64(12) << false;
        // Banners do not count as content. The stray "x" among them leaves the page valid, whereas
        // a banner object with its contentType sent as text refuses the whole page, as the last
        // row shows.
        QTest::newRow("banners only")
            << R"({"id":"c1","banners":[{"contentType":1,"contentId":"p"},"x"],"featured":[],"sections":[]})" << true
            << qint64(0) << true;
        // A section with an id is enough for the page to have content, even if it lists no albums.
        QTest::newRow("sections only") << R"({"id":"c1","sections":[{"categoryId":"s"},{"categoryId":""},null]})"
                                       << true << qint64(0) << false;
        QTest::newRow("no id") << R"({"name":"晨间","featured":[{"itemType":1,"itemId":"p"}]})" << false << qint64(0)
                               << false;
        QTest::newRow("banner of the wrong shape")
            << R"({"id":"c1","banners":[{"contentType":"1"}]})" << false << qint64(0) << false;
    }
    void channelPage() {
        QFETCH(QString, body);
        QFETCH(bool, found);
        QFETCH(qint64, featuredTotal);
        QFETCH(bool, noContent);
        ApiBackendFixture f;
        f.answer("GET", kChannel + "k/page", 200, body);
        const std::optional<ChannelPageBean> page = awaitTask(ChannelRepository().queryPage(QStringLiteral("k")));
        QCOMPARE(qs(f.last().rawQuery), QStringLiteral("SectionAlbumCount=6"));
        QCOMPARE(bool(page), found);
        if (!page)
            return;
        QCOMPARE(page->featuredTotal, featuredTotal);
        QCOMPARE(page->hasNoContent(), noContent);
        // This also covers the bodies without a name: it has to be an empty string there, not a
        // null one, while an unusable description is no value at all.
        QCOMPARE(page->name.isNull(), false);
        QCOMPARE(page->description, std::optional<QString>());
    }

    void idsTravelAsOneEncodedSegment() {
        ApiBackendFixture f;
        ChannelRepository repository;
        // Sent raw, the slash would split the id into two segments. The results of these calls are
        // not looked at; only the request matters.
        const QString odd = QStringLiteral("a/b c");
        awaitTask(repository.queryPage(odd));
        QCOMPARE(qs(f.last().path), qs(kChannel + "a%2Fb%20c/page"));
        awaitTask(repository.querySectionAlbums(odd, QStringLiteral("s?1"), 0));
        QCOMPARE(qs(f.last().path), qs(kChannel + "a%2Fb%20c/sections/s%3F1/albums"));
        awaitTask(repository.queryItems(odd, 0));
        QCOMPARE(qs(f.last().path), qs(kChannel + "a%2Fb%20c/items"));
        awaitTask(repository.getEpisodeById(QStringLiteral("e/1")));
        QCOMPARE(qs(f.last().path), qs(kEpisode + "e%2F1"));
        awaitTask(repository.queryHome());
        QCOMPARE(qs(f.last().path), qs(kChannel + "home"));
        QCOMPARE(qs(f.last().rawQuery), QStringLiteral("ItemCount=10"));

        // Ids that cannot be a segment give the failure values without a request, and without a word.
        const std::size_t sent = f.server.requests().size();
        // Drops whatever the earlier requests logged, so that the empty log below speaks for the
        // rejected ids alone.
        f.env.clearLog();
        QVERIFY(!awaitTask(repository.queryPage(QString())));
        // Dot segments are path steps in a URL: ".." in place of the section id would climb out of
        // "sections/" and address something else.
        QVERIFY(!awaitTask(repository.querySectionAlbums(QStringLiteral("k"), QStringLiteral(".."), 0)));
        QVERIFY(!awaitTask(repository.queryItems(QStringLiteral("."), 0)));
        QVERIFY(!awaitTask(repository.getEpisodeById(QString())));
        QCOMPARE(f.server.requests().size(), sent);
        QCOMPARE(f.env.logLines(), QStringList());
    }

    void failuresAreSilentAndNeverThrow_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::newRow("server error") << 500 << "{}";
        QTest::newRow("not found") << 404 << "{}";
        QTest::newRow("a list") << 200 << "[1,2]";
        QTest::newRow("a text") << 200 << "\"x\"";
        QTest::newRow("not JSON") << 200 << "<html>";
    }
    void failuresAreSilentAndNeverThrow() {
        QFETCH(int, status);
        QFETCH(QString, body);
        ApiBackendFixture f;
        f.server.route("GET", "/*", [=](const FakeRequest &) {
            FakeResponse response;
            response.status = status;
            response.body = body.toStdString();
            return response;
        });
        ChannelRepository repository;
        const QString key = QStringLiteral("k");
        QVERIFY(awaitTask(repository.queryHome()).isEmpty());
        QVERIFY(!awaitTask(repository.queryNavigation()));
        QVERIFY(!awaitTask(repository.queryPage(key)));
        QVERIFY(!awaitTask(repository.querySectionAlbums(key, QStringLiteral("s"), 0)));
        QVERIFY(!awaitTask(repository.queryItems(key, 0)));
        QVERIFY(!awaitTask(repository.getEpisodeById(key)));
        // One request for each of the six queries, so a failure is not retried, not even after a
        // 500.
        QCOMPARE(f.server.requests().size(), std::size_t(6));
        QCOMPARE(f.env.toasts().texts, QStringList());
        QVERIFY(f.env.logLinesStartingWith(QStringLiteral("ChannelRepository")).isEmpty());
    }

    void givenFetchersReplaceTheNetwork() {
        ApiBackendFixture f;
        // Declared before the repository, so it outlives the fetchers that write to it through a
        // reference.
        QStringList calls;
        ChannelRepository::Fetchers fetchers;
        // Captures live in the lambda object and not in the coroutine frame, so the fetcher has to
        // stay alive until its task has finished.
        fetchers.navigationFetcher = [&calls]() -> QCoro::Task<NetResult> {
            calls << QStringLiteral("navigation");
            co_return NetResult(ordered_json::parse(R"({"items":[{"id":"n1","name":"推荐"}]})"));
        };
        // Parameters taken by value are copied into the coroutine frame and stay valid across a
        // suspension; references could dangle.
        fetchers.itemsFetcher = [&calls](QString channelId, int skip, int max) -> QCoro::Task<NetResult> {
            calls << QStringLiteral("items %1 %2 %3").arg(channelId).arg(skip).arg(max);
            co_return NetResult(NetResponse{});
        };
        fetchers.episodeFetcher = [&calls](QString id) -> QCoro::Task<NetResult> {
            calls << QStringLiteral("episode ") + id;
            throw std::runtime_error("offline");
            // Never reached, but it makes the lambda a coroutine. Without it the exception would
            // leave the call itself instead of travelling through the task.
            co_return NetResult(NetResponse{});
        };
        ChannelRepository repository(std::move(fetchers));
        QCOMPARE(awaitTask(repository.queryNavigation())->value(0).name, QStringLiteral("推荐"));
        // The fetcher gets the id unencoded, along with the page size of 20. An empty NetResponse
        // counts as a failure, and so does the exception thrown by the episode fetcher.
        QVERIFY(!awaitTask(repository.queryItems(QStringLiteral("a/b"), 7)));
        QVERIFY(!awaitTask(repository.getEpisodeById(QStringLiteral("e1"))));
        QCOMPARE(calls, (QStringList{"navigation", "items a/b 7 20", "episode e1"}));
        QCOMPARE(f.server.requests().size(), std::size_t(0));
    }
};

// A Q_OBJECT class defined in a source file needs its moc output included in that same file, after
// the class.
QY_TEST_MAIN(TestChannelRepository)
#include "tst_channel_repository.moc"
