/*
 * Drives the album "more" button through its public calls and checks the entries it offers, its
 * look and what follows a choice. A fixture per test row swaps in a fake backend and a recording
 * share sheet, so a share runs from choose() through the link request to a stored ShareRequest
 * that the test can read. Shares finish asynchronously, so tests poll for the sheet or the toasts
 * after choosing, and the fixture waits for link generation to end before it resets the shared
 * ShareService. Failures come from a button subclass that throws or from a sheet told to fail.
 */
#include "api_backend_fixture.h"
#include "fake_plugins.h"
#include "recording_share_plugins.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "design/my_theme.h"
#include "plugins/clipboard/clipboard_plugin.h"
#include "service/share_service.h"
#include "utils/app_clock.h"
#include "utils/deep_link_utils.h"
#include "widget/album_more_menu_button.h"

#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QWidgetAction>
#include <QtTest>

#include <memory>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {
const std::string kMenuShareLinkRoute = "/api/podcast-management/flutter-share-link";

// The id, name and podcast name come back in the expected deep link, subject and share text
// further down, so changing one here means changing those checks too.
AlbumBean menuAlbum() {
    AlbumBean album;
    album.id = QStringLiteral("alb-9");
    album.name = QStringLiteral("海边的专辑");
    PodcastBean podcast;
    podcast.name = QStringLiteral("晨光电台");
    album.podcast = podcast;
    album.episodeCount = 4;
    return album;
}

// Shares get a public link from the fake backend and end in the recording sheet.
struct MenuFixture : ApiBackendFixture {
    // Not owned: the plugin registry takes the sheet over in the constructor, and this pointer
    // stays so tests can read its requests or set its failure.
    RecordingShareSheet *sheet = nullptr;
    QWidget window;

    // The service is reset first, so state left by an earlier test row cannot leak into this one;
    // plugins, the share base URL and the route are all in place before a test body runs.
    MenuFixture() {
        ShareService::resetForTests();
        auto recording = std::make_unique<RecordingShareSheet>();
        // Taken before the move below, which leaves the unique_ptr empty.
        sheet = recording.get();
        env.registry().registerPlugin(QStringLiteral("RecordingShareSheet"), std::move(recording));
        env.registry().registerPlugin(QStringLiteral("ClipboardPlugin"), std::make_unique<ClipboardPlugin>());
        awaitTask(UserData::instance().setStringValue(PrefKeys::shareBaseUrl, QStringLiteral("https://app.example")));
        server.route("POST", kMenuShareLinkRoute, [](const FakeRequest &) {
            return FakeResponse{200, R"({"link":"https://s.example/alb9"})", "application/json", {}};
        });
        window.resize(400, 300);
    }
    // The wait runs while the window, sheet and fake server still exist, because members and the
    // base are destroyed after this body. It lasts up to 10 seconds, and its result is dropped, so
    // a timeout here does not fail the test.
    ~MenuFixture() {
        (void)QTest::qWaitFor([] { return !ShareService::instance().isGeneratingLink(); }, 10000);
        ShareService::resetForTests();
    }
    // Returns one item per request to the share-link route, in the order received, so a doubled
    // request shows up as a second item. A body without a "link" field gives an empty string
    // rather than being skipped.
    QStringList sharedLinks() const {
        QStringList links;
        for (const FakeRequest &request : server.requests())
            if (request.path == kMenuShareLinkRoute)
                links << QString::fromStdString(qy::parseJson(request.body).value("link", std::string()));
        return links;
    }
};

// A menu whose share throws, at once or after a wait, the way an error escaping the share service would.
class ThrowingShareMenu : public AlbumMoreMenuButton {
public:
    ThrowingShareMenu(AlbumMoreMenuButtonParams params, bool afterWait, QWidget *parent = nullptr)
        : AlbumMoreMenuButton(std::move(params), parent), _afterWait(afterWait) {}
    int shares = 0;

protected:
    // Since the body contains a co_await, this is a coroutine in both modes: even the immediate
    // throw is held in the returned task and surfaces when that task is awaited, not from the call
    // itself. The count goes up before either path, so it records attempts.
    QCoro::Task<> shareAlbum(AlbumBean, std::optional<QRect>) override {
        ++shares;
        if (_afterWait) {
            // Suspending here makes the error arrive after the caller has got its task back,
            // instead of before.
            QCoro::Task<> wait = AppClock::instance().delay(20ms);
            co_await std::move(wait);
        }
        throw std::runtime_error("boom");
    }

private:
    bool _afterWait;
};

// The colour of the button's icon: the first opaque pixel of its picture.
QColor iconColour(const QToolButton &button) {
    // Rendered at the button's own icon size, then scanned row by row. Partly transparent pixels
    // are skipped, since blended edges may not carry the exact colour; a picture without a fully
    // opaque pixel gives an invalid QColor.
    const QImage image = button.icon().pixmap(button.iconSize()).toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() == 255)
                return image.pixelColor(x, y);
    return {};
}

