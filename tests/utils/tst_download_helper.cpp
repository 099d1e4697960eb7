/*
 * Drives the download helper from a playing item through to the stored row, using a fixture that
 * serves the media and records the requests. The outcome is read in several places that must
 * agree: the toasts, the player's icon, the manager's list of added ids, the database row and the
 * media requests. Successful downloads are followed until the row is marked as downloaded. Refused
 * ones, including those that storage rejects, must leave no trace beyond the toast.
 */
#include "download_fixture.h"
#include "fake_plugins.h"

#include "bean/audio_bean.h"
#include "interfaces/media_item.h"
#include "utils/download_helper.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QtTest>

namespace {

// The playing item as the audio page holds it: online, or a local file with no address to fetch it again.
MediaItem itemFor(DownloadFixture &f, const QString &id, bool online) {
    MediaItem item;
    // The media address is carried in the item's id. An offline item has a local path there
    // instead, which gives the helper nothing to download from.
    item.id = online ? f.mediaUrl(id) : QStringLiteral("/home/me/Documents/audio/%1.mp3").arg(id);
    item.title = QStringLiteral("第%1集").arg(id);
    item.extras.insert(QStringLiteral("playingEpisodeId"), id);
    item.extras.insert(QStringLiteral("playingFileSize"), MediaItem::integerValue(1024));
    item.extras.insert(QStringLiteral("playingPlayedDuration"), MediaItem::integerValue(60));
    return item;
}

// An empty job for the manager's runExclusive, used where a test only wants its turn there.
QCoro::Task<> nothingQueued() {
    co_return;
}

} // namespace

class TestDownloadHelper : public QObject {
    Q_OBJECT
private slots:
    void startsDownloadsFromTheDetailPageOnly_data() {
        QTest::addColumn<bool>("fromDetailPage");
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("showToast");
        QTest::addColumn<int>("times");
        QTest::addColumn<QStringList>("toasts");
        QTest::addColumn<bool>("added");
        // Leaving the detail page flag off refuses the download even though the item has an
        // address.
        QTest::newRow("not from the detail page")
            << false << true << true << 1 << QStringList{"下载功能仅在网页版支持"} << false;
        QTest::newRow("added") << true << true << true << 1 << QStringList{"已加入下载列表"} << true;
        // The second call finds the episode already listed and only changes the toast; the body
        // also checks that the media was requested once.
        QTest::newRow("the same episode twice")
            << true << true << true << 2 << QStringList{"已加入下载列表", "已在下载列表中"} << true;
        QTest::newRow("no URL") << true << false << true << 1
                                << QStringList{"找不到这一集的下载地址，请到节目页重新下载"} << false;
        // With toasts off the download is still added. The two calls would otherwise have produced
        // the two toasts of the row above.
        QTest::newRow("no toast, added") << true << true << false << 2 << QStringList{} << true;
        QTest::newRow("no toast, not from the detail page") << false << true << false << 1 << QStringList{} << false;
        QTest::newRow("no toast, no URL") << true << false << false << 1 << QStringList{} << false;
    }
    void startsDownloadsFromTheDetailPageOnly() {
        QFETCH(bool, fromDetailPage);
        QFETCH(bool, online);
        QFETCH(bool, showToast);
        QFETCH(int, times);
        QFETCH(QStringList, toasts);
        QFETCH(bool, added);
        DownloadFixture f;
        f.serve("A", DownloadFixture::randomBytes(4096, 1));
        QCOMPARE(DownloadHelper::getPlayerDownloadIconPath(QStringLiteral("A")),
                 "images/support/ic_playing_download.webp");

        // Each call is awaited before the next, so a second one meets a row that is already
        // stored.
        for (int i = 0; i < times; ++i)
            awaitTask(DownloadHelper::downloadFromMediaItem(itemFor(f, "A", online), true, fromDetailPage, showToast));
        // The toast and the mark come once the row is stored, not before.
        QCOMPARE(f.stored("A").has_value(), added);

        QCOMPARE(f.env().toasts().texts, toasts);
        QCOMPARE(DownloadHelper::isEpisodeDownloaded(QStringLiteral("A"), true), added);
        QCOMPARE(DownloadHelper::getPlayerDownloadIconPath(QStringLiteral("A")),
                 added ? "images/recommend/ic_download_checked.webp" : "images/support/ic_playing_download.webp");
        if (added) {
            // The stored row only shows that the download was accepted. Its isDownloaded becomes 1
            // later, so the row is read again until then, for up to ten seconds.
            QVERIFY(QTest::qWaitFor(
                [&] {
                    const std::optional<LocalAudioBean> row = f.stored("A");
                    return row && row->isDownloaded == 1;
                },
                10000));
            QVERIFY(f.waitAllDone());
            QCOMPARE(f.mediaOrder(), QStringList({"A"}));
            QCOMPARE(f.stored("A")->isDownloaded, 1);
        } else {
            // Takes a turn in the manager with a job that does nothing before checking again that
            // the refused call left neither a row nor an added id.
            awaitTask(f.manager().runExclusive([] { return nothingQueued(); }));
            QVERIFY(!f.stored("A"));
            QVERIFY(f.manager().addedEpisodeIds.isEmpty());
        }
    }

