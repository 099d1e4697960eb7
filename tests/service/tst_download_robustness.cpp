#include "download_fixture.h"

#include "db/pref_keys.h"
#include "db/user_data.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <random>

namespace {

QByteArray sha256Of(const QByteArray &bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// The helper process that runs the manager over this test's home.
class Child {
public:
    Child(DownloadFixture &f, const QString &mode, const QString &id, const QStringList &more = {}) {
        _process.setProgram(QStringLiteral(QY_DOWNLOAD_CHILD));
        _process.setArguments(
            QStringList{f.env().home(), QCoreApplication::applicationName(), mode, id, f.mediaUrl(id)} + more);
        _process.start();
    }
    ~Child() {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished(5000);
        }
    }
    // Waits for a line satisfying accept; false when the process ends or time runs out first.
    bool waitForLine(const std::function<bool(const QString &)> &accept, int timeoutMs = 20000) {
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < timeoutMs) {
            while (_process.canReadLine()) {
                const QString line = QString::fromUtf8(_process.readLine()).trimmed();
                if (accept(line))
                    return true;
            }
            if (_process.state() == QProcess::NotRunning && !_process.canReadLine())
                return false;
            _process.waitForReadyRead(50);
        }
        return false;
    }
    void killHard() {
        _process.kill(); // SIGKILL
        _process.waitForFinished(5000);
    }
    bool finishedWith(int code, int timeoutMs = 20000) {
        return _process.waitForFinished(timeoutMs) && _process.exitStatus() == QProcess::NormalExit &&
               _process.exitCode() == code;
    }
    QString errors() { return QString::fromUtf8(_process.readAllStandardError()).right(3000); }

private:
    QProcess _process;
};

// The media requests as the server saw them, headers and all.
QList<FakeRequest> mediaRequestsOf(const DownloadFixture &f) {
    QList<FakeRequest> list;
    for (const FakeRequest &request : f.api.server.requests()) {
        if (request.method == "GET" && request.path.rfind("/media/", 0) == 0)
            list.append(request);
    }
    return list;
}

} // namespace

Q_DECLARE_METATYPE(FakeFileOptions)

class TestDownloadRobustness : public QObject {
    Q_OBJECT
private slots:
    // Connection drops at random offsets of a large file, each followed by a resume: the bytes end up exactly the
    // source's.
    void survivesManyConnectionDrops() {
        DownloadFixture f;
        constexpr qsizetype size = 32 * 1024 * 1024;
        constexpr int drops = 100;
        const quint32 seed = quint32(std::chrono::system_clock::now().time_since_epoch().count());
        qInfo("seed %u", seed);
        const QByteArray source = DownloadFixture::randomBytes(size, seed);
        f.serve("big", source);

        std::mt19937 random(seed);
        std::uniform_int_distribution<qsizetype> offsetOf(1, size - 1);
        std::vector<qsizetype> offsets;
        while (offsets.size() < drops) {
            const qsizetype offset = offsetOf(random);
            if (std::find(offsets.begin(), offsets.end(), offset) == offsets.end())
                offsets.push_back(offset);
        }
        std::sort(offsets.begin(), offsets.end());

        QElapsedTimer elapsed;
        elapsed.start();
        qsizetype have = 0;
        for (int i = 0; i < drops; ++i) {
            f.server().fault("GET", DownloadFixture::mediaPath("big"),
                             FakeFault{.dropAfterBytes = std::size_t(offsets[i] - have), .times = 1});
            if (i == 0)
                awaitTask(f.manager().addTask(f.row("big")));
            else
                awaitTask(f.manager().resumeTask("big"));
            QVERIFY2(f.waitStatus("big", DownloadStatus::failed), qPrintable(QStringLiteral("drop %1").arg(i)));
            // Bytes still in flight when the connection broke may be lost; none beyond the break can arrive.
            have = QFileInfo(partFileOf(f.fileOf("big"))).size();
            QVERIFY2(have <= offsets[i],
                     qPrintable(QStringLiteral("drop %1: %2 > %3").arg(i).arg(have).arg(offsets[i])));
        }
        awaitTask(f.manager().resumeTask("big"));
        QVERIFY(f.waitAllDone(30000));
        qInfo("%d drops and resumes of %lld bytes: %lld ms", drops, qint64(size), qint64(elapsed.elapsed()));

        QCOMPARE(sha256Of(DownloadFixture::readAll(f.fileOf("big"))), sha256Of(source));
        const std::optional<LocalAudioBean> row = f.stored("big");
        QVERIFY(row);
        QCOMPARE(row->isDownloaded, 1);
        QCOMPARE(row->progress, 100);
        QCOMPARE(row->totalSize, size);
        QCOMPARE(row->downloadedSize, size);
        // Nothing was fetched twice from the start: after the first request every one continued where the part
        // file ended, never before the previous one. (An attempt whose bytes were all lost in flight asks for the
        // same range again.)
        const auto requests = f.mediaRequests();
        QVERIFY(requests.size() >= drops + 1);
        QCOMPARE(requests[0].second, QString());
        qint64 previous = 0;
        for (qsizetype i = 1; i < requests.size(); ++i) {
            const QString range = requests[i].second;
            QVERIFY2(range.startsWith(QLatin1String("bytes=")) && range.endsWith(QLatin1Char('-')), qPrintable(range));
            const qint64 from = range.mid(6).chopped(1).toLongLong();
            QVERIFY2(from >= previous && from > 0, qPrintable(range));
            previous = from;
        }
        QCOMPARE(f.integrityCheck(), QStringLiteral("ok"));
    }

