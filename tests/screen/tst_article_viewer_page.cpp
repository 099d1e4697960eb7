/*
 * Runs ArticleViewerPage with a real web engine against a local fake HTTP server, checking which
 * address it picks, when it loads it and what the title, progress bar, toasts and log show. Cases
 * that build a page first create an ArticleViewerPageFixture, which starts the server and
 * registers the web view plugin the page needs for its controller. Results are then read through
 * the page's accessors, the server's request counts and the toasts and log lines held by the test
 * environment. Loading is asynchronous, so those cases wait for a signal or poll before checking
 * the outcome.
 */
#include "fake_backend.h"
#include "fake_plugins.h"
#include "recording_share_plugins.h"
#include "test_env.h"

#include "db/user_data.h"
#include "interfaces/web_view.h"
#include "plugins/web_view/web_view_plugin.h"
#include "screen/episode/article_viewer_page.h"
#include "service/cdn_baseurl_resolver.h"

#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {
// The link is a block filling the whole viewport, so a click at the centre of the view hits it
// whatever the window size or font.
const char *const kArticle = R"(<!doctype html><html><head><meta charset="utf-8"><title>慢下来</title></head>
<body style="margin:0"><a id="mail" href="mailto:reader@example.com"
style="display:block;width:100vw;height:100vh;background:#eef">写信给作者</a></body></html>)";

// Looks for the engine library in the process's own memory map, so it notices a load from any
// cause and serves as a check independent of the plugin's engineLoaded(). This relies on Linux's
// /proc.
bool webEngineMapped() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        qFatal("cannot read the process map");
    return maps.readAll().contains("libQt6WebEngineCore");
}

// Receives what the desktop would open for a scheme.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // Must stay a slot: QDesktopServices finds it by the name "handle" through the meta-object
    // system.
    void handle(const QUrl &url) { urls << url; }
};

// Shared setup for the page cases. Build it before the page and let it outlive the page, which
// loads from this server and uses the plugin registered here.
struct ArticleViewerPageFixture {
    TestEnv env;
    FakeBackend server;
    WebViewPlugin *webView = nullptr;

    ArticleViewerPageFixture() {
        if (!server.start())
            qFatal("fake backend did not start");
        // The charset is stated because the body holds UTF-8 Chinese text. Cases count requests to
        // this exact path.
        server.route("GET", "/html/article.html", [](const FakeRequest &) {
            return FakeResponse{200, kArticle, "text/html; charset=utf-8", {}};
        });
        awaitTask(UserData::getInstance());
        // The resolver is reset for every fixture so that state from an earlier case cannot carry
        // over into this one.
        CdnBaseUrlResolver::resetForTests();
        auto plugin = std::make_unique<WebViewPlugin>();
        // Keep the raw pointer before the move: registerPlugin takes the unique_ptr, and webView
        // stays only as a non-owning view for asking about the engine.
        webView = plugin.get();
        env.registry().registerPlugin(QStringLiteral("WebViewPlugin"), std::move(plugin));
    }
    QString url(const std::string &path) const { return QString::fromStdString(server.baseUrl() + path); }
    // Sets only fullUrl among the address fields; url and externalUrl stay unset, so the page has
    // a single candidate. Cases needing another address change the returned copy.
    AudioBean article() const {
        AudioBean episode;
        episode.id = QStringLiteral("e-1010");
        episode.name = QStringLiteral("读书笔记：慢下来");
        episode.fullUrl = url("/html/article.html");
        return episode;
    }
};

// The spy sees only signals emitted after it is created, so call this before the load can finish.
// The page must have a controller. Returns false if nothing finishes within 30 seconds.
bool waitForFinished(ArticleViewerPage &page) {
    QSignalSpy finished(page.controller(), &IWebViewController::pageFinished);
    return finished.wait(30000);
}
} // namespace

// Qt Test runs these slots in declaration order, and a slot ending in _data supplies the rows for
// the slot it is named after. Any new case that loads the engine has to come after the first one,
// or its "not mapped yet" checks fail.
class TestArticleViewerPage : public QObject {
    Q_OBJECT

private slots:
    // First, while nothing has loaded the engine in this process yet.
    void theWebEngineLoadsWithTheFirstArticleOnly() {
        ArticleViewerPageFixture f;
        QVERIFY(!webEngineMapped());
        ArticleViewerPage empty(std::nullopt);
        QVERIFY(!f.webView->engineLoaded());
        QVERIFY(!webEngineMapped());
        // Constructing the page with a loadable article is enough to bring the engine in; show()
        // is not needed.
        ArticleViewerPage page(f.article());
        QVERIFY(f.webView->engineLoaded());
        QVERIFY(webEngineMapped());
        QVERIFY(page.controller());
    }

