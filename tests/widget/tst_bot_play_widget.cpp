/*
 * Runs the play bar in a shown window over an engine whose player can be scripted, and checks its
 * texts, accessible names, announcements and navigation. BarFixture puts the engine into AppUtils,
 * builds the root view and makes a bar on request; a test then plays an item, waits for the bar to
 * follow, and clicks its buttons to send control back to the engine. The tap rules are tried on a
 * lone button with counting callbacks instead. AppUtils, the announcement history and the app
 * clock outlive a single test, so the fixture sets or clears them around it.
 */
#include "engine_fixture.h"
#include "player_state_metatype.h"

#include "design/my_theme.h"
#include "route/app_router.h"
#include "route/page_stack.h"
#include "tavro_app.h"
#include "utils/announcer.h"
#include "utils/app_clock.h"
#include "utils/guarded_context.h"
#include "widget/bot_play_widget.h"
#include "widget/mini_play_pause_button.h"

#include <QAccessible>
#include <QLabel>
#include <QtTest>

#include <memory>

using namespace std::chrono_literals;

namespace {
// The engine over the scriptable player, held by AppUtils as start-up holds it, and the root view with its router.
struct BarFixture : EngineFixture {
    std::unique_ptr<TavroApp> view;

    // The engine goes into AppUtils before the root view is built, so that code run during
    // construction already finds it there. With withEngine false AppUtils holds null, while the
    // fixture itself still has its engine and player.
    explicit BarFixture(bool withEngine = true) {
        AppUtils::instance().playerService = withEngine ? engine : nullptr;
        // Tests compare the whole history with an exact list, so entries left by an earlier test
        // would make them fail.
        Announcer::clearHistoryForTests();
        view = std::make_unique<TavroApp>();
        view->resize(1280, 800);
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get()))
            qFatal("the root view did not show");
    }
    // The view goes first, while AppUtils still holds the engine its widgets may use; the engine
    // itself belongs to the base class and outlives this body. Resetting the clock undoes the
    // speed factor that the rotation test sets.
    ~BarFixture() {
        view.reset();
        AppUtils::instance().playerService = nullptr;
        AppClock::instance().reset();
    }
    PageStack &stack() const { return *view->navigator(); }
    // A bar on its own page of the stack, as a host page places it.
    StateBotPlayWidget *bar() {
        // Built at the first call and reused after it. The current page is the parent and so the
        // owner; if the page is deleted, the QPointer turns null and the next call builds a new
        // bar on whatever page is current then.
        if (!_bar) {
            _bar = new BotPlayWidget(stack().currentPage());
            // No layout places this bar, so its geometry is set by hand: the full width of the
            // stack, with its top at the stack's height less the hinted height, which puts it
            // flush with the bottom edge.
            _bar->setGeometry(0, stack().height() - _bar->sizeHint().height(), stack().width(),
                              _bar->sizeHint().height());
            _bar->show();
        }
        return _bar->state();
    }
    void play(const MediaItem &item) {
        // The task is started without being awaited, and the event loop is then run until the
        // player reports that it plays. The bar may still lag behind at that point, which is why
        // callers poll its texts with QTRY_COMPARE.
        startDetached(engine->playMediaItemWithCurrentDuration(item));
        QTRY_VERIFY(player().playing());
    }

private:
    QPointer<BotPlayWidget> _bar;
};

// Takes the standard episode and replaces just the three fields the bar's texts are tested with.
// The album stays optional, so that a missing album and an empty one can be told apart.
MediaItem itemWith(const QString &title, const QString &artist, std::optional<QString> album) {
    MediaItem item = episodeItem(QStringLiteral("e1"));
    item.title = title;
    item.artist = artist;
    item.album = std::move(album);
    return item;
}

// Asks the accessibility interface instead of a getter of the widget, so the tests see the name
// that a screen reader would be given.
QString nodeName(QWidget *widget) {
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
}
} // namespace

// Lets MiniPlayTap be a test data column and be fetched with QFETCH. The macro has to stand at
// global scope, outside the unnamed namespace, and ahead of its first use.
Q_DECLARE_METATYPE(MiniPlayTap)

