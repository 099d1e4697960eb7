#include "test_env.h"

#include "interfaces/standard_directories.h"
#include "service/app_file_paths.h"
#include "service/download_media_paths.h"
#include "service/download_storage_service.h"
#include "utils/file_system_exception.h"

#include "json/json.h"

#include <QCoroTimer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QtTest>

namespace {

using Json = qy::ordered_json;

// Creates the missing parent folders and truncates an existing file, so a second call for the same
// path replaces its content. A failed or short write ends the whole run, since every later check
// would be judging the wrong bytes. The file is closed on return, so the caller can check or
// delete it at once.
QString writeFileAt(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Gives 64 lower-case hex digits, the form used both in the journals written here and in the
// expected names of long episode ids.
QString sha256(const QByteArray &bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The episode id is fixed because the finish cases depend only on the path and the state. Passing
// 0 for isDownloaded makes an unfinished row, which can protect a part file as well.
LocalAudioBean rowWith(std::optional<QString> filePath, qint64 isDownloaded = 1) {
    LocalAudioBean row;
    row.episodeId = QStringLiteral("ep");
    row.filePath = std::move(filePath);
    row.isDownloaded = isDownloaded;
    return row;
}

// The service as a fresh process has it, with a channel handler a case may install.
struct DownloadStorageServiceFixture {
    // Declared first so that the environment is built before the service is fetched and reset. The
    // destructor's body runs before members are destroyed, so the closing reset still happens
    // inside the environment.
    TestEnv env;
    DownloadStorageService &storage = DownloadStorageService::instance();
    // The instance outlives each case, so it is reset on both sides: a handler or a remembered
    // answer would otherwise carry over into the next case.
    DownloadStorageServiceFixture() { storage.resetForTests(); }
    ~DownloadStorageServiceFixture() { storage.resetForTests(); }
    QString documents() const { return AppFilePaths::applicationDocuments(); }
};

// 30 bytes repeated 40 times make 1200, well above the wrong lengths 3 and 10 that some rows use.
const QByteArray kMedia = QByteArray("ID3 media bytes of one episode").repeated(40);

} // namespace

// Qt Test runs the private slots as cases and takes a slot ending in _data as the table of its
// namesake. The static helpers stand above the slots section so that they are not run as cases.
class TestDownloadStorageService : public QObject {
    Q_OBJECT

    // A transfer journal for source, as an earlier run would have left it.
    static QString writeJournal(const QString &source, Json map) {
        // The service itself derives the journal's path from the source, so the file lies where
        // finish looks for it. The source is used exactly as given: an old path yields the journal
        // of the old path.
        const QString path = DownloadStorageService::_journalPathOf(source);
        writeFileAt(path, QByteArray::fromStdString(map.dump()));
        return path;
    }
    // The smallest journal that still identifies the source by length and hash: no published copy,
    // no modification time and no legacy files. Cases overwrite "location" or "legacyFiles" to add
    // those.
    static Json journalFor(const QString &source, const QByteArray &bytes) {
        return Json{{"source", source.toStdString()}, {"location", nullptr},
                    {"size", bytes.size()},           {"sourceHash", sha256(bytes).toStdString()},
                    {"sourceModified", nullptr},      {"legacyFiles", nullptr},
                    {"targetRetired", false}};
    }

private slots:
    // Only the scheme decides, in either case of letters; what follows it plays no part in these
    // rows.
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

    // Asks the same questions before and after the write, each time as a plain path and as a file
    // URI. The space in the name has to survive the way through the URI.
    void answersWhetherAFileIsThere() {
        DownloadStorageServiceFixture f;
        const QString path = QDir(f.env.home()).filePath(QStringLiteral("ep 1.mp3"));
        QVERIFY(!awaitTask(f.storage.exists(path)));
        QVERIFY(!awaitTask(f.storage.exists(QUrl::fromLocalFile(path).toString())));
        writeFileAt(path, "RIFF");
        QVERIFY(awaitTask(f.storage.exists(path)));
        QVERIFY(awaitTask(f.storage.exists(QUrl::fromLocalFile(path).toString())));
        // A folder is no stored file.
        QVERIFY(!awaitTask(f.storage.exists(f.env.home())));
        // A null location is answered with false, not with an exception.
        QVERIFY(!awaitTask(f.storage.exists(QString())));
        // Paths never enter the cache of content answers.
        QCOMPARE(f.storage.cachedExistence(path), std::nullopt);
        QCOMPARE(awaitTask(f.storage.byteLength(path)), 4);
        // Unlike exists, which answers false, asking for the length of a missing file throws, so a
        // caller cannot mistake it for an empty file.
        QVERIFY_THROWS_EXCEPTION(FileSystemException, awaitTask(f.storage.byteLength(path + QStringLiteral("x"))));
    }

    // No handler is installed after the fixture's reset, so each question that needs the platform
    // must fail loudly and not pass as "missing".
    void aContentLocationFailsAsAChannelWithoutHandler() {
        DownloadStorageServiceFixture f;
        const QString location = QStringLiteral("content://downloads/never-asked");
        // A try block is used here because the message is compared too: it has to name the method
        // "stat" and the channel. QFAIL returns from the case and throws nothing, so the catch
        // cannot swallow it.
        try {
            awaitTask(f.storage.exists(location));
            QFAIL("a content location was answered without a platform handler");
        } catch (const MissingPluginError &e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                     QStringLiteral("No implementation found for method stat on channel download_storage"));
        }
        QVERIFY_THROWS_EXCEPTION(MissingPluginError, awaitTask(f.storage.resolve(location)));
        QVERIFY_THROWS_EXCEPTION(MissingPluginError, awaitTask(f.storage.deleteLocation(location)));
        // A failed question leaves nothing behind: never asked counts as existing for the player.
        QCOMPARE(f.storage.cachedExistence(location), std::nullopt);
    }

    // The handler picks its answer by the last segment of the location: /7 is complete, /8 has no
    // size, /9 is missing and /denied is refused.
    void contentLocationsGoThroughThePlatformHandler() {
        DownloadStorageServiceFixture f;
        QStringList calls;
        // The arguments are taken by value, so they live in the coroutine's own frame. The call
        // list is only referenced and has to outlive every request made in this case.
        f.storage.setChannelHandler([&calls](QString method, QVariantMap arguments) -> QCoro::Task<QVariant> {
            const QString location = arguments.value(QStringLiteral("location")).toString();
            // Logged before any branch, so a refused request is recorded as well.
            calls << method + QLatin1Char(' ') + location;
            if (location.endsWith(QLatin1String("/denied")))
                throw PlatformException(QStringLiteral("NEED_PERMISSION"), QStringLiteral("no access"));
            // Tested before the endings below, so deleting the location ending in /8 yields true
            // and not the map of a stat.
            if (method == QLatin1String("delete"))
                co_return QVariant(true);
            // Answers with another spelling of the location than the one asked for, and with the
            // size as a floating-point number. The checks below expect the new spelling and the
            // integer 4096.
            if (location.endsWith(QLatin1String("/7")))
                co_return QVariantMap{{"exists", true}, {"size", 4096.0}, {"location", "content://media/external/7"}};
            if (location.endsWith(QLatin1String("/8")))
                co_return QVariantMap{{"exists", true}};
            co_return QVariantMap{{"exists", "yes"}}; // anything but true counts as missing
        });
        const QString seven = QStringLiteral("content://media/external_primary/7");
        // Asked under external_primary, the item comes back as external, and its existence is
        // remembered under the returned name. A lookup by that name therefore finds true without
        // having been asked before.
        QCOMPARE(awaitTask(f.storage.resolve(seven)), std::optional<QString>("content://media/external/7"));
        QCOMPARE(f.storage.cachedExistence(QStringLiteral("content://media/external/7")), std::optional<bool>(true));
        QCOMPARE(awaitTask(f.storage.byteLength(seven)), 4096);
        // A file that exists but whose size the platform does not tell has length -1, which keeps
        // it apart from an empty file.
        QCOMPARE(awaitTask(f.storage.byteLength(QStringLiteral("content://media/external/8"))), -1);

        const QString missing = QStringLiteral("content://media/external/9");
        QCOMPARE(awaitTask(f.storage.resolve(missing)), std::nullopt);
        // A known absence is false, while a location that was never asked about gives nullopt. The
        // two must stay distinct.
        QCOMPARE(f.storage.cachedExistence(missing), std::optional<bool>(false));
        QVERIFY(!awaitTask(f.storage.exists(missing)));

        // The player hears of a refusal; it is not taken for a missing file.
        const QString denied = QStringLiteral("content://media/external/denied");
        // Caught by hand so that the error code can be compared: it has to arrive unchanged for
        // the player to react to it.
        try {
            awaitTask(f.storage.resolveForPlayback(denied));
            QFAIL("a refusal of the platform was swallowed");
        } catch (const PlatformException &e) {
            QCOMPARE(e.code(), QStringLiteral("NEED_PERMISSION"));
        }

        // After a delete the player takes the location as missing.
        const QString eight = QStringLiteral("content://media/external/8");
        // Confirmed as present first, so the false read afterwards can only come from the delete.
        QVERIFY(awaitTask(f.storage.exists(eight)));
        awaitTask(f.storage.deleteLocation(eight));
        QCOMPARE(f.storage.cachedExistence(eight), std::optional<bool>(false));
        // The delete is still the last request, which shows that the lookup above was answered
        // from memory without another stat.
        QCOMPARE(calls.last(), QStringLiteral("delete ") + eight);
    }

    // The name is the percent-encoded id as long as that has at most 120 characters; beyond this
    // it is "%h" and the SHA-256 of the id. In an encoded id two hex digits follow each percent
    // sign, so neither the lone "%" of an empty id nor "%h" can clash with a real one.
    void stagesMediaUnderTheEncodedEpisodeId_data() {
        QTest::addColumn<QString>("episodeId");
        QTest::addColumn<QString>("videoUrl");
        QTest::addColumn<QString>("file");
        const QString a120(120, QLatin1Char('a'));
        const QString a121(121, QLatin1Char('a'));
        const QString slashes40 = QString(40, QLatin1Char('/')); // 120 characters once encoded
        QTest::newRow("space and slash") << "a b/c"
                                         << ""
                                         << "/audio/a%20b%2Fc.mp3";
        QTest::newRow("empty id, audio") << ""
                                         << ""
                                         << "/audio/%.mp3";
        QTest::newRow("empty id, video") << ""
                                         << "https://v.example/x.m3u8"
                                         << "/video/%.mp4";
        // These marks stay unescaped, so the name equals the id. Changing the set would give
        // another path for the same episode.
        QTest::newRow("marks kept as they are") << "A-z_0.!~*'()"
                                                << ""
                                                << "/audio/A-z_0.!~*'().mp3";
        // The percent sign is itself escaped, to %25, and the Chinese character becomes its three
        // UTF-8 bytes.
        QTest::newRow("percent and Chinese") << "50%节"
                                             << ""
                                             << "/audio/50%25%E8%8A%82.mp3";
        QTest::newRow("120 characters") << a120 << ""
                                        << "/audio/" + a120 + ".mp3";
        // 40 slashes at three characters each make exactly 120, the last length that is kept
        // readable.
        QTest::newRow("120 characters once encoded") << slashes40 << ""
                                                     << "/audio/" + QString("%2F").repeated(40) + ".mp3";
        QTest::newRow("121 characters") << a121 << ""
                                        << "/audio/%h" + sha256(a121.toUtf8()) + ".mp3";
        // The id has only 41 characters but 121 once encoded, so the encoded length decides. The
        // hash is taken over the UTF-8 bytes of the plain id, not over the encoded text. Any
        // non-empty video address, here "v", selects the video folder and mp4.
        QTest::newRow("121 characters once encoded, video")
            << slashes40 + "a"
            << "v"
            << "/video/%h" + sha256((slashes40 + "a").toUtf8()) + ".mp4";
    }
    // The root is passed in and only a string is built, so the case needs neither the fixture nor
    // a file.
    void stagesMediaUnderTheEncodedEpisodeId() {
        QFETCH(QString, episodeId);
        QFETCH(QString, videoUrl);
        QFETCH(QString, file);
        LocalAudioBean row;
        row.episodeId = episodeId;
        // An empty column leaves the field unset, so the row has no video address at all and not
        // an empty one.
        if (!videoUrl.isEmpty())
            row.videoUrl = videoUrl;
        QCOMPARE(mediaStagePath(QStringLiteral("/docs"), row), QStringLiteral("/docs") + file);
    }

    // A video address that is not blank settles the matter, even against an mp3 path. Otherwise
    // the path decides: an mp4 ending counts in either case of letters, and an mp3 under /x/video
    // counts while the row with /x/Video does not. Content URIs and web addresses are not judged
    // by their ending.
    void tellsAVideoDownload_data() {
        QTest::addColumn<QString>("videoUrl"); // "-": none
        QTest::addColumn<QString>("filePath"); // "-": none
        QTest::addColumn<QString>("location"); // "-": none
        QTest::addColumn<bool>("video");
        QTest::newRow("video address") << "https://v.example/a.m3u8"
                                       << "/x/audio/a.mp3"
                                       << "-" << true;
        QTest::newRow("blank video address, MP4 in capitals") << "  "
                                                              << "/x/Video/a.MP4"
                                                              << "-" << true;
        QTest::newRow("blank video address, mp3 in Video") << " "
                                                           << "/x/Video/a.mp3"
                                                           << "-" << false;
        QTest::newRow("mp3 in video") << "-"
                                      << "/x/video/a.mp3"
                                      << "-" << true;
        QTest::newRow("content URI ending in mp4") << "-"
                                                   << "content://media/external/a.mp4"
                                                   << "-" << false;
        QTest::newRow("file URI ending in mp4") << "-"
                                                << "file:///x/audio/a.mp4"
                                                << "-" << true;
        QTest::newRow("web address in video") << "-"
                                              << "https://cdn.example/video/a.mp4"
                                              << "-" << false;
        // The row's own path alone would give true, as in the row "mp3 in video", so false shows
        // that the given location replaces it.
        QTest::newRow("location wins over the row's path") << "-"
                                                           << "/x/video/a.mp3"
                                                           << "/x/audio/a.mp3" << false;
        QTest::newRow("nothing") << "-"
                                 << "-"
                                 << "-" << false;
    }
    void tellsAVideoDownload() {
        QFETCH(QString, videoUrl);
        QFETCH(QString, filePath);
        QFETCH(QString, location);
        QFETCH(bool, video);
        LocalAudioBean row;
        // "-" leaves the field unset, whereas the blank rows really do set a string of spaces; the
        // two are different inputs.
        if (videoUrl != QLatin1String("-"))
            row.videoUrl = videoUrl;
        if (filePath != QLatin1String("-"))
            row.filePath = filePath;
        // Without a given location the row's filePath is what gets judged.
        const std::optional<QString> given = location == QLatin1String("-") ? std::nullopt : std::optional(location);
        QCOMPARE(downloadedVideo(row, given), video);
    }

    // The part of a path from a known folder on is kept and hung under the current root:
    // /old/container/Documents/audio/1.mp3 keeps audio/1.mp3. Whatever has no such folder, is a
    // web address or would leave the folder comes back unchanged.
    void mapsOldPathsOntoTheCurrentFolders_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("rebased"); // "@docs" and "@private" stand for the current folders
        QTest::newRow("audio of an old container") << "/old/container/Documents/audio/1.mp3"
                                                   << "@docs/audio/1.mp3";
        // The file URI is decoded on the way, so v%201.mp4 becomes "v 1.mp4".
        QTest::newRow("file URI of an old video") << "file:///old/Documents/video/v%201.mp4"
                                                  << "@docs/video/v 1.mp4";
        QTest::newRow("old download folder") << "/sdcard/下载/a.mp3"
                                             << "@docs/下载/a.mp3";
        QTest::newRow("private documents") << "/old/Library/kwim-private/documents/x"
                                           << "@private/documents/x";
        // Cutting at the first marker would give b/kwim-private/c.mp3 under the private root
        // instead of c.mp3.
        QTest::newRow("last private marker counts") << "/a/kwim-private/b/kwim-private/c.mp3"
                                                    << "@private/c.mp3";
        QTest::newRow("outside every known folder") << "/tmp/other.mp3"
                                                    << "/tmp/other.mp3";
        QTest::newRow("web address") << "https://cdn.example/audio/1.mp3"
                                     << "https://cdn.example/audio/1.mp3";
        // Rebasing this would let the ".." segments lead out of the documents folder, so it must
        // not be mapped.
        QTest::newRow("climbing out of the folder") << "/x/audio/../../../etc/passwd"
                                                    << "/x/audio/../../../etc/passwd";
        QTest::newRow("the folder itself") << "/x/audio"
                                           << "@docs/audio";
    }
    void mapsOldPathsOntoTheCurrentFolders() {
        QFETCH(QString, location);
        QFETCH(QString, rebased);
        DownloadStorageServiceFixture f;
        // Only the expected side has placeholders. No file is created in this case, so the mapping
        // has to work on the text alone, whether or not the target exists.
        rebased.replace(QStringLiteral("@docs"), f.documents());
        rebased.replace(QStringLiteral("@private"), AppFilePaths::privateRoot());
        QCOMPARE(DownloadStorageService::_rebase(location), rebased);
    }