    void navigationPolicy_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("http") << "http://example.com/a" << true;
        QTest::newRow("https") << "https://example.com/a?b#c" << true;
        QTest::newRow("mailto") << "mailto:reader@example.com" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("data") << "data:text/html,<b>x</b>" << false;
        // A relative address has an empty scheme, so it is refused along with the schemes other
        // than http and https.
        QTest::newRow("relative") << "article/ep1010.html" << false;
        QTest::newRow("tel") << "tel:+861234" << false;
        // QUrl lower-cases the scheme while parsing, so this one arrives as "https".
        QTest::newRow("upper-case scheme") << "HTTPS://EXAMPLE.COM" << true;
    }
    void navigationPolicy() {
        QFETCH(QString, target);
        QFETCH(bool, allowed);
        // The policy is a static function of the URL alone, so this case needs neither fixture nor
        // engine.
        QCOMPARE(ArticleViewerPage::allowsNavigation(QUrl(target)), allowed);
    }

    void withoutAnEpisodeShowsTheEmptyText() {
        ArticleViewerPageFixture f;
        ArticleViewerPage page(std::nullopt);
        page.resize(800, 600);
        page.show();
        QCOMPARE(page.title(), QStringLiteral("文章详情"));
        QCOMPARE(page.findChild<QLabel *>("articleTitle")->accessibleName(), QStringLiteral("文章详情"));
        auto *empty = qobject_cast<QLabel *>(page.emptyView());
        QVERIFY(empty && empty->isVisible());
        QCOMPARE(empty->text(), QStringLiteral("暂无文章内容"));
        QCOMPARE(empty->font().pixelSize(), 16);
        QVERIFY(!page.isProgressBarShown());
        QVERIFY(!page.controller());
        // With no episode the buttons must do nothing visible. The short wait afterwards lets
        // queued work run, so a late toast would be caught too.
        QTest::mouseClick(page.refreshButton(), Qt::LeftButton);
        QTest::mouseClick(page.browserButton(), Qt::LeftButton);
        QTest::mouseClick(page.shareButton(), Qt::LeftButton);
        QTest::qWait(20);
        QVERIFY(f.env.toasts().texts.isEmpty());
    }

    // Centred over the whole bar where it fits; otherwise the room beside the back button is used before the
    // title is cut.
    void theTitleUsesTheRoomBesideTheBackButton_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("centred");
        QTest::newRow("short, narrow") << 420 << QStringLiteral("慢下来") << true;
        QTest::newRow("long, narrow") << 420 << QStringLiteral("读书笔记：慢下来") << false;
        QTest::newRow("long, wide") << 1280 << QStringLiteral("读书笔记：慢下来") << true;
    }
    void theTitleUsesTheRoomBesideTheBackButton() {
        QFETCH(int, width);
        QFETCH(QString, name);
        QFETCH(bool, centred);
        ArticleViewerPageFixture f;
        // Only the name is set. Without an address the page creates no controller, so the layout
        // is tested without loading anything.
        AudioBean episode;
        episode.name = name;
        ArticleViewerPage page(episode);
        page.resize(width, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        auto *title = page.findChild<QLabel *>("articleTitle");
        QVERIFY(title);
        QCOMPARE(title->text(), name);
        const int advance = title->fontMetrics().horizontalAdvance(name);
        // The text starts after the label's left contents margin, so the margin, not the label's
        // position alone, shows where the title is drawn.
        const int left = title->x() + title->contentsMargins().left();
        QVERIFY(left >= title->x());
        // QRect::right() is x + width - 1, so adding 1 gives the true edge. Text reaching past it
        // would be cut.
        QVERIFY(left + advance <= title->geometry().right() + 1);
        const int bar = title->parentWidget()->width();
        // Compares the middle of the text with the middle of the bar, allowing one pixel for
        // integer halving. For a bar 420 wide and text 100 wide, left + 50 must be 209 to 211.
        // When not centred, the middle of the text must lie left of the bar's middle.
        if (centred)
            QVERIFY2(qAbs(left + advance / 2 - bar / 2) <= 1, qPrintable(QString::number(left)));
        else
            QVERIFY(left + advance / 2 < bar / 2);
    }

    void addressOfTheEpisode_data() {
        QTest::addColumn<QString>("fullUrl");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("externalUrl");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("loads");
        // All three fields are set and fullUrl wins. The {s} marker stands for the server's base
        // address, which is known only once the fixture runs.
        QTest::newRow("full address") << "{s}/html/article.html"
                                      << "x.html"
                                      << "{s}/other"
                                      << "{s}/html/article.html" << true;
        QTest::newRow("external only") << ""
                                       << ""
                                       << "{s}/html/article.html"
                                       << "{s}/html/article.html" << true;
        // The address is still reported by articleUrl(), but it has no http or https scheme, so
        // nothing loads and the empty view shows.
        QTest::newRow("relative url only") << ""
                                           << "article/ep1010.html"
                                           << ""
                                           << "article/ep1010.html" << false;
        QTest::newRow("another scheme") << ""
                                        << ""
                                        << "ftp://127.0.0.1/a.html"
                                        << "ftp://127.0.0.1/a.html" << false;
        QTest::newRow("nothing") << ""
                                 << ""
                                 << ""
                                 << "" << false;
    }
    void addressOfTheEpisode() {
        QFETCH(QString, fullUrl);
        QFETCH(QString, url);
        QFETCH(QString, externalUrl);
        QFETCH(QString, address);
        QFETCH(bool, loads);
        ArticleViewerPageFixture f;
        const QString server = f.url("");
        // Turns an empty cell into an unset field, so the rows test absent addresses rather than
        // empty strings.
        const auto optional = [&](const QString &text) {
            return text.isEmpty() ? std::nullopt : std::optional<QString>(QString(text).replace("{s}", server));
        };
        AudioBean episode;
        episode.name = QStringLiteral("一篇文章");
        episode.fullUrl = optional(fullUrl);
        episode.url = optional(url);
        episode.externalUrl = optional(externalUrl);
        ArticleViewerPage page(episode);
        page.resize(800, 600);
        page.show();
        // value_or maps "no address" to an empty string, which is what the last row expects.
        QCOMPARE(page.articleUrl().value_or(QString()), QString(address).replace("{s}", server));
        QCOMPARE(bool(page.controller()), loads);
        QCOMPARE(page.emptyView()->isVisible(), !loads);
        if (loads) {
            QVERIFY(waitForFinished(page));
            // Exactly one request: constructing and then showing the page must not load the
            // article twice.
            QCOMPARE(f.server.count("GET", "/html/article.html"), std::size_t(1));
        } else {
            // Never an endless bar.
            QVERIFY(!page.isProgressBarShown());
        }
    }

    void barFollowsTheProgress() {
        ArticleViewerPageFixture f;
        ArticleViewerPage page(f.article());
        page.resize(800, 600);
        page.show();
        QCOMPARE(page.title(), QStringLiteral("读书笔记：慢下来"));
        // From the first frame until the engine reports: shown at 0.
        QVERIFY(page.isProgressBarShown());
        // QCOMPARE on doubles uses a relative tolerance, so against 0.0 the value must be exactly
        // zero.
        QCOMPARE(page.progressBarValue(), 0.0);
        auto *bar = page.findChild<QWidget *>("articleProgress");
        QVERIFY(bar && bar->isVisible());
        QCOMPARE(bar->width(), page.width());
        QVERIFY(waitForFinished(page));
        QVERIFY(!page.isProgressBarShown());
        QVERIFY(!bar->isVisible());

        // Emitting the controller's signal by hand drives the bar without a real load. The signal
        // counts 0 to 100 and the bar 0 to 1, so 30 becomes 0.3; 100 hides the bar without waiting
        // for pageFinished.
        emit page.controller()->progressChanged(30);
        QVERIFY(page.isProgressBarShown());
        QCOMPARE(page.progressBarValue(), 0.3);
        QVERIFY(bar->isVisible());
        emit page.controller()->progressChanged(100);
        QVERIFY(!page.isProgressBarShown());
        QVERIFY(!bar->isVisible());

        // A reload passes through started, progress and finished again.
        page.reload();
        QVERIFY(waitForFinished(page));
        // The first load plus the reload make two, which shows that reload() really asks the
        // server again.
        QCOMPARE(f.server.count("GET", "/html/article.html"), std::size_t(2));
        QVERIFY(!page.isProgressBarShown());
    }

    void failedLoadHidesTheBarAndToasts() {
        ArticleViewerPageFixture f;
        AudioBean episode = f.article();
        // The scheme is http, so the page does try to load it and the failure comes from the
        // connection, not from the navigation policy.
        episode.fullUrl = QStringLiteral("http://127.0.0.1:%1/article.html").arg(FakeBackend::refusedPort());
        ArticleViewerPage page(episode);
        page.resize(800, 600);
        page.show();
        QVERIFY(QTest::qWaitFor([&] { return !f.env.toasts().texts.isEmpty(); }, 30000));
        QVERIFY2(f.env.toasts().texts.first().startsWith(QStringLiteral("加载失败: ")),
                 qPrintable(f.env.toasts().texts.first()));
        // Longer than the prefix alone, so the toast must also carry a reason.
        QVERIFY(f.env.toasts().texts.first().size() > QStringLiteral("加载失败: ").size());
        QVERIFY(!page.isProgressBarShown());
    }

    void aClickOnAMailLinkOpensNothing() {
        ArticleViewerPageFixture f;
        UrlRecorder recorder;
        QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &recorder, "handle");
        ArticleViewerPage page(f.article());
        page.resize(800, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QVERIFY(waitForFinished(page));
        QWidget *view = page.controller()->view();
        // The engine's view passes input to an inner widget exposed as its focus proxy, so the
        // click goes there when one exists. It is looked up on each click because that widget may
        // change between clicks.
        const auto clickLink = [&] {
            QWidget *target = view->focusProxy() ? view->focusProxy() : view;
            QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(target->width() / 2, target->height() / 2));
        };
        clickLink();
        // Nothing signals that a link was not opened, so the case waits a fixed time before
        // checking that the recorder is still empty.
        QTest::qWait(1500);
        QCOMPARE(recorder.urls.size(), 0);

        // The same click with every navigation accepted reaches the desktop: the click itself works.
        page.controller()->setNavigationDelegate([](const QUrl &) { return true; });
        clickLink();
        QVERIFY(QTest::qWaitFor([&] { return !recorder.urls.isEmpty(); }, 10000));
        QCOMPARE(recorder.urls.first(), QUrl(QStringLiteral("mailto:reader@example.com")));
        // The handler is registered for the whole process and points at a local object, so it is
        // removed before recorder goes out of scope.
        QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    }

    void openInBrowser_data() {
        QTest::addColumn<bool>("launchable");
        QTest::addColumn<QStringList>("toasts");
        QTest::newRow("opened") << true << QStringList();
        // One toast in total, although the launcher is asked three times.
        QTest::newRow("refused") << false << QStringList{"无法打开链接"};
    }
    void openInBrowser() {
        QFETCH(bool, launchable);
        QFETCH(QStringList, toasts);
        ArticleViewerPageFixture f;
        auto recording = std::make_unique<RecordingUrlLauncher>();
        // The registry owns the launcher after the move; this pointer stays for setting its answer
        // and reading what it recorded.
        RecordingUrlLauncher *launcher = recording.get();
        launcher->launchable = launchable;
        f.env.registry().registerPlugin(QStringLiteral("RecordingUrlLauncher"), std::move(recording));
        AudioBean episode = f.article();
        episode.fullUrl = QStringLiteral("ftp://127.0.0.1/a.html"); // not loaded, but still the article's address
        ArticleViewerPage page(episode);
        QTest::mouseClick(page.browserButton(), Qt::LeftButton);
        // Asked once per launch mode until one opens it.
        QTRY_COMPARE(launcher->asked.size(), launchable ? 1 : 3);
        QCOMPARE(launcher->asked.first(), QUrl(QStringLiteral("ftp://127.0.0.1/a.html")));
        QCOMPARE(f.env.toasts().texts, toasts);
        QCOMPARE(launcher->launched.size(), launchable ? 1 : 0);
    }

    void shareShowsItsToastAndLogsTheText() {
        ArticleViewerPageFixture f;
        ArticleViewerPage page(f.article());
        QTest::mouseClick(page.shareButton(), Qt::LeftButton);
        QCOMPARE(f.env.toasts().texts, QStringList{"分享功能待实现"});
        // The shared text is the title, a line break and the address. Comparing the whole list
        // also checks that it is logged only once.
        QCOMPARE(f.env.logLinesStartingWith("分享内容: "),
                 QStringList{"分享内容: 读书笔记：慢下来\n" + f.url("/html/article.html")});
    }
};

// The moc include that follows is required because the Q_OBJECT classes are defined in this source
// file rather than in a header.
QY_TEST_MAIN(TestArticleViewerPage)
#include "tst_article_viewer_page.moc"