// The colour an entry's label is drawn in.
QColor entryColour(AlbumMoreMenuButton &button, int index) {
    // An index past the end gives a null action, which the cast passes on as null, so a wrong
    // index ends as an invalid colour and a failed comparison instead of a crash.
    auto *action = qobject_cast<QWidgetAction *>(button.builtMenu()->actions().value(index));
    if (!action || !action->defaultWidget())
        return {};
    // Labels without text are passed over, so the colour comes from the first one that shows
    // words.
    const QList<QLabel *> labels = action->defaultWidget()->findChildren<QLabel *>();
    for (QLabel *label : labels)
        if (!label->text().isEmpty())
            return label->palette().color(QPalette::WindowText);
    return {};
}
} // namespace

class TestAlbumMoreMenuButton : public QObject {
    Q_OBJECT
private slots:
    void entriesAndLook_data() {
        QTest::addColumn<bool>("showUnfavorite");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<double>("iconSize"); // 0: none given
        QTest::addColumn<QColor>("colour");   // invalid: none given
        QTest::newRow("share only") << false << QStringList{QStringLiteral("分享")} << 0.0 << QColor();
        QTest::newRow("with unfavourite")
            << true << QStringList{QStringLiteral("分享"), QStringLiteral("取消收藏")} << 0.0 << QColor();
        QTest::newRow("white, larger") << false << QStringList{QStringLiteral("分享")} << 24.0 << QColor(Qt::white);
        QTest::newRow("grey, with unfavourite")
            << true << QStringList{QStringLiteral("分享"), QStringLiteral("取消收藏")} << 0.0
            << QColor(0x9E, 0x9E, 0x9E);
    }
    // Sizes follow from the icon side: with none given it is 20 and the button is 36 by 36; the 24
    // row expects 40 by 40. Entry colours come from the theme whatever the icon colour is, so the
    // white and grey rows must leave them alone.
    void entriesAndLook() {
        QFETCH(bool, showUnfavorite);
        QFETCH(QStringList, entries);
        QFETCH(double, iconSize);
        QFETCH(QColor, colour);
        MenuFixture f;
        AlbumMoreMenuButtonParams params{.album = menuAlbum(), .showUnfavoriteOption = showUnfavorite};
        // Set only when the row gives a value; otherwise the parameter keeps its own default, and
        // that default is what gets tested.
        if (iconSize > 0)
            params.iconSize = iconSize;
        if (colour.isValid())
            params.iconColor = colour;
        AlbumMoreMenuButton button(params, &f.window);
        const ThemeData &theme = MyTheme::getInstance().themeOf(&button);
        QCOMPARE(button.entryLabels(), entries);
        QCOMPARE(button.toolTip(), QStringLiteral("更多"));
        QCOMPARE(button.accessibleName(), QStringLiteral("更多"));
        const int side = iconSize > 0 ? int(iconSize) : 20;
        QCOMPARE(button.iconSize(), QSize(side, side));
        QCOMPARE(button.size(), QSize(side + 16, side + 16));
        QCOMPARE(iconColour(button), colour.isValid() ? colour : theme.color(ColorRole::onSurfaceVariant));
        QCOMPARE(entryColour(button, 0), theme.color(ColorRole::onSurface));
        if (showUnfavorite)
            QCOMPARE(entryColour(button, 1), theme.color(ColorRole::error));
        for (QAction *action : button.builtMenu()->actions()) {
            auto *entry = qobject_cast<QWidgetAction *>(action);
            QVERIFY(entry && entry->defaultWidget());
            QCOMPARE(entry->defaultWidget()->height(), 36);
        }
    }

