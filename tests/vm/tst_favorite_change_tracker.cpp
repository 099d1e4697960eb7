// The favourites lists' synchronisation rules on plain lists: announcements, the page filter and the restore step,
// step by step as the favourites page runs them. Items are texts "id" or "id#n"; the id is the part before "#",
// so "#1" has none.
#include "test_env.h"

#include "vm/mine/favorite_change_tracker.h"

#include <QtTest>

#include <optional>

namespace {
QString trackedId(const QString &item) {
    return item.section(QLatin1Char('#'), 0, 0);
}

QString shown(const std::optional<QList<QString>> &list) {
    return list ? QStringList(*list).join(QLatin1Char(',')) : QStringLiteral("(no row list)");
}

// Runs one step on the list, as the page does:
//   "page a,b,c"   a server page arrives: filtered, appended (a row list from now on), then the restore step;
//   "reload"       a refresh: no row list until the next page;
//   "set a,b"      the rows replaced as they are, unfiltered;
//   "a false"      an announcement of id a's new state;
//   "own a"        the page's own removal of a: its rows go at once, then the announcement (false) arrives.
void runTrackerStep(FavoriteChangeTracker<QString> &tracker, std::optional<QList<QString>> &list, const QString &step) {
    const QStringList words = step.split(QLatin1Char(' '));
    if (words[0] == QLatin1String("page")) {
        const QList<QString> page = words.size() > 1 ? words[1].split(QLatin1Char(',')) : QList<QString>();
        const QList<QString> kept = tracker.filterPage(list ? &*list : nullptr, page);
        if (!list)
            list.emplace();
        list->append(kept);
        tracker.restore(&*list);
    } else if (words[0] == QLatin1String("reload")) {
        list.reset();
    } else if (words[0] == QLatin1String("set")) {
        list = words[1].split(QLatin1Char(','));
    } else if (words[0] == QLatin1String("own")) {
        if (list)
            list->removeIf([&](const QString &row) { return trackedId(row) == words[1]; });
        tracker.apply(words[1], false, list ? &*list : nullptr);
    } else {
        tracker.apply(words[0], words[1] == QLatin1String("true"), list ? &*list : nullptr);
    }
}
} // namespace

class TestFavoriteChangeTracker : public QObject {
    Q_OBJECT
private slots:
    void listsFollowFavouriteChanges_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("remembered"); // ids of the removed rows, in the order the restore step walks

        QTest::newRow("unfavourited elsewhere: gone") << QStringList{"page a,b,c,d,e", "d false"} << "a,b,c,e"
                                                      << "d";
        QTest::newRow("favourited again: back at its place")
            << QStringList{"page a,b,c,d,e", "d false", "d true"} << "a,b,c,d,e"
            << "";
        QTest::newRow("favourited again after the list shrank: at the end")
            << QStringList{"page a,b,c,d,e", "d false", "own a", "own b", "d true"} << "c,e,d"
            << "";
        QTest::newRow("every row of the id goes; the first is remembered")
            << QStringList{"set a,b#1,c,b#2", "b false"} << "a,c"
            << "b";
        QTest::newRow("and it comes back as it was remembered")
            << QStringList{"set a,b#1,c,b#2", "b false", "b true"} << "a,b#1,c"
            << "";
        QTest::newRow("removed by the page's own dialog: stays out when favourited elsewhere")
            << QStringList{"page a,b,c", "own b", "b true"} << "a,c"
            << "";
        QTest::newRow("an arriving page holding an id announced false leaves it out")
            << QStringList{"page a,b", "x false", "page c,x,d"} << "a,b,c,d"
            << "x";
        QTest::newRow("then favourited again: at the place it would have had")
            << QStringList{"page a,b", "x false", "page c,x,d", "x true"} << "a,b,c,x,d"
            << "";
        QTest::newRow("favourited again during a reload: back after the next page")
            << QStringList{"page a,b,c", "b false", "reload", "b true", "page a,c"} << "a,b,c"
            << "";
        QTest::newRow("favourited again during a reload: the next page holds it already")
            << QStringList{"page a,b,c", "b false", "reload", "b true", "page a,b,c"} << "a,b,c"
            << "";
        QTest::newRow("without a row list, an announcement only records the state")
            << QStringList{"b false", "b true"} << "(no row list)"
            << "";
        QTest::newRow("a reload keeps ids announced false out")
            << QStringList{"page a,b,c", "b false", "reload", "page a,b,c"} << "a,c"
            << "b";
        QTest::newRow("duplicates are dropped, rows without id never merged")
            << QStringList{"page a,#1,b", "page b,#1,c,c"} << "a,#1,b,#1,c"
            << "";
        QTest::newRow("a page all left out still makes a row list")
            << QStringList{"a false", "b false", "page a,b"} << ""
            << "a,b";
        QTest::newRow("restored, then removed again: remembered after the others")
            << QStringList{"page a,b,c", "b false", "c false", "b true", "page d", "b false"} << "a,d"
            << "c,b";
    }
    void listsFollowFavouriteChanges() {
        QFETCH(QStringList, steps);
        QFETCH(QString, list);
        QFETCH(QString, remembered);
        TestEnv env;
        FavoriteChangeTracker<QString> tracker(trackedId);
        std::optional<QList<QString>> rows;
        for (const QString &step : steps)
            runTrackerStep(tracker, rows, step);
        QCOMPARE(shown(rows), list);
        QStringList ids;
        for (const auto &entry : tracker.removed())
            ids << entry.first;
        QCOMPARE(ids.join(QLatin1Char(',')), remembered);
    }

    // The place remembered for a row left out of an arriving page counts the rows loaded before it; an entry that
    // exists already is kept as it was.
    void aFilteredRowIsRememberedWhereItWouldHaveStood() {
        TestEnv env;
        FavoriteChangeTracker<QString> tracker(trackedId);
        std::optional<QList<QString>> rows;
        for (const QString &step : {QStringLiteral("page a,b,c"), QStringLiteral("x false"),
                                    QStringLiteral("page d,e,x"), QStringLiteral("page x")})
            runTrackerStep(tracker, rows, step);
        QCOMPARE(tracker.removedEntry(QStringLiteral("x"))->position, 5);
        QCOMPARE(tracker.removedEntry(QStringLiteral("x"))->item, QStringLiteral("x"));
        QCOMPARE(tracker.state(QStringLiteral("x")), std::optional<bool>(false));
        QCOMPARE(tracker.state(QStringLiteral("a")), std::nullopt);
    }
};

QY_TEST_MAIN(TestFavoriteChangeTracker)
#include "tst_favorite_change_tracker.moc"
