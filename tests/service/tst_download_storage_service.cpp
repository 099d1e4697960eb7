#include "test_env.h"

#include "service/download_storage_service.h"

#include <QDir>
#include <QFile>
#include <QUrl>
#include <QtTest>

class TestDownloadStorageService : public QObject {
    Q_OBJECT
private slots:
    void recognisesOnlyContentLocations_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("content");
        QTest::newRow("content URI") << "content://media/external/audio/12" << true;
        QTest::newRow("content URI, upper-case scheme") << "CONTENT://media/external/audio/12" << true;
        QTest::newRow("plain path") << "/home/me/Documents/audio/ep.mp3" << false;
        QTest::newRow("relative path") << "audio/ep.mp3" << false;
        QTest::newRow("file URI") << "file:///home/me/Documents/audio/ep.mp3" << false;
        QTest::newRow("http URL") << "http://cdn.example.com/a.mp3" << false;
        QTest::newRow("https URL") << "https://cdn.example.com/a.mp3" << false;
        QTest::newRow("empty") << "" << false;
    }
    void recognisesOnlyContentLocations() {
        QFETCH(QString, location);
        QFETCH(bool, content);
        QCOMPARE(DownloadStorageService::isContent(location), content);
    }

    void answersWhetherAFileIsThere() {
        TestEnv env;
        auto &storage = DownloadStorageService::instance();
        const QString path = QDir(env.home()).filePath(QStringLiteral("ep 1.mp3"));
        QVERIFY(!awaitTask(storage.exists(path)));
        QVERIFY(!awaitTask(storage.exists(QUrl::fromLocalFile(path).toString())));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("RIFF");
        file.close();
        QVERIFY(awaitTask(storage.exists(path)));
        QVERIFY(awaitTask(storage.exists(QUrl::fromLocalFile(path).toString())));
        // A folder is no stored file.
        QVERIFY(!awaitTask(storage.exists(env.home())));
        // Paths never enter the cache of content answers.
        QCOMPARE(storage.cachedExistence(path), std::nullopt);
    }

    void theEmptyLocationIsMissing() {
        TestEnv env;
        QVERIFY(!awaitTask(DownloadStorageService::instance().exists(QString())));
    }

    void aContentLocationFailsAsAChannelWithoutHandler() {
        TestEnv env;
        auto &storage = DownloadStorageService::instance();
        const QString location = QStringLiteral("content://downloads/never-asked");
        try {
            awaitTask(storage.exists(location));
            QFAIL("a content location was answered without a platform handler");
        } catch (const MissingPluginError &e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                     QStringLiteral("No implementation found for method stat on channel download_storage"));
        }
        // A failed question leaves nothing behind: never asked counts as existing for the player.
        QCOMPARE(storage.cachedExistence(location), std::nullopt);
    }

    void aDeletedContentLocationIsRememberedAsMissing() {
        auto &storage = DownloadStorageService::instance();
        const QString location = QStringLiteral("content://downloads/deleted");
        storage.rememberExistence(location, false);
        QCOMPARE(storage.cachedExistence(location), std::optional<bool>(false));
        storage.rememberExistence(location, true);
        QCOMPARE(storage.cachedExistence(location), std::optional<bool>(true));
    }
};

QY_TEST_MAIN(TestDownloadStorageService)
#include "tst_download_storage_service.moc"
