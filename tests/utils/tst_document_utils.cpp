/*
 * Checks how an episode's attachments are named, given an icon and opened. The opening tests build
 * the real root view on a recording URL launcher, hand an episode to DocumentUtils and then look
 * at what changed: the launcher's record, the page stack, the snack bar or the log. Several
 * attachments lead to a selection sheet, while a single one is opened without it, and the two
 * routes treat web pages differently. Most results arrive after the call has returned, so the
 * tests poll for them.
 */
#include "recording_share_plugins.h"
#include "test_env.h"

#include "bean/attachments_bean.h"
#include "bean/audio_bean.h"
#include "db/user_data.h"
#include "navigate/navigate_utils.h"
#include "route/page_stack.h"
#include "screen/support/web_page.h"
#include "tavro_app.h"
#include "utils/app_clock.h"
#include "utils/document_utils.h"
#include "widget/document_selection_sheet.h"
#include "widget/snack_bar.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

using Icon = DocumentUtils::DocumentIcon;

namespace {
// Missing and empty strings are separate cases here, hence the optionals. The resource type picks
// the label for an unnamed attachment: the rows below get 音频 for 1, 视频 for 2 and 文档 for 3, the
// default.
AttachmentsBean documentAttachment(std::optional<QString> name, std::optional<QString> fullUrl, qint64 type = 3,
                                   std::optional<QString> externalUrl = {}) {
    AttachmentsBean a;
    a.name = std::move(name);
    a.fullUrl = std::move(fullUrl);
    a.externalUrl = std::move(externalUrl);
    a.resourceType = type;
    return a;
}

// The fixed id shows up in the log line for an episode without attachments, and the default name
// is what an unnamed attachment is logged under.
AudioBean episodeWith(QList<AttachmentsBean> attachments, std::optional<QString> name = QStringLiteral("第一集")) {
    AudioBean e;
    e.id = QStringLiteral("e1");
    e.name = std::move(name);
    e.attachments = std::move(attachments);
    return e;
}

// The root view with a recording launcher; the home page is the context documents open from.
struct App {
    // Declared first so that it is destroyed last, after the view that runs inside it.
    TestEnv env;
    // Not owned: the plugin itself is moved into the registry, and this pointer only serves to
    // read its record.
    RecordingUrlLauncher *launcher = nullptr;
    std::unique_ptr<TavroApp> view;

    App() {
        auto recording = std::make_unique<RecordingUrlLauncher>();
        // The raw pointer has to be taken before the move, which leaves the unique_ptr null.
        launcher = recording.get();
        env.registry().registerPlugin(QStringLiteral("RecordingUrlLauncher"), std::move(recording));
        awaitTask(UserData::getInstance());
        // The last text is static and would carry over from an earlier row, while some rows expect
        // it to be empty.
        SnackBar::clearLastTextForTests();
        view = std::make_unique<TavroApp>();
        view->resize(1280, 800);
        view->show();
        // A QVERIFY here would only leave the constructor and let the test go on with a window
        // that is not showing, so a failure ends the run.
        if (!QTest::qWaitForWindowExposed(view.get()))
            qFatal("the root view did not show");
    }
    PageStack &stack() const { return *view->navigator(); }
    QWidget *home() const { return stack().currentPage(); }
    // Null whenever the topmost widget is not the sheet, so the tests use it to wait for the sheet
    // both to open and to close.
    DocumentSelectionSheet *sheet() const { return qobject_cast<DocumentSelectionSheet *>(stack().topWidget()); }
    QStringList launched() const {
        QStringList urls;
        for (const QUrl &url : launcher->launched)
            urls << url.toString();
        return urls;
    }
};
} // namespace

class TestDocumentUtils : public QObject {
    Q_OBJECT
private slots:
    void namesAndIcons_data();
    void namesAndIcons();
    void openingFromTheSheet_data();
    void openingFromTheSheet();
    void singleAttachmentOpensAtOnce_data();
    void singleAttachmentOpensAtOnce();
};