class TestBotPlayWidget : public QObject {
    Q_OBJECT
private slots:
    // Runs before each data row and switches accessibility on by hand, rather than waiting for an
    // assistive client to do it.
    void init() { QAccessible::setActive(true); }

    void nothingLoadedShowsTheEmptyBar_data() {
        QTest::addColumn<bool>("withEngine");
        QTest::newRow("engine with nothing loaded") << true;
        QTest::newRow("no engine") << false;
    }
    void nothingLoadedShowsTheEmptyBar() {
        QFETCH(bool, withEngine);
        BarFixture f(withEngine);
        StateBotPlayWidget *bar = f.bar();
        QCOMPARE(bar->titleLabel()->text(), QString());
        QVERIFY(bar->subtitleLabel()->isHidden());
        QCOMPARE(bar->progress(), 0.0);
        QCOMPARE(nodeName(bar), QStringLiteral("暂无播放，点击打开播放页"));
        QCOMPARE(nodeName(bar->playPauseButton()), QStringLiteral("播放"));
        QVERIFY(bar->skip10sRow()->isVisible());
        // Its buttons do nothing: nothing is ready to play.
        QTest::mouseClick(bar->playPauseButton(), Qt::LeftButton);
        // A click is delivered before mouseClick returns, so an announcement made by the button's
        // handler would already be in the history. The player can be asked in both rows, since
        // withEngine decides just what AppUtils holds.
        QVERIFY(Announcer::history().isEmpty());
        QVERIFY(!f.player().playing());
        // Across the window at the bar's height.
        QCOMPARE(bar->width(), f.stack().width());
        QCOMPARE(bar->height(), BotPlayWidget::kBarHeight);
    }

    void theSubtitleFallsBackFromArtistToAlbum_data() {
        QTest::addColumn<QString>("artist");
        QTest::addColumn<std::optional<QString>>("album");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("label");
        QTest::newRow("artist") << "主播" << std::optional<QString>("专辑") << "主播"
                                << "正在播放，标题，主播，点击打开播放页";
        QTest::newRow("album") << "" << std::optional<QString>("专辑") << "专辑"
                               << "正在播放，标题，专辑，点击打开播放页";
        QTest::newRow("none") << "" << std::optional<QString>() << ""
                              << "正在播放，标题，点击打开播放页";
        // An album that is present but empty must behave like a missing one: the subtitle label is
        // hidden and the accessible name has no blank part between two commas.
        QTest::newRow("empty album") << "" << std::optional<QString>("") << ""
                                     << "正在播放，标题，点击打开播放页";
    }
    void theSubtitleFallsBackFromArtistToAlbum() {
        QFETCH(QString, artist);
        QFETCH(std::optional<QString>, album);
        QFETCH(QString, subtitle);
        QFETCH(QString, label);
        BarFixture f;
        StateBotPlayWidget *bar = f.bar();
        f.play(itemWith(QStringLiteral("标题"), artist, album));
        QTRY_COMPARE(bar->titleLabel()->text(), QStringLiteral("标题"));
        // The label has to be hidden, not merely blank, when neither artist nor album gives a
        // text. Its text is compared only in the rows where it shows.
        QCOMPARE(bar->subtitleLabel()->isHidden(), subtitle.isEmpty());
        if (!subtitle.isEmpty())
            QCOMPARE(bar->subtitleLabel()->text(), subtitle);
        QTRY_COMPARE(nodeName(bar), label);
        QCOMPARE(nodeName(bar->playPauseButton()), QStringLiteral("暂停"));
        // Paused, the label says so.
        awaitTask(f.engine->pause());
        // The replacement works on a copy, because QTRY_COMPARE evaluates its arguments repeatedly
        // and replace() changes the string in place. For the first row the expected name becomes
        // "已暂停，标题，主播，点击打开播放页".
        QTRY_COMPARE(nodeName(bar), QString(label).replace(QStringLiteral("正在播放"), QStringLiteral("已暂停")));
    }