    void theDocumentsFolderIsTheApplicationsOwn() {
        DownloadStorageServiceFixture f;
        const QString documents = PluginRegistry::global().get<IStandardDirectories>().documentsPath();
        QCOMPARE(f.documents(), documents + QStringLiteral("/青屿听坊"));
        // The case creates nothing itself, so the folder has to be there already once its path has
        // been handed out.
        QVERIFY(QFileInfo(f.documents()).isDir());
        QCOMPARE(AppFilePaths::transferJournals(), AppFilePaths::privateRoot() + QStringLiteral("/download-transfers"));
    }

    // Three spellings of one file (its path, a file URI and a path of an old container) all
    // resolve to the same current path.
    void resolvesWhereAFileIsNow() {
        DownloadStorageServiceFixture f;
        const QString current = writeFileAt(f.documents() + QStringLiteral("/audio/1.mp3"), kMedia);
        QCOMPARE(awaitTask(f.storage.resolve(current)), std::optional(current));
        QCOMPARE(awaitTask(f.storage.resolve(QUrl::fromLocalFile(current).toString())), std::optional(current));
        QCOMPARE(awaitTask(f.storage.resolve(QStringLiteral("/old/container/Documents/audio/1.mp3"))),
                 std::optional(current));
        // Maps just like 1.mp3 above, but no such file lies there, so a mapped path alone is not
        // enough.
        QCOMPARE(awaitTask(f.storage.resolve(QStringLiteral("/old/container/Documents/audio/2.mp3"))), std::nullopt);
        // Although audio/1.mp3 exists in the documents, a web address must not be mapped onto it.
        QCOMPARE(awaitTask(f.storage.resolve(QStringLiteral("https://cdn.example/audio/1.mp3"))), std::nullopt);
        QCOMPARE(awaitTask(f.storage.resolveForPlayback(QStringLiteral("/old/Documents/audio/1.mp3"))),
                 std::optional(current));
    }