    // The app killed in the middle of a body, and once more after the part file became the target but before the
    // finished row was written: a fresh process completes both without fetching anything twice.
    void survivesBeingKilled() {
        DownloadFixture f;
        awaitTask(
            UserData::instance().setStringValue(PrefKeys::apiBaseUrl, QString::fromStdString(f.server().baseUrl())));
        const QByteArray body = DownloadFixture::randomBytes(4 * 1024 * 1024, 7);
        f.serve("mid", body);
        // About 3 MB/s: the kill comes with most of the body still to come, even on a loaded machine.
        f.pace("mid", 64 * 1024, 20);
        // The finished database stays closed here while the children use it.
        DatabaseHelper::instance().close();

        {
            Child child(f, QStringLiteral("add"), QStringLiteral("mid"));
            QVERIFY2(child.waitForLine([](const QString &line) {
                return line.startsWith(QLatin1String("progress ")) && line.mid(9).toLongLong() > 512 * 1024;
            }),
                     qPrintable(child.errors()));
            child.killHard();
        }
        const qint64 kept = QFileInfo(partFileOf(f.fileOf("mid"))).size();
        QVERIFY(kept > 0 && kept < body.size());
        {
            // The length the part file was started against was written as soon as the transfer learned it.
            const std::optional<LocalAudioBean> row = f.stored("mid");
            QVERIFY(row);
            QCOMPARE(row->isDownloaded, 0);
            QCOMPARE(row->totalSize, body.size());
            DatabaseHelper::instance().close();
        }
        f.server().clearLog();
        {
            Child child(f, QStringLiteral("resume"), QStringLiteral("mid"));
            QVERIFY2(child.waitForLine([](const QString &line) { return line == QLatin1String("done"); }),
                     qPrintable(child.errors()));
            QVERIFY(child.finishedWith(0));
        }
        QCOMPARE(f.mediaRequests().size(), 1);
        QCOMPARE(f.mediaRequests()[0].second, QStringLiteral("bytes=%1-").arg(kept));
        QVERIFY(DownloadFixture::readAll(f.fileOf("mid")) == body);
        QCOMPARE(f.stored("mid")->isDownloaded, 1);
        DatabaseHelper::instance().close();

        // Killed between the rename and the commit.
        const QByteArray second = DownloadFixture::randomBytes(1024 * 1024, 8);
        f.serve("late", second);
        {
            Child child(f, QStringLiteral("hold-commit"), QStringLiteral("late"));
            QVERIFY2(child.waitForLine([](const QString &line) { return line == QLatin1String("renamed"); }),
                     qPrintable(child.errors()));
            child.killHard();
        }
        QVERIFY(DownloadFixture::readAll(f.fileOf("late")) == second);
        QCOMPARE(f.stored("late")->isDownloaded, 0);
        DatabaseHelper::instance().close();
        f.server().clearLog();
        {
            Child child(f, QStringLiteral("resume"), QStringLiteral("late"));
            QVERIFY2(child.waitForLine([](const QString &line) { return line == QLatin1String("done"); }),
                     qPrintable(child.errors()));
            QVERIFY(child.finishedWith(0));
        }
        // One probe, answered 416 for the whole length; nothing fetched again.
        QCOMPARE(f.mediaRequests().size(), 1);
        QCOMPARE(f.mediaRequests()[0].second, QStringLiteral("bytes=%1-").arg(second.size()));
        QVERIFY(DownloadFixture::readAll(f.fileOf("late")) == second);
        const std::optional<LocalAudioBean> late = f.stored("late");
        QVERIFY(late);
        QCOMPARE(late->isDownloaded, 1);
        QCOMPARE(late->totalSize, second.size());
        QCOMPARE(f.integrityCheck(), QStringLiteral("ok"));
    }