    // A row's menu is built when it first shows; until then the button holds only what its entries are.
    void theEntriesGoInWhenTheMenuFirstShows() {
        MenuFixture f;
        f.window.show();
        AlbumMoreMenuButton button(AlbumMoreMenuButtonParams{.album = menuAlbum(), .showUnfavoriteOption = true},
                                   &f.window);
        button.show();
        // Uses menu() rather than builtMenu(), because the point is to see the menu before
        // anything has filled it. The labels on the next line must be available even so.
        QVERIFY(button.menu()->actions().isEmpty());
        QCOMPARE(button.entryLabels(), (QStringList{QStringLiteral("分享"), QStringLiteral("取消收藏")}));
        // Popped up without the click's modal loop, which would wait for a choice.
        button.menu()->popup(button.mapToGlobal(QPoint(0, button.height())));
        QTRY_VERIFY(button.menu()->isVisible());
        QStringList shown;
        for (QAction *action : button.menu()->actions())
            shown << action->text();
        QCOMPARE(shown, button.entryLabels());
        QCOMPARE(entryColour(button, 1), MyTheme::getInstance().themeOf(&button).color(ColorRole::error));
        // Closed by hand so the popup is not still open when the button is destroyed.
        button.menu()->close();
    }

    // The first rebind swaps the album and leaves the option alone; the later two switch the
    // option on and off again, and the entries must follow both ways.
    void rebindingChangesTheEntriesOnlyWhenTheOptionChanges() {
        MenuFixture f;
        AlbumMoreMenuButton button(AlbumMoreMenuButtonParams{.album = menuAlbum()}, &f.window);
        // Kept to compare by address: the same pointer after setParams shows the entry was not
        // rebuilt.
        QAction *share = button.builtMenu()->actions().value(0);
        AlbumBean other = menuAlbum();
        other.id = QStringLiteral("alb-10");
        button.setParams(AlbumMoreMenuButtonParams{.album = other});
        QCOMPARE(button.builtMenu()->actions().value(0), share); // a scrolling row keeps its entries
        QCOMPARE(button.params().album, other);
        button.setParams(AlbumMoreMenuButtonParams{.album = other, .showUnfavoriteOption = true});
        QCOMPARE(button.entryLabels(), (QStringList{QStringLiteral("分享"), QStringLiteral("取消收藏")}));
        button.setParams(AlbumMoreMenuButtonParams{.album = other});
        QCOMPARE(button.entryLabels(), QStringList{QStringLiteral("分享")});
    }