    // The rows spell out the rule: while playing, a tap pauses even during buffering. While not
    // playing, it plays if the state is ready, or if a livestream was paused by the listener; in
    // the other listed cases it does nothing and announces nothing.
    void aTapLeadsToWhatThePlayerStateAllows_data() {
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<std::optional<AudioProcessingState>>("state");
        QTest::addColumn<bool>("userPaused");
        QTest::addColumn<MiniPlayTap>("outcome");
        QTest::addColumn<QString>("announced");
        using S = AudioProcessingState;
        using O = std::optional<AudioProcessingState>;
        QTest::newRow("playing") << false << true << O(S::ready) << false << MiniPlayTap::pause << "已暂停";
        QTest::newRow("playing while buffering")
            << false << true << O(S::buffering) << false << MiniPlayTap::pause << "已暂停";
        QTest::newRow("paused, ready") << false << false << O(S::ready) << false << MiniPlayTap::play << "播放中";
        QTest::newRow("paused, loading") << false << false << O(S::loading) << false << MiniPlayTap::none << "";
        QTest::newRow("paused, buffering") << false << false << O(S::buffering) << false << MiniPlayTap::none << "";
        QTest::newRow("paused, idle") << false << false << O(S::idle) << false << MiniPlayTap::none << "";
        QTest::newRow("paused, completed") << false << false << O(S::completed) << false << MiniPlayTap::none << "";
        QTest::newRow("no state") << false << false << O() << false << MiniPlayTap::none << "";
        // This row and the last one differ just in the live flag, and the stalled livestream lacks
        // the listener's pause. Together they show that both conditions are needed before a tap
        // may play from a state other than ready.
        QTest::newRow("livestream paused by the listener")
            << true << false << O(S::idle) << true << MiniPlayTap::play << "播放中";
        QTest::newRow("livestream stalled") << true << false << O(S::buffering) << false << MiniPlayTap::none << "";
        QTest::newRow("paused by the listener, not live")
            << false << false << O(S::idle) << true << MiniPlayTap::none << "";
    }
    void aTapLeadsToWhatThePlayerStateAllows() {
        QFETCH(bool, live);
        QFETCH(bool, playing);
        QFETCH(std::optional<AudioProcessingState>, state);
        QFETCH(bool, userPaused);
        QFETCH(MiniPlayTap, outcome);
        QFETCH(QString, announced);
        TestEnv env;
        Announcer::clearHistoryForTests();
        // Declared before the window, so the counters outlive the button, whose callbacks hold
        // references to them.
        int plays = 0, pauses = 0;
        QWidget window;
        // The user-paused flag is handed over as a function the button can ask, while live,
        // playing and state are plain values fixed for this button.
        auto *button = new MiniPlayPauseButton(
            {live, playing, state, [userPaused] { return userPaused; }, [&plays] { ++plays; }, [&pauses] { ++pauses; }},
            &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The name depends on the playing flag alone. A paused button that is still loading is
        // called "播放" although a tap on it leads nowhere.
        QCOMPARE(nodeName(button), playing ? QStringLiteral("暂停") : QStringLiteral("播放"));
        QCOMPARE(QAccessible::queryAccessibleInterface(button)->role(), QAccessible::Button);
        QTest::mouseClick(button, Qt::LeftButton);
        // Both counters are checked in each row, so a tap that runs the wrong callback, or both of
        // them, is caught as well as one that runs none.
        QCOMPARE(plays, outcome == MiniPlayTap::play ? 1 : 0);
        QCOMPARE(pauses, outcome == MiniPlayTap::pause ? 1 : 0);
        QCOMPARE(Announcer::history(), announced.isEmpty() ? QStringList() : QStringList{announced});
    }

    void theButtonDrivesTheEngine() {
        BarFixture f;
        StateBotPlayWidget *bar = f.bar();
        f.play(episodeItem(QStringLiteral("e1")));
        QTRY_COMPARE(nodeName(bar->playPauseButton()), QStringLiteral("暂停"));
        QTest::mouseClick(bar->playPauseButton(), Qt::LeftButton);
        QTRY_VERIFY(!f.player().playing());
        QTRY_COMPARE(nodeName(bar->playPauseButton()), QStringLiteral("播放"));
        QTest::mouseClick(bar->playPauseButton(), Qt::LeftButton);
        QTRY_VERIFY(f.player().playing());
        // Two entries for two clicks: starting the item through the engine in play() must not
        // announce anything by itself.
        QCOMPARE(Announcer::history(), (QStringList{QStringLiteral("已暂停"), QStringLiteral("播放中")}));
        // The skips move the position by ten seconds.
        f.player().advanceTo(60s);
        QTest::mouseClick(bar->skipBack10sButton(), Qt::LeftButton);
        QTRY_COMPARE(f.player().position(), 50s);
        QTest::mouseClick(bar->skipForward10sButton(), Qt::LeftButton);
        QTRY_COMPARE(f.player().position(), 60s);
    }

    void theSkipsHideInLivestreamModeAndReturn() {
        BarFixture f;
        StateBotPlayWidget *bar = f.bar();
        QVERIFY(bar->skip10sRow()->isVisible());
        // The flag is changed first and the signal sent by hand afterwards, so a slot that asks
        // the engine reads the new mode. The checks that follow do not wait, so the bar must
        // update within the emit.
        AudioPlayerServiceProbe::setLivestreamMode(*f.engine, true);
        emit f.engine->isLiveStreamChanged(true);
        QVERIFY(!bar->skip10sRow()->isVisible());
        QVERIFY(bar->playListButton()->isVisible());
        AudioPlayerServiceProbe::setLivestreamMode(*f.engine, false);
        emit f.engine->isLiveStreamChanged(false);
        QVERIFY(bar->skip10sRow()->isVisible());
    }

    void theProgressLineIsWholeSecondsOverWholeSeconds_data() {
        QTest::addColumn<qint64>("positionMs");
        QTest::addColumn<std::optional<qint64>>("durationMs");
        QTest::addColumn<double>("value");
        // Both times are cut to whole seconds before dividing: 30500 ms gives 30 and 60900 ms
        // gives 60, so exactly 0.5. Dividing the milliseconds would give about 0.5008 and fail.
        QTest::newRow("half") << qint64(30500) << std::optional<qint64>(60900) << 0.5;
        QTest::newRow("start") << qint64(900) << std::optional<qint64>(60000) << 0.0;
        // A duration of 999 ms is cut to zero seconds. The bar must then report 0 instead of
        // dividing by zero.
        QTest::newRow("under a second") << qint64(500) << std::optional<qint64>(999) << 0.0;
        QTest::newRow("no duration") << qint64(5000) << std::optional<qint64>() << 0.0;
    }
    void theProgressLineIsWholeSecondsOverWholeSeconds() {
        QFETCH(qint64, positionMs);
        QFETCH(std::optional<qint64>, durationMs);
        QFETCH(double, value);
        BarFixture f;
        StateBotPlayWidget *bar = f.bar();
        f.player().defaultDuration =
            durationMs ? std::optional<std::chrono::milliseconds>(std::chrono::milliseconds(*durationMs))
                       : std::nullopt;
        f.play(episodeItem(QStringLiteral("e1")));
        f.player().advanceTo(std::chrono::milliseconds(positionMs));
        QTRY_COMPARE(bar->progress(), value);
        // The line is drawn in the primary colour up to its value.
        const QImage shot = bar->grab(QRect(0, 0, bar->width(), 2)).toImage();
        const QColor primary = MyTheme::getInstance().lightTheme.color(ColorRole::primary);
        QCOMPARE(shot.pixelColor(2, 0) == primary, value > 0);
        // The largest value among the rows is 0.5, so a point three pixels from the right end must
        // still show the white background.
        QCOMPARE(shot.pixelColor(bar->width() - 3, 0), QColor(Qt::white));
    }

    void theAlbumPictureTurnsOncePerThirtySecondsWhilePlaying() {
        BarFixture f;
        StateBotPlayWidget *bar = f.bar();
        AppClock::instance().setSpeedFactor(100); // 30 s of app time are 300 ms
        RotationController *rotation = bar->rotationController();
        QCOMPARE(rotation->value(), 0.0);
        QVERIFY(!rotation->isAnimating());
        f.play(episodeItem(QStringLiteral("e1")));
        QTRY_VERIFY(rotation->isAnimating());
        // At a hundredfold speed 0.3 of a turn takes about 90 ms of real time, well within the
        // polling limit.
        QTRY_VERIFY(rotation->value() > 0.3);
        awaitTask(f.engine->pause());
        QTRY_VERIFY(!rotation->isAnimating());
        const double frozen = rotation->value();
        // These 100 ms are 10 s of app time, a third of a turn, so a rotation still running would
        // show a clearly different value.
        QTest::qWait(100);
        QCOMPARE(rotation->value(), frozen);
        // Playing again goes on from the frozen angle, and a whole turn comes back to it without a jump.
        startDetached(f.engine->play());
        QTRY_VERIFY(rotation->isAnimating());
        QVERIFY(rotation->value() >= frozen && rotation->value() < frozen + 0.2);
        // Another 300 ms are a whole turn of app time, which takes the value past its end. It must
        // wrap round and stay within 0 up to, but not including, 1.
        QTest::qWait(300);
        QVERIFY(rotation->value() >= 0 && rotation->value() < 1);
    }

    void aPressOnTheBarOpensTheAudioPage() {
        BarFixture f;
        StateBotPlayWidget *bar = f.bar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 3, bar->height() / 2));
        QTRY_COMPARE(f.stack().currentLocation(), QStringLiteral("/play/audio"));
    }

    void thePlayListButtonOpensThePlayListSheet() {
        BarFixture f;
        StateBotPlayWidget *bar = f.bar();
        QTest::mouseClick(bar->playListButton(), Qt::LeftButton);
        QTRY_COMPARE(f.stack().topKind(), RouteEntryKind::bottomSheet);
        QCOMPARE(f.stack().topWidget()->objectName(), QStringLiteral("ChapterListDialog"));
        // Escape goes to the sheet's own widget, and the top of the stack must then be a page
        // again.
        QTest::keyClick(f.stack().topWidget(), Qt::Key_Escape);
        QTRY_COMPARE(f.stack().topKind(), RouteEntryKind::page);
    }

    void theHostPagesCarryTheBarAcrossTheirWidth_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QSize>("size");
        QTest::newRow("today's updates") << "/home/updateToday" << QSize(1280, 800);
        QTest::newRow("podcast details") << "/podcast/p1" << QSize(1280, 800);
        QTest::newRow("collection details, narrow") << "/album/a1" << QSize(420, 800);
    }
    void theHostPagesCarryTheBarAcrossTheirWidth() {
        QFETCH(QString, location);
        QFETCH(QSize, size);
        BarFixture f;
        // The window gets its size before the push, so the page is laid out at the tested width
        // from the start.
        f.view->resize(size);
        auto pushed = AppRouter::router()->push(location);
        QWidget *page = f.stack().currentPage();
        // The bar is looked up by type and must come from the page: f.bar() is not called here,
        // since it would add one of its own.
        auto *bar = page->findChild<BotPlayWidget *>();
        QVERIFY(bar);
        QTRY_COMPARE(bar->width(), page->width());
        QCOMPARE(page->width(), size.width());
        // The bar's height, taken as a y in its own coordinates, is the edge just below its last
        // row. Mapped to the page it must equal the page's height, so no gap is left underneath.
        QCOMPARE(bar->mapTo(page, QPoint(0, bar->height())).y(), page->height());
        AppRouter::router()->pop();
        // Awaited after pop(), so that the push task is finished before the fixture is torn down.
        awaitTask(std::move(pushed));
    }
};

QY_TEST_MAIN(TestBotPlayWidget)
#include "tst_bot_play_widget.moc"