void TestDocumentUtils::namesAndIcons_data() {
    QTest::addColumn<AttachmentsBean>("attachment");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::addColumn<Icon>("icon");
    QTest::newRow("its own name") << documentAttachment("讲义.pdf", "https://cdn.example/files/a") << 0 << "讲义.pdf"
                                  << Icon::pdf;
    // The name is the last path segment of the address without its query: "intro.docx?sign=1"
    // gives "intro.docx".
    QTest::newRow("from the address, query cut")
        << documentAttachment({}, "https://cdn.example/files/intro.docx?sign=1") << 1 << "intro.docx"
        << Icon::textDocument;
    // A lone dash counts as no name. The label adds one to the zero-based index, so index 2 gives
    // "音频 3", and the file name in the address, a.mp3, is not used for this audio type.
    QTest::newRow("a dash of an audio resource")
        << documentAttachment("-", "https://cdn.example/a.mp3", 1) << 2 << "音频 3" << Icon::genericFile;
    QTest::newRow("a video without name or address")
        << documentAttachment({}, {}, 2) << 0 << "视频 1" << Icon::genericFile;
    // An empty name falls back to the address, but a path ending in a slash holds no file name, so
    // the label for index 1 is "文档 2".
    QTest::newRow("a document whose address has no file name")
        << documentAttachment("", "https://cdn.example/") << 1 << "文档 2" << Icon::genericFile;
    // The extension is matched without regard to case, while the displayed name keeps its
    // capitals.
    QTest::newRow("a web page in capitals") << documentAttachment("Notes.HTM", {}) << 0 << "Notes.HTM" << Icon::webPage;
    QTest::newRow("plain text") << documentAttachment("readme.txt", {}) << 0 << "readme.txt" << Icon::textSnippet;
}

void TestDocumentUtils::namesAndIcons() {
    QFETCH(AttachmentsBean, attachment);
    QFETCH(int, index);
    QFETCH(QString, name);
    QFETCH(Icon, icon);
    TestEnv env;
    QCOMPARE(DocumentUtils::displayNameOf(attachment, index), name);
    // The icon is looked up from the resolved name, not from the attachment, so a made-up label
    // without an extension gets the generic icon.
    QCOMPARE(DocumentUtils::_getDocumentIcon(name), icon);
}

// Three attachments; the one at position "chosen" is tapped in the sheet.
void TestDocumentUtils::openingFromTheSheet_data() {
    QTest::addColumn<AttachmentsBean>("chosen");
    QTest::addColumn<QString>("launched"); // the URL the launcher got, or ""
    QTest::addColumn<QString>("webTitle"); // the web page's title when "/web" opened, or ""
    QTest::addColumn<bool>("snackBar");
    QTest::addColumn<QString>("logName"); // the name the launch is logged under
    QTest::newRow("a document opens outside")
        << documentAttachment("讲义.pdf", "https://cdn.example/h.pdf") << "https://cdn.example/h.pdf"
        << "" << false << "讲义.pdf";
    // The name decides here: its .html ending leads to the app's own web page although the address
    // has no extension.
    QTest::newRow("a video named as a web page opens in the web page")
        << documentAttachment("live.html", "https://cdn.example/live", 2) << ""
        << "live.html" << false << "";
    QTest::newRow("a video file opens outside")
        << documentAttachment("a.mp4", "https://cdn.example/a.mp4", 2) << "https://cdn.example/a.mp4"
        << "" << false << "a.mp4";
    // The external address is filled in and still not used: the result is the error snack bar with
    // no launch.
    QTest::newRow("an empty full address counts as none")
        << documentAttachment("b.pdf", "", 3, "https://elsewhere.example/b.pdf") << ""
        << "" << true << "";
    QTest::newRow("an unnamed video opens under the episode's name")
        << documentAttachment({}, "https://cdn.example/v/clip", 2) << "https://cdn.example/v/clip"
        << "" << false << "第一集";
}