    // No handler is installed, so the identity of a content location has to come from its text
    // alone. The two names of the primary volume count as one item, while a location of another
    // provider stays as it is.
    void identityNamesTheStoredItem() {
        DownloadStorageServiceFixture f;
        QCOMPARE(awaitTask(f.storage.identity(QStringLiteral("content://media/external_primary/audio/media/7"))),
                 awaitTask(f.storage.identity(QStringLiteral("content://media/external/audio/media/7"))));
        QCOMPARE(awaitTask(f.storage.identity(QStringLiteral("content://downloads/public/7"))),
                 QStringLiteral("content://downloads/public/7"));
        QCOMPARE(awaitTask(f.storage.identity(QStringLiteral("https://cdn.example/a.mp3"))),
                 QStringLiteral("https://cdn.example/a.mp3"));

        const QString file = writeFileAt(f.documents() + QStringLiteral("/audio/1.mp3"), kMedia);
        const QString link = QDir(f.env.home()).filePath(QStringLiteral("link.mp3"));
        QVERIFY(QFile::link(file, link));
        // The other spellings are compared with this key and not with a literal path, because the
        // test folder may itself be reached through a link.
        const QString key = awaitTask(f.storage.identity(file));
        QCOMPARE(awaitTask(f.storage.identity(link)), key);
        QCOMPARE(awaitTask(f.storage.identity(QUrl::fromLocalFile(file).toString())), key);
        QCOMPARE(awaitTask(f.storage.identity(f.documents() + QStringLiteral("/audio/../audio/1.mp3"))), key);
        // A path of an older layout names the file where it is now.
        QCOMPARE(awaitTask(f.storage.identity(QStringLiteral("/old/Documents/audio/1.mp3"))), key);
        // Nothing anywhere: the cleaned path.
        QCOMPARE(awaitTask(f.storage.identity(QStringLiteral("/nowhere/./x/../a.mp3"))),
                 QStringLiteral("/nowhere/a.mp3"));
    }