    // The disk fills up in the middle of a body (a file size limit stands in for it): the task fails saying so and
    // keeps what it wrote; once space is freed its retry continues from there, and the file is the source's.
    void survivesADiskThatFillsUp() {
        DownloadFixture f;
        awaitTask(
            UserData::instance().setStringValue(PrefKeys::apiBaseUrl, QString::fromStdString(f.server().baseUrl())));
        const QByteArray body = DownloadFixture::randomBytes(1024 * 1024, 31);
        f.serve("full", body);
        DatabaseHelper::instance().close();
        // Not a multiple of any chunk size: the write that meets the limit stops short.
        constexpr qint64 room = 300001;

        Child child(f, QStringLiteral("fill"), QStringLiteral("full"), {QString::number(room)});
        QString failed;
        QVERIFY2(child.waitForLine([&](const QString &line) {
            failed = line;
            return line.startsWith(QLatin1String("failed"));
        }),
                 qPrintable(child.errors()));
        // Everything that fitted was kept.
        QCOMPARE(failed, QStringLiteral("failed part=%1").arg(room));
        QString error;
        QVERIFY(child.waitForLine([&](const QString &line) {
            error = line;
            return line.startsWith(QLatin1String("error "));
        }));
        QVERIFY2(error.startsWith(QStringLiteral("error 下载异常: 磁盘空间不足")), qPrintable(error));
        QVERIFY2(child.waitForLine([](const QString &line) { return line == QLatin1String("done"); }),
                 qPrintable(child.errors()));
        QVERIFY(child.finishedWith(0));

        QCOMPARE(sha256Of(DownloadFixture::readAll(f.fileOf("full"))), sha256Of(body));
        QVERIFY(!QFileInfo::exists(partFileOf(f.fileOf("full"))));
        const auto requests = f.mediaRequests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].second, QString());
        QCOMPARE(requests[1].second, QStringLiteral("bytes=%1-").arg(room));
        const std::optional<LocalAudioBean> row = f.stored("full");
        QVERIFY(row);
        QCOMPARE(row->isDownloaded, 1);
        QCOMPARE(row->totalSize, body.size());
        QCOMPARE(f.integrityCheck(), QStringLiteral("ok"));
    }

    // The server's file replaced by one of another length while the task was paused: the bytes kept belong to
    // the old file, so the transfer starts again from 0.
    void restartsWhenTheResourceChangedWhilePaused() {
        DownloadFixture f;
        const QByteArray before = DownloadFixture::randomBytes(512 * 1024, 21);
        const QByteArray after = DownloadFixture::randomBytes(700 * 1024, 22);
        f.serve("ep", before);
        f.pace("ep");
        awaitTask(f.manager().addTask(f.row("ep")));
        QVERIFY(QTest::qWaitFor(
            [&] {
                const std::optional<LocalAudioBean> t = f.task("ep");
                return t && t->downloadedSize > 0;
            },
            10000));
        f.manager().pauseCurrentTask();
        QVERIFY(QTest::qWaitFor([&] { return !f.anyDownloading(); }, 10000));
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo(partFileOf(f.fileOf("ep"))).size() > 0; }, 5000));

        f.server().clearFaults();
        f.serve("ep", after);
        awaitTask(f.manager().resumeTask("ep"));
        QVERIFY(f.waitAllDone());
        QVERIFY(DownloadFixture::readAll(f.fileOf("ep")) == after);
        const std::optional<LocalAudioBean> row = f.stored("ep");
        QVERIFY(row);
        QCOMPARE(row->totalSize, after.size());
        QCOMPARE(row->isDownloaded, 1);
        // The range asked for was refused as another resource's; the whole new file came from byte 0.
        const auto requests = f.mediaRequests();
        QVERIFY(requests.size() >= 2);
        QVERIFY(requests[1].second.startsWith(QLatin1String("bytes=")));
        QCOMPARE(requests.last().second, QString());
    }

    // A proxy closes a chunked answer after 1 MB of 3 MB, without its final chunk: that is no finished download.
    // The task fails keeping its part file, and its retry continues from there.
    void aCutChunkedBodyIsNoFinishedDownload() {
        DownloadFixture f;
        const QByteArray body = DownloadFixture::randomBytes(3 * 1024 * 1024, 41);
        constexpr qint64 cutAt = 1024 * 1024;
        f.serve("cut", body);
        f.server().fault("GET", DownloadFixture::mediaPath("cut"),
                         FakeFault{.dropAfterBytes = std::size_t(cutAt), .chunked = true, .times = 1});
        awaitTask(f.manager().addTask(f.row("cut")));
        QVERIFY(f.waitStatus("cut", DownloadStatus::failed));
        {
            const std::optional<LocalAudioBean> row = f.stored("cut");
            QVERIFY(row);
            QCOMPARE(row->isDownloaded, 0);
            QCOMPARE(row->downloadedSize, cutAt);
            QVERIFY(!QFileInfo::exists(f.fileOf("cut")));
            QCOMPARE(QFileInfo(partFileOf(f.fileOf("cut"))).size(), cutAt);
        }

        awaitTask(f.manager().resumeTask("cut"));
        QVERIFY(f.waitAllDone());
        QVERIFY(DownloadFixture::readAll(f.fileOf("cut")) == body);
        // The whole first request, then the resume from the cut. Between them may stand a repeat of the first, which
        // Qt sends by itself when a connection closes under it, and a probe from the cut, when Qt took the cut body
        // for a whole one.
        const auto requests = f.mediaRequests();
        QVERIFY2(requests.size() >= 2 && requests.size() <= 4, qPrintable(QString::number(requests.size())));
        QCOMPARE(requests.first().second, QString());
        QCOMPARE(requests.last().second, QStringLiteral("bytes=%1-").arg(cutAt));
        for (qsizetype i = 1; i + 1 < requests.size(); ++i)
            QVERIFY2(requests[i].second.isEmpty() || requests[i].second == requests.last().second,
                     qPrintable(requests[i].second));
        const std::optional<LocalAudioBean> row = f.stored("cut");
        QCOMPARE(row->isDownloaded, 1);
        QCOMPARE(row->totalSize, body.size());
    }

    // The file changes between two attempts (same length, a new version): the resume asks for the rest of the
    // version it started, the server sends the new one whole, and the result is the new file, never a mix.
    void aResumeNeverSplicesTwoVersions_data() {
        QTest::addColumn<FakeFileOptions>("before");
        QTest::addColumn<FakeFileOptions>("after");
        QTest::addColumn<QString>("ifRange");
        const std::string date1 = "Wed, 21 Oct 2015 07:28:00 GMT";
        const std::string date2 = "Thu, 22 Oct 2015 08:00:00 GMT";
        QTest::newRow("ETag") << FakeFileOptions{.etag = "\"v1\""} << FakeFileOptions{.etag = "\"v2\""}
                              << QStringLiteral("\"v1\"");
        QTest::newRow("Last-Modified") << FakeFileOptions{.lastModified = date1}
                                       << FakeFileOptions{.lastModified = date2} << qs(date1);
    }
    void aResumeNeverSplicesTwoVersions() {
        QFETCH(FakeFileOptions, before);
        QFETCH(FakeFileOptions, after);
        QFETCH(QString, ifRange);
        DownloadFixture f;
        const QByteArray first = DownloadFixture::randomBytes(1024 * 1024, 51);
        const QByteArray second = DownloadFixture::randomBytes(1024 * 1024, 52);
        f.serve("ver", first, before);
        f.server().fault("GET", DownloadFixture::mediaPath("ver"), FakeFault{.dropAfterBytes = 300000, .times = 1});
        awaitTask(f.manager().addTask(f.row("ver")));
        QVERIFY(f.waitStatus("ver", DownloadStatus::failed));
        QCOMPARE(QFileInfo(partFileOf(f.fileOf("ver"))).size(), 300000);

        f.serve("ver", second, after);
        awaitTask(f.manager().resumeTask("ver"));
        QVERIFY(f.waitAllDone());
        QVERIFY(DownloadFixture::readAll(f.fileOf("ver")) == second);
        QVERIFY(!QFileInfo::exists(validatorFileOf(f.fileOf("ver"))));
        // The whole first request, then the resume. Qt may send either a second time by itself when a connection
        // closes under it, so a request in between repeats one of the two.
        const QList<FakeRequest> requests = mediaRequestsOf(f);
        QVERIFY2(requests.size() >= 2 && requests.size() <= 4, qPrintable(QString::number(requests.size())));
        QCOMPARE(qs(requests.first().header("Range")), QString());
        QCOMPARE(qs(requests.last().header("Range")), QStringLiteral("bytes=300000-"));
        QCOMPARE(qs(requests.last().header("If-Range")), ifRange);
        for (qsizetype i = 1; i + 1 < requests.size(); ++i) {
            const QString range = qs(requests[i].header("Range"));
            QVERIFY2(range.isEmpty() || (range == QStringLiteral("bytes=300000-") &&
                                         qs(requests[i].header("If-Range")) == ifRange),
                     qPrintable(range));
        }
        QCOMPARE(f.stored("ver")->isDownloaded, 1);
    }

    // A download deleted while it ran leaves its part file; adding the episode again starts from byte 0, never on
    // bytes its new row did not write (they may be of another version, with no validator to tell).
    void aNewRowNeverAdoptsALeftOverPart_data() {
        QTest::addColumn<FakeFileOptions>("options");
        QTest::addColumn<bool>("changed");
        QTest::newRow("server without validators, file changed") << FakeFileOptions{} << true;
        QTest::newRow("server with an ETag, same file") << FakeFileOptions{.etag = "\"same\""} << false;
    }
    void aNewRowNeverAdoptsALeftOverPart() {
        QFETCH(FakeFileOptions, options);
        QFETCH(bool, changed);
        DownloadFixture f;
        const QByteArray first = DownloadFixture::randomBytes(512 * 1024, 61);
        const QByteArray second = changed ? DownloadFixture::randomBytes(512 * 1024, 62) : first;
        f.serve("re", first, options);
        f.pace("re");
        awaitTask(f.manager().addTask(f.row("re")));
        QVERIFY(QTest::qWaitFor(
            [&] {
                const std::optional<LocalAudioBean> t = f.task("re");
                return t && t->downloadedSize > 0;
            },
            10000));
        awaitTask(f.manager().deleteTask("re"));
        QVERIFY(!f.stored("re"));
        // The deleted task's bytes stay where they were written.
        QVERIFY(QFileInfo(partFileOf(f.fileOf("re"))).size() > 0);

        f.server().clearFaults();
        f.serve("re", second, options);
        f.server().clearLog();
        awaitTask(f.manager().addTask(f.row("re")));
        QVERIFY(f.waitAllDone());
        QVERIFY(DownloadFixture::readAll(f.fileOf("re")) == second);
        QCOMPARE(f.mediaRequests().size(), 1);
        QCOMPARE(f.mediaRequests()[0].second, QString());
        QVERIFY(!QFileInfo::exists(partFileOf(f.fileOf("re"))));
        QVERIFY(!QFileInfo::exists(validatorFileOf(f.fileOf("re"))));
    }

    // Asked for identity, a server (or a proxy) compresses the media anyway: the compressed bytes are not the
    // episode. The download fails saying why and keeps nothing as the file.
    void anEncodedAnswerIsNeverKeptAsTheEpisode() {
        DownloadFixture f;
        const QByteArray body = DownloadFixture::randomBytes(256 * 1024, 71);
        f.serve("gz", body, FakeFileOptions{.gzip = true});
        awaitTask(f.manager().addTask(f.row("gz")));
        QVERIFY(f.waitStatus("gz", DownloadStatus::failed));
        const std::optional<LocalAudioBean> row = f.stored("gz");
        QVERIFY(row);
        QCOMPARE(row->isDownloaded, 0);
        QVERIFY(!QFileInfo::exists(f.fileOf("gz")));
        QVERIFY(!QFileInfo::exists(partFileOf(f.fileOf("gz"))));
        QCOMPARE(f.env().logLinesStartingWith(QStringLiteral("下载异常: ")),
                 QStringList(QStringLiteral("下载异常: 下载失败，内容编码: gzip")));
    }

    // The database file is damaged between two runs: the next run moves it aside and starts a new one; the
    // downloaded file stays on disk, and adding its episode again finds it whole without fetching it again.
    void aDamagedDatabaseIsSetAsideAndDownloadsGoOn() {
        DownloadFixture f;
        const QByteArray body = DownloadFixture::randomBytes(256 * 1024, 81);
        f.serve("kept", body);
        awaitTask(f.manager().addTask(f.row("kept")));
        QVERIFY(f.waitAllDone());
        QCOMPARE(f.stored("kept")->isDownloaded, 1);
        DownloadManagerService::resetForTests();
        DatabaseHelper::instance().close();

        const QString path = DatabaseHelper::databasePath();
        QByteArray bytes = DownloadFixture::readAll(path);
        bytes.replace(0, 100, DownloadFixture::randomBytes(100, 82));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
        file.close();
        f.server().clearLog();

        QCOMPARE(awaitTask(f.manager().fetchTasks()).size(), 0);
        QVERIFY(f.manager().addedEpisodeIds.isEmpty());
        QCOMPARE(movedAsideFiles(path).size(), 1);
        QVERIFY(DownloadFixture::readAll(f.fileOf("kept")) == body);

        awaitTask(f.manager().addTask(f.row("kept")));
        QVERIFY(QTest::qWaitFor([&] { return f.stored("kept") && f.stored("kept")->isDownloaded == 1; }, 10000));
        QVERIFY(DownloadFixture::readAll(f.fileOf("kept")) == body);
        const auto requests = f.mediaRequests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].second, QStringLiteral("bytes=%1-").arg(body.size()));
        QCOMPARE(f.integrityCheck(), QStringLiteral("ok"));
    }

    // Killed in the middle of a body, with the file replaced by a new version before the next run: the fresh
    // process asks for the rest of the old version only, and ends with the new file whole.
    void aKilledDownloadResumesOnlyItsOwnVersion() {
        DownloadFixture f;
        awaitTask(
            UserData::instance().setStringValue(PrefKeys::apiBaseUrl, QString::fromStdString(f.server().baseUrl())));
        const QByteArray first = DownloadFixture::randomBytes(4 * 1024 * 1024, 91);
        const QByteArray second = DownloadFixture::randomBytes(4 * 1024 * 1024, 92);
        f.serve("kv", first, FakeFileOptions{.etag = "\"k1\""});
        f.pace("kv", 64 * 1024, 20);
        DatabaseHelper::instance().close();
        {
            Child child(f, QStringLiteral("add"), QStringLiteral("kv"));
            QVERIFY2(child.waitForLine([](const QString &line) {
                return line.startsWith(QLatin1String("progress ")) && line.mid(9).toLongLong() > 512 * 1024;
            }),
                     qPrintable(child.errors()));
            child.killHard();
        }
        const qint64 kept = QFileInfo(partFileOf(f.fileOf("kv"))).size();
        QVERIFY(kept > 0 && kept < first.size());

        f.server().clearFaults();
        f.serve("kv", second, FakeFileOptions{.etag = "\"k2\""});
        f.server().clearLog();
        {
            Child child(f, QStringLiteral("resume"), QStringLiteral("kv"));
            QVERIFY2(child.waitForLine([](const QString &line) { return line == QLatin1String("done"); }),
                     qPrintable(child.errors()));
            QVERIFY(child.finishedWith(0));
        }
        QVERIFY(DownloadFixture::readAll(f.fileOf("kv")) == second);
        const QList<FakeRequest> requests = mediaRequestsOf(f);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(qs(requests[0].header("Range")), QStringLiteral("bytes=%1-").arg(kept));
        QCOMPARE(qs(requests[0].header("If-Range")), QStringLiteral("\"k1\""));
        QCOMPARE(f.stored("kv")->isDownloaded, 1);
    }
};

QY_TEST_MAIN(TestDownloadRobustness)
#include "tst_download_robustness.moc"