void TestDocumentUtils::openingFromTheSheet() {
    QFETCH(AttachmentsBean, chosen);
    QFETCH(QString, launched);
    QFETCH(QString, webTitle);
    QFETCH(bool, snackBar);
    QFETCH(QString, logName);
    App app;
    // Speeds up only what runs on the app clock; the limits given to qWaitFor remain real
    // milliseconds.
    AppClock::instance().setSpeedFactor(20);
    QWidget *home = app.home();
    // The chosen attachment goes first, so it is item 0 in the sheet. The other two are there to
    // make the sheet appear, since a single attachment would open at once.
    DocumentUtils::instance().openEpisodeDocuments(
        home, episodeWith({chosen, documentAttachment("讲义.pdf", "https://cdn.example/h.pdf"),
                           documentAttachment("-", "https://cdn.example/a.mp3", 1)}));
    QVERIFY(QTest::qWaitFor([&] { return app.sheet(); }, 2000));
    DocumentSelectionSheet *sheet = app.sheet();
    QCOMPARE(sheet->items().size(), 3);
    // The dash-named audio stands third, which shows that the sheet passes each item's position on
    // to the label.
    QCOMPARE(sheet->items()[2]->displayName(), QStringLiteral("音频 3"));
    QCOMPARE(sheet->closeButton()->toolTip(), QStringLiteral("关闭"));
    QTest::mouseClick(sheet->items()[0], Qt::LeftButton);
    // The sheet has to be gone before the outcome is examined, because it would otherwise still be
    // the top widget.
    QVERIFY(QTest::qWaitFor([&] { return !app.sheet(); }, 2000));

    // Each row has one outcome: a web page, an error or an outside launch. The first two branches
    // return, so the launch checks at the end run only for rows that expect neither.
    if (!webTitle.isEmpty()) {
        QVERIFY(QTest::qWaitFor([&] { return qobject_cast<WebPage *>(app.stack().currentPage()); }, 2000));
        auto *page = qobject_cast<WebPage *>(app.stack().currentPage());
        QCOMPARE(page->title(), webTitle);
        QCOMPARE(page->url(), chosen.fullUrl.value_or(QString()));
        return;
    }
    if (snackBar) {
        QCOMPARE(SnackBar::lastText(), DocumentUtils::errorText);
        SnackBar *bar = SnackBar::current(home);
        QVERIFY(bar);
        // Tells a red error bar from a neutral one without fixing the exact shade: red above 200
        // with green below 100.
        QCOMPARE(bar->background().red() > 200 && bar->background().green() < 100, true);
        // The launcher was not even consulted, which is stricter than nothing having been
        // launched.
        QVERIFY(app.launcher->asked.isEmpty());
        // Two seconds on the app clock, here twenty times faster.
        QVERIFY(
            QTest::qWaitFor([&] { return !SnackBar::current(home) || !SnackBar::current(home)->isVisible(); }, 1000));
        return;
    }
    QVERIFY(QTest::qWaitFor([&] { return !app.launcher->launched.isEmpty(); }, 2000));
    QCOMPARE(app.launched(), QStringList({launched}));
    // The success line may be written after the launcher has recorded the address, so it is polled
    // for separately.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return !app.env.logLinesContaining(QStringLiteral("DocumentUtils: 成功使用外部浏览器打开文档 - ") + logName)
                        .isEmpty();
        },
        2000));
    // An outside launch must leave the page stack where it was.
    QCOMPARE(app.stack().currentPage(), home);
}

void TestDocumentUtils::singleAttachmentOpensAtOnce_data() {
    QTest::addColumn<QList<AttachmentsBean>>("attachments");
    QTest::addColumn<QString>("launched");
    QTest::addColumn<bool>("snackBar");
    QTest::addColumn<QString>("log");
    // The same kind of attachment, a type 2 item named .html, goes to the web page when tapped in
    // the sheet; alone it goes to the launcher.
    QTest::newRow("a web handout opens outside, not in the web page")
        << QList<AttachmentsBean>{documentAttachment("handout.html", "https://cdn.example/h.html", 2)}
        << "https://cdn.example/h.html" << false << "DocumentUtils: 成功使用外部浏览器打开文档 - handout.html";
    QTest::newRow("without a name it is logged under the episode's")
        << QList<AttachmentsBean>{documentAttachment({}, "https://cdn.example/x")} << "https://cdn.example/x" << false
        << "DocumentUtils: 成功使用外部浏览器打开文档 - 第一集";
    // The empty log text makes the test skip the log check for this row.
    QTest::newRow("without an address") << QList<AttachmentsBean>{documentAttachment("a.pdf", {})} << "" << true << "";
    // An empty list is not an error for the user: no snack bar and no launch, only a log line
    // carrying the episode id.
    QTest::newRow("no attachments") << QList<AttachmentsBean>{} << "" << false
                                    << "DocumentUtils: Episode e1 没有文档附件";
}

void TestDocumentUtils::singleAttachmentOpensAtOnce() {
    QFETCH(QList<AttachmentsBean>, attachments);
    QFETCH(QString, launched);
    QFETCH(bool, snackBar);
    QFETCH(QString, log);
    App app;
    DocumentUtils::instance().openEpisodeDocuments(app.home(), episodeWith(attachments));
    // A fixed wait, because several checks are that something did not happen, and there is no
    // condition to poll for that.
    QTest::qWait(100);
    QVERIFY(!app.sheet());
    QCOMPARE(app.launched(), launched.isEmpty() ? QStringList() : QStringList({launched}));
    // An empty text means no snack bar was shown, which relies on App clearing the last text
    // first.
    QCOMPARE(SnackBar::lastText(), snackBar ? DocumentUtils::errorText : QString());
    if (!log.isEmpty())
        QCOMPARE(app.env.logLinesContaining(log).size(), 1);
    QCOMPARE(app.stack().depth(), 1);
}

QY_TEST_MAIN(TestDocumentUtils)
#include "tst_document_utils.moc"