    // A file is removed only if it lies under one of the two roots, has a media ending, optionally
    // followed by .part, and matches the recorded length and, when there is one, the recorded
    // hash. Each refused row breaks just one of these conditions.
    void removesOnlyItsOwnMediaOfTheRecordedBytes_data() {
        QTest::addColumn<QString>("where"); // "@docs", "@private" or "@home" (outside both)
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("size");     // -1: the file's own
        QTest::addColumn<QString>("hash"); // "=": the file's own; "": none
        QTest::addColumn<bool>("removed");
        QTest::newRow("audio in the documents") << "@docs/audio"
                                                << "1.mp3" << -1 << "=" << true;
        QTest::newRow("part file of a video") << "@docs/video"
                                              << "1.mp4.part" << -1 << "=" << true;
        // With neither a hash nor a modification time recorded, the matching length is enough.
        QTest::newRow("in the private root") << "@private/documents"
                                             << "1.mp3" << -1 << "" << true;
        QTest::newRow("outside both roots") << "@home/elsewhere"
                                            << "1.mp3" << -1 << "=" << false;
        QTest::newRow("m4a") << "@docs/audio"
                             << "1.m4a" << -1 << "=" << false;
        // The hash is right and only the length is wrong, 3 against 1200 bytes, so the length must
        // refuse on its own.
        QTest::newRow("other length") << "@docs/audio"
                                      << "1.mp3" << 3 << "=" << false;
        QTest::newRow("other bytes") << "@docs/audio"
                                     << "1.mp3" << -1 << QString(64, QLatin1Char('0')) << false;
    }
    void removesOnlyItsOwnMediaOfTheRecordedBytes() {
        QFETCH(QString, where);
        QFETCH(QString, name);
        QFETCH(int, size);
        QFETCH(QString, hash);
        QFETCH(bool, removed);
        DownloadStorageServiceFixture f;
        where.replace(QStringLiteral("@docs"), f.documents());
        where.replace(QStringLiteral("@private"), AppFilePaths::privateRoot());
        where.replace(QStringLiteral("@home"), f.env.home());
        const QString path = writeFileAt(where + QLatin1Char('/') + name, kMedia);
        const std::optional<QString> recorded =
            hash.isEmpty() ? std::nullopt : std::optional(hash == QLatin1String("=") ? sha256(kMedia) : hash);
        // The answer and the disk are both checked: a refusal has to leave the file in place, and
        // a success has to have really deleted it.
        QCOMPARE(awaitTask(f.storage._removeOriginal(path, recorded, size < 0 ? kMedia.size() : size, std::nullopt)),
                 removed);
        QCOMPARE(QFileInfo::exists(path), !removed);
        // A file that is gone already counts as removed.
        QFile::remove(path);
        // True even in the rows refused above, so absence outranks the checks of place, ending and
        // hash. This lets an interrupted removal be repeated.
        QVERIFY(awaitTask(f.storage._removeOriginal(path, recorded, kMedia.size(), std::nullopt)));
    }