    void shareOpensTheSheetAtTheButtonThenTellsTheCaller_data() {
        QTest::addColumn<bool>("laidOut");
        QTest::addColumn<bool>("withCallback");
        QTest::newRow("shown, with callback") << true << true;
        QTest::newRow("shown, without callback") << true << false;
        QTest::newRow("never shown, with callback") << false << true;
    }
    // The anchor passed to the sheet is the button's rectangle in screen coordinates when it is on
    // screen, and empty when it was never shown.
    void shareOpensTheSheetAtTheButtonThenTellsTheCaller() {
        QFETCH(bool, laidOut);
        QFETCH(bool, withCallback);
        MenuFixture f;
        QList<AlbumMenuAction> told;
        // Sampled inside the callback, since by the time the test can look again the share may
        // have moved on.
        bool underWay = false;
        AlbumMoreMenuButtonParams params{.album = menuAlbum()};
        if (withCallback) {
            params.onMenuAction = [&](AlbumMenuAction action) {
                told << action;
                underWay = ShareService::instance().isGeneratingLink();
            };
        }
        AlbumMoreMenuButton button(params, &f.window);
        // Moved off the corner so that an anchor taken from the window's origin would not match by
        // chance.
        button.move(120, 40);
        std::optional<QRect> anchor;
        if (laidOut) {
            f.window.show();
            // The screen position is read after exposure, because the window system may still
            // place the window before that.
            QVERIFY(QTest::qWaitForWindowExposed(&f.window));
            anchor = QRect(button.mapToGlobal(QPoint(0, 0)), button.size());
        }
        button.choose(AlbumMenuAction::share);
        // No event loop runs between choose() and these checks, so they also prove that the
        // callback is called before choose() returns.
        if (withCallback) {
            QVERIFY(told == QList<AlbumMenuAction>{AlbumMenuAction::share});
            QVERIFY(underWay); // the share had started, and had not ended, when the caller heard of the choice
        }
        QTRY_COMPARE_WITH_TIMEOUT(f.sheet->requests.size(), 1, 5000);
        const ShareRequest &request = f.sheet->requests[0];
        QCOMPARE(request.origin, anchor);
        QCOMPARE(request.subject, QStringLiteral("推荐专辑：海边的专辑"));
        QVERIFY(request.text.startsWith(QStringLiteral("推荐专辑：海边的专辑\n📻 来自：晨光电台")));
        QVERIFY(request.text.contains(QStringLiteral("https://s.example/alb9")));
        // The backend must receive the app's own album link in its safe form, exactly once; the
        // short link it answers with is what appears in the shared text above.
        QCOMPARE(f.sharedLinks(), QStringList{DeepLinkUtils::toGreenLinkSafeLink(
                                      DeepLinkUtils::generateAlbumLink(QStringLiteral("alb-9")))});
        QCOMPARE(told.size(), withCallback ? 1 : 0);
        QVERIFY(f.env.logLinesStartingWith(QStringLiteral("Share album failed")).isEmpty());
        QVERIFY(!f.env.toasts().texts.contains(AlbumMoreMenuButton::shareFailedToast));
    }

    // Covers a list that drops its row as soon as it hears of the choice: the share must still
    // reach the sheet, with the place where the button used to be.
    void theShareRunsOnAfterTheCallerRemovesTheButton() {
        MenuFixture f;
        QPointer<AlbumMoreMenuButton> button;
        AlbumMoreMenuButtonParams params{.album = menuAlbum()};
        // Deletes the button from inside its own choose(), so code running after the callback
        // there must not touch the button. The pointer is captured by reference because it is
        // assigned only after the params are made.
        params.onMenuAction = [&](AlbumMenuAction) { delete button.data(); };
        button = new AlbumMoreMenuButton(params, &f.window);
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        // Worked out beforehand, as the button is gone once choose() returns.
        const QRect anchor(button->mapToGlobal(QPoint(0, 0)), button->size());
        button->choose(AlbumMenuAction::share);
        QVERIFY(!button);
        QTRY_COMPARE_WITH_TIMEOUT(f.sheet->requests.size(), 1, 5000);
        QCOMPARE(f.sheet->requests[0].origin, std::optional<QRect>(anchor));
    }