    // Storage that refuses the task: the toast gives the reason, the episode is not marked, nothing is queued.
    void aDownloadThatCannotBeStoredSaysSo_data() {
        // The cause selects which storage fault the body sets up, and the reason is the text that
        // has to appear inside the toast.
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("reason");
        QTest::newRow("the audio folder cannot be made") << "folder"
                                                         << "Cannot create directory: ";
        QTest::newRow("the database is full") << "database"
                                              << "database or disk is full";
    }
    void aDownloadThatCannotBeStoredSaysSo() {
        QFETCH(QString, cause);
        QFETCH(QString, reason);
        DownloadFixture f;
        f.serve("A", DownloadFixture::randomBytes(4096, 1));
        // Loads the task list while storage still works, so the fault set up below meets only the
        // new download.
        awaitTask(f.manager().fetchTasks());
        MediaItem item = itemFor(f, "A", true);
        if (cause == "folder") {
            // A file where the folder should be: refused for root as well as for anyone else.
            QVERIFY(QDir().mkpath(AppFilePaths::applicationDocuments()));
            QFile blocker(AppFilePaths::applicationDocuments() + QStringLiteral("/audio"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        } else {
            // The database may not grow by a page, and this row needs several.
            QSqlQuery query(awaitTask(DatabaseHelper::instance().database()));
            QVERIFY(query.exec(QStringLiteral("PRAGMA page_count")) && query.next());
            const int pages = query.value(0).toInt();
            // Setting the limit to the present page count stops the file from growing: a database
            // of N pages is held to N, and SQLite reports it as full when a row needs one more.
            QVERIFY(query.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages)));
            // At SQLite's default page size of 4096 bytes, 20000 characters take about five pages,
            // so free space left in existing pages is unlikely to hold the row.
            item.extras.insert(QStringLiteral("playingDescription"), QString(20000, QLatin1Char('x')));
        }

        // The last argument is left at its default, which shows toasts; the check below depends on
        // that.
        awaitTask(DownloadHelper::downloadFromMediaItem(item, true, true));

        const QStringList toasts = f.env().toasts().texts;
        QCOMPARE(toasts.size(), 1);
        QVERIFY2(toasts[0].startsWith(QStringLiteral("下载失败：")) && toasts[0].contains(reason),
                 qPrintable(toasts[0]));
        // The id must not stay marked after the failure, or the icon would show a finished
        // download that has no row behind it.
        QVERIFY(!DownloadHelper::isEpisodeDownloaded(QStringLiteral("A"), true));
        QCOMPARE(DownloadHelper::getPlayerDownloadIconPath(QStringLiteral("A")),
                 "images/support/ic_playing_download.webp");
        QVERIFY(f.manager().addedEpisodeIds.isEmpty());
        QVERIFY(f.manager().tasksStream()->isEmpty());
        QVERIFY(!f.stored("A"));
        // Gives a wrongly queued download time to reach the server before the request list is
        // checked.
        QTest::qWait(100);
        QVERIFY(f.mediaRequests().isEmpty());
    }

    void answersOffTheDetailPageWithoutLooking() {
        DownloadFixture f;
        // The id is planted so that the false answer on the next line can only come from the
        // missing detail page flag, not from an unknown episode.
        f.manager().addedEpisodeIds.append("A");
        QVERIFY(!DownloadHelper::isEpisodeDownloaded(QStringLiteral("A")));
        // Without an id the answer is false even on the detail page, and the icon falls back to
        // the plain one.
        QVERIFY(!DownloadHelper::isEpisodeDownloaded(std::nullopt, true));
        QCOMPARE(DownloadHelper::getPlayerDownloadIconPath(std::nullopt), "images/support/ic_playing_download.webp");
        // The toast is already recorded when this call returns, and an empty episode is enough
        // because the refusal comes first.
        DownloadHelper::downloadEpisode(AudioBean{});
        QCOMPARE(f.env().toasts().texts, QStringList{"下载功能仅在网页版支持"});
    }
};

QY_TEST_MAIN(TestDownloadHelper)
#include "tst_download_helper.moc"