    // Recorded times are in microseconds, while Qt gives milliseconds, hence the factor of 1000.
    void removalChecksTheModificationTimeWithoutAHash() {
        DownloadStorageServiceFixture f;
        const QString path = writeFileAt(f.documents() + QStringLiteral("/audio/m.mp3"), kMedia);
        const QFileInfo info(path);
        const qint64 micros = info.lastModified().toMSecsSinceEpoch() * 1000;
        // One second off is refused although the length matches, so a file rewritten at the same
        // size is kept.
        QVERIFY(!awaitTask(f.storage._removeOriginal(path, std::nullopt, kMedia.size(), micros - 1000000)));
        QVERIFY(QFileInfo::exists(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The fixed time ends in 123 milliseconds, so the comparison with 1700000000123000 below
        // fails if the time is cut to whole seconds. Setting a file's time needs the file to be
        // open, hence the reopening.
        QVERIFY(file.setFileTime(QDateTime::fromMSecsSinceEpoch(1700000000123), QFileDevice::FileModificationTime));
        file.close();
        QVERIFY(awaitTask(f.storage._removeOriginal(path, std::nullopt, kMedia.size(), qint64(1700000000123000))));
        QVERIFY(!QFileInfo::exists(path));
    }

    // Nothing plays and no row refers to the source, so the absence of a journal is the only thing
    // that keeps it. The call must not leave a journal behind either.
    void finishWithoutAJournalDoesNothing() {
        DownloadStorageServiceFixture f;
        const QString source = writeFileAt(f.documents() + QStringLiteral("/audio/1.mp3"), kMedia);
        awaitTask(f.storage.finish(source, {}, {}));
        QVERIFY(QFileInfo::exists(source));
        QVERIFY(QDir(AppFilePaths::transferJournals()).isEmpty());
    }

    // Each row refers to the source in one way only, so each way has to protect it alone:
    // directly, through a link, through the final name of an unfinished download, or through a
    // path that must first be mapped to the current folder.
    void finishKeepsWhatIsStillReferred_data() {
        QTest::addColumn<QString>("rowPath"); // "@source" stands for the source's path
        QTest::addColumn<qint64>("rowState");
        QTest::addColumn<QString>("playing");
        QTest::newRow("a row's file") << "@source" << qint64(1) << "";
        QTest::newRow("a row's file through a link") << "@link" << qint64(1) << "";
        QTest::newRow("an unfinished row's part file") << "@stem" << qint64(0) << "";
        QTest::newRow("a playing item") << "/elsewhere/x.mp3" << qint64(1) << "@source";
        QTest::newRow("a playing item under an old path")
            << "/elsewhere/x.mp3" << qint64(1) << "/old/Documents/audio/1.mp3.part";
    }
    // The source is the part file 1.mp3.part, and the stem is the name it would have once
    // finished.
    void finishKeepsWhatIsStillReferred() {
        QFETCH(QString, rowPath);
        QFETCH(qint64, rowState);
        QFETCH(QString, playing);
        DownloadStorageServiceFixture f;
        const QString stem = f.documents() + QStringLiteral("/audio/1.mp3");
        const QString source = writeFileAt(stem + QStringLiteral(".part"), kMedia);
        const QString link = QDir(f.env.home()).filePath(QStringLiteral("link.part"));
        QVERIFY(QFile::link(source, link));
        // The text is taken by value and edited in place. The deduced return type is a plain
        // QString, so the caller gets a copy and not a reference to the dead parameter.
        auto fill = [&](QString text) {
            return text.replace(QStringLiteral("@source"), source)
                .replace(QStringLiteral("@link"), link)
                .replace(QStringLiteral("@stem"), stem);
        };
        // The journal matches the file in length and hash, so without the reference nothing would
        // stop the removal.
        const QString journal = writeJournal(source, journalFor(source, kMedia));
        // No playing item has to mean an empty list, not a list holding one empty id.
        const QStringList playingIds = playing.isEmpty() ? QStringList() : QStringList{fill(playing)};
        awaitTask(f.storage.finish(source, playingIds, {rowWith(fill(rowPath), rowState)}));
        QVERIFY(QFileInfo::exists(source));
        QVERIFY(QFileInfo::exists(journal));
    }

    // The row and the playing item point elsewhere, so the source, its legacy copy and then the
    // journal may all go.
    void finishRemovesUnreferredCopiesAndTheJournal() {
        DownloadStorageServiceFixture f;
        const QString source = writeFileAt(f.documents() + QStringLiteral("/audio/old.mp3"), kMedia);
        const QByteArray legacyBytes = "an even older copy";
        const QString legacy =
            writeFileAt(AppFilePaths::privateDocuments() + QStringLiteral("/legacy.mp3"), legacyBytes);
        // Has the same bytes as the legacy copy but lies outside both roots, so in the second half
        // its place alone can save it.
        const QString outsider = writeFileAt(f.env.home() + QStringLiteral("/mine.mp3"), legacyBytes);
        Json map = journalFor(source, kMedia);
        // Each legacy entry carries its own length and hash, because an older copy need not have
        // the bytes of the source.
        map["legacyFiles"] = Json::array({Json{{"path", legacy.toStdString()},
                                               {"size", legacyBytes.size()},
                                               {"hash", sha256(legacyBytes).toStdString()}}});
        const QString journal = writeJournal(source, map);
        const QStringList playing{QStringLiteral("https://cdn.example/a.mp3")};
        awaitTask(f.storage.finish(source, playing, {rowWith(f.documents() + QStringLiteral("/audio/new.mp3"))}));
        QVERIFY(!QFileInfo::exists(source));
        QVERIFY(!QFileInfo::exists(legacy));
        QVERIFY(!QFileInfo::exists(journal));

        // A user's file recorded as legacy stays, and so does the journal, for a later try.
        const QString again = writeFileAt(f.documents() + QStringLiteral("/audio/old.mp3"), kMedia);
        map["legacyFiles"] = Json::array({Json{{"path", outsider.toStdString()},
                                               {"size", legacyBytes.size()},
                                               {"hash", sha256(legacyBytes).toStdString()}}});
        // The path is the same as in the first half, so the journal lands under the same name
        // again and the variable from above can be used for the final check.
        writeJournal(again, map);
        awaitTask(f.storage.finish(again, {}, {}));
        // The refused legacy file does not hold back the source; only the journal stays.
        QVERIFY(!QFileInfo::exists(again));
        QVERIFY(QFileInfo::exists(outsider));
        QVERIFY(QFileInfo::exists(journal));
    }

    void finishWeighsThePublishedCopy_data() {
        QTest::addColumn<bool>("publishedInUse");
        QTest::addColumn<int>("publishedLength");
        QTest::addColumn<bool>("sourceRemoved");
        QTest::addColumn<bool>("publishedKept");
        // In use and whole: the source may go, the copy stays.
        QTest::newRow("in use and whole") << true << -1 << true << true;
        // In use but not whole yet: nothing is removed.
        QTest::newRow("in use, shorter") << true << 10 << false << true;
        // Not in use: the copy of the same bytes is retired, then the source goes.
        QTest::newRow("not in use") << false << -1 << true << false;
    }
    // The published copy is a second file that the journal names under "location". It counts as in
    // use here by being in the playing list.
    void finishWeighsThePublishedCopy() {
        QFETCH(bool, publishedInUse);
        QFETCH(int, publishedLength);
        QFETCH(bool, sourceRemoved);
        QFETCH(bool, publishedKept);
        DownloadStorageServiceFixture f;
        const QString source = writeFileAt(f.documents() + QStringLiteral("/audio/s.mp3"), kMedia);
        // The shorter copy holds the first 10 of 1200 bytes, so the source is still the only whole
        // one and must stay.
        const QString published = writeFileAt(f.documents() + QStringLiteral("/audio/p.mp3"),
                                              publishedLength < 0 ? kMedia : kMedia.left(publishedLength));
        Json map = journalFor(source, kMedia);
        map["location"] = published.toStdString();
        const QString journal = writeJournal(source, map);
        awaitTask(f.storage.finish(source, publishedInUse ? QStringList{published} : QStringList(), {}));
        QCOMPARE(QFileInfo::exists(source), !sourceRemoved);
        QCOMPARE(QFileInfo::exists(published), publishedKept);
        // The journal goes exactly when the source goes; while the source remains, the journal is
        // needed for a later try.
        QCOMPARE(QFileInfo::exists(journal), !sourceRemoved);
    }

    // The source is recorded under an old path but lies at its current one, so finish has to move
    // the journal to the current name first. If a journal is already there, it must throw before
    // anything is overwritten or deleted.
    void aJournalThatWouldMoveOntoAnotherKeepsEverything() {
        DownloadStorageServiceFixture f;
        const QString current = writeFileAt(f.documents() + QStringLiteral("/audio/1.mp3"), kMedia);
        const QString oldPath = QStringLiteral("/old/container/Documents/audio/1.mp3");
        // One journal under the old name of the source, and one already under its current name.
        writeJournal(oldPath, journalFor(oldPath, kMedia));
        const QString existing = writeJournal(current, journalFor(current, kMedia));
        try {
            awaitTask(f.storage.finish(oldPath, {}, {}));
            QFAIL("the conflict went unnoticed");
        } catch (const FileSystemException &e) {
            QCOMPARE(e.message(), QStringLiteral("下载恢复记录发生冲突，保留所有文件"));
        }
        QVERIFY(QFileInfo::exists(current));
        QVERIFY(QFileInfo::exists(existing));

        // Without the other journal it moves to the new name and the source goes.
        QVERIFY(QFile::remove(existing));
        // The same call is repeated without writing the journal again. It can only remove the
        // source if the failed attempt left the old journal in place, since finish does nothing
        // without one.
        awaitTask(f.storage.finish(oldPath, {}, {}));
        QVERIFY(!QFileInfo::exists(current));
        // An empty folder shows that the journal is left under neither the old nor the new name.
        QVERIFY(QDir(AppFilePaths::transferJournals()).isEmpty());
    }

    // Work passed to runExclusive is queued: a later task waits for the earlier one to end, and a
    // failure reaches only its own caller.
    void exclusiveTasksRunOneAfterAnother() {
        DownloadStorageServiceFixture f;
        QStringList order;
        // Both lambdas are coroutines that reach the list through their captures, so they are kept
        // in named variables that outlive the tasks.
        auto slow = [&order]() -> QCoro::Task<int> {
            order << QStringLiteral("slow start");
            // The pause hands control back to the event loop. Without the queue, "fast" would be
            // logged between the start and the end of the slow task.
            co_await QCoro::sleepFor(std::chrono::milliseconds(50));
            order << QStringLiteral("slow end");
            throw std::runtime_error("slow failed");
        };
        auto fast = [&order]() -> QCoro::Task<int> {
            order << QStringLiteral("fast");
            co_return 7;
        };
        // All three are requested before any is awaited, so they really compete for the queue.
        QCoro::Task<int> first = f.storage.runExclusive(slow);
        QCoro::Task<int> second = f.storage.runExclusive(fast);
        QCoro::Task<> reconciled = f.storage.reconcile();
        // The failure has to come out here and nowhere else; the next two lines show that the
        // queue goes on after it.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, awaitTask(std::move(first)));
        QCOMPARE(awaitTask(std::move(second)), 7);
        awaitTask(std::move(reconciled));
        QCOMPARE(order, QStringList({"slow start", "slow end", "fast"}));
        // The location comes back unchanged, although this case never creates a file there.
        QCOMPARE(awaitTask(f.storage.publish(QStringLiteral("/d/audio/1.mp3"))), QStringLiteral("/d/audio/1.mp3"));
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so its generated meta-object code has to be
// included at the end, where the class is complete.
QY_TEST_MAIN(TestDownloadStorageService)
#include "tst_download_storage_service.moc"