    void unfavoriteOnlyTellsTheCaller() {
        MenuFixture f;
        QList<AlbumMenuAction> told;
        AlbumMoreMenuButton button(AlbumMoreMenuButtonParams{.album = menuAlbum(),
                                                             .onMenuAction = [&](AlbumMenuAction a) { told << a; },
                                                             .showUnfavoriteOption = true},
                                   &f.window);
        button.choose(AlbumMenuAction::unfavorite);
        QVERIFY(told == QList<AlbumMenuAction>{AlbumMenuAction::unfavorite});
        // Something that should not happen cannot be polled for, so this gives a wrongly started
        // share 100 ms to leave a request, a sheet or a toast.
        QTest::qWait(100);
        QVERIFY(f.sharedLinks().isEmpty());
        QVERIFY(f.sheet->requests.isEmpty());
        QVERIFY(f.env.toasts().texts.isEmpty());
        // Without the option there is no such entry to choose.
        AlbumMoreMenuButton plain(
            AlbumMoreMenuButtonParams{.album = menuAlbum(), .onMenuAction = [&](AlbumMenuAction a) { told << a; }},
            &f.window);
        plain.choose(AlbumMenuAction::unfavorite);
        // Still one from the first button: choosing an entry that is not offered does not reach
        // the callback.
        QCOMPARE(told.size(), 1);
    }

    void aFailingShareIsReportedOnce_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QStringList>("toasts");
        QTest::addColumn<QStringList>("logLines");
        // An error escaping the share reaches the menu: its log line and its toast.
        QTest::newRow("share throws at once")
            << "at once" << QStringList{QStringLiteral("分享失败")} << QStringList{"Share album failed: boom"};
        QTest::newRow("share throws later")
            << "later" << QStringList{QStringLiteral("分享失败")} << QStringList{"Share album failed: boom"};
        // A sheet that fails is the share service's to report; nothing reaches the menu.
        QTest::newRow("sheet fails") << "sheet"
                                     << QStringList{QStringLiteral("已复制到剪贴板，可直接粘贴分享"),
                                                    QStringLiteral("分享失败：boom")}
                                     << QStringList();
    }
    // The failure name picks the setup: "sheet" uses the real button with a failing sheet, while
    // the other two use the throwing subclass. In all three the caller hears of the choice once,
    // before the failure is reported.
    void aFailingShareIsReportedOnce() {
        QFETCH(QString, failure);
        QFETCH(QStringList, toasts);
        QFETCH(QStringList, logLines);
        MenuFixture f;
        QList<AlbumMenuAction> told;
        AlbumMoreMenuButtonParams params{.album = menuAlbum(), .onMenuAction = [&](AlbumMenuAction a) { told << a; }};
        std::unique_ptr<AlbumMoreMenuButton> button;
        // Kept beside the base-class owner so the share count can be read at the end; stays null
        // for the sheet case.
        ThrowingShareMenu *throwing = nullptr;
        if (failure == "sheet") {
            f.sheet->failure = QStringLiteral("boom");
            button = std::make_unique<AlbumMoreMenuButton>(params);
        } else {
            auto menu = std::make_unique<ThrowingShareMenu>(params, failure == "later");
            throwing = menu.get();
            button = std::move(menu);
        }
        // Drops what the setup logged, so the log checks below see only lines from this share.
        f.env.clearLog();
        button->choose(AlbumMenuAction::share);
        QVERIFY(told == QList<AlbumMenuAction>{AlbumMenuAction::share});
        // Compares the whole list in order, so the sheet case needs the clipboard toast first and
        // the failure toast second.
        QTRY_COMPARE_WITH_TIMEOUT(f.env.toasts().texts, toasts, 5000);
        // The poll above stops at the first match; a second report arriving just afterwards would
        // be caught by comparing again after this wait.
        QTest::qWait(100);
        QCOMPARE(f.env.toasts().texts, toasts);
        QCOMPARE(f.env.logLinesContaining(QStringLiteral("Share album failed")), logLines);
        QVERIFY(f.env.logLinesStartingWith(QStringLiteral("mainErr:")).isEmpty());
        // One attempt: a failed share is not tried again.
        if (throwing)
            QCOMPARE(throwing->shares, 1);
    }
};

// The moc output is included below because the Q_OBJECT class is defined in a .cpp file; its name
// has to follow this file's name.
QY_TEST_MAIN(TestAlbumMoreMenuButton)
#include "tst_album_more_menu_button.moc"
