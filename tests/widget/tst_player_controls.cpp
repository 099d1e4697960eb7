/*
 * Checks the player's controls without any audio engine: which face the main button shows, what
 * assistive technology reads from the button, the progress slider and the error card, and how
 * sizes and the sleep timer badge are computed. A slot ending in `_data` builds a table, and Qt
 * Test runs the slot of the same name once per row, where QFETCH reads the columns by name and
 * type, so a renamed column must change in both places. The layout and button face checks call
 * plain functions, while the widget checks build real widgets under a TestEnv and, where clicks or
 * visibility matter, wait for the window to be exposed first.
 */
#include "player_state_metatype.h"
#include "test_env.h"

#include "screen/play/audio_playing_layout.h"
#include "screen/play/main_play_pause_button.h"
#include "service/audio_player_service.h"
#include "utils/announcer.h"
#include "widget/audio_error_toast_widget.h"
#include "widget/playback_progress_semantics.h"

#include <QAccessible>
#include <QLabel>
#include <QSlider>
#include <QToolButton>
#include <QtTest>

#include <optional>

using State = std::optional<AudioProcessingState>;

// Qt Test finds the tests through the meta-object, so a new test has to be a private slot here to
// run at all.
class TestPlayerControls : public QObject {
    Q_OBJECT
private slots:
    // The first five columns are the arguments of mainPlayButtonState in call order; the last two
    // are the expected face.
    void theMainButtonFollowsTheEngine_data() {
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("waiting");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<State>("state");
        QTest::addColumn<bool>("userPaused");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("pause");
        using P = AudioProcessingState;
        // An empty optional means no processing state has arrived; that alone must not show the
        // loading face.
        QTest::newRow("no state yet") << false << false << false << State() << false << false << false;
        QTest::newRow("episode ready, paused") << false << false << false << State(P::ready) << false << false << false;
        QTest::newRow("episode playing") << false << false << true << State(P::ready) << false << false << true;
        QTest::newRow("episode loading") << false << false << true << State(P::loading) << false << true << true;
        QTest::newRow("episode buffering while playing")
            << false << false << true << State(P::buffering) << false << true << true;
        // The playing flag is still true here, and the pause face follows that flag rather than
        // the completed state.
        QTest::newRow("episode completed") << false << false << true << State(P::completed) << false << false << true;
        // For an episode the waiting flag changes nothing; compare the live row with the same
        // flag, which expects the pause face.
        QTest::newRow("waiting ignored for an episode")
            << false << true << false << State(P::idle) << false << false << false;
        // Differs from the episode buffering row only in `live`, and that flips loading from true
        // to false while pause stays true.
        QTest::newRow("live buffering while playing")
            << true << false << true << State(P::buffering) << false << false << true;
        // An idle live stream that nobody paused counts as connecting, so it loads. The last row
        // has the same inputs except userPaused, and there loading must be off.
        QTest::newRow("live connecting") << true << false << false << State(P::idle) << false << true << false;
        QTest::newRow("live loading") << true << false << true << State(P::loading) << false << true << true;
        // Waiting takes an idle live stream out of the loading face and shows pause, although
        // playing is false.
        QTest::newRow("live waiting for the network")
            << true << true << false << State(P::idle) << false << false << true;
        QTest::newRow("live paused by the listener")
            << true << false << false << State(P::idle) << true << false << false;
    }
    void theMainButtonFollowsTheEngine() {
        QFETCH(bool, live);
        QFETCH(bool, waiting);
        QFETCH(bool, playing);
        QFETCH(State, state);
        QFETCH(bool, userPaused);
        QFETCH(bool, loading);
        QFETCH(bool, pause);
        const MainPlayButtonState face = mainPlayButtonState(live, waiting, playing, state, userPaused);
        QCOMPARE(face.isLoading, loading);
        QCOMPARE(face.showPause, pause);
    }

    void theMainButtonIsOneLabelledNode_data() {
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("pause");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("tappable");
        // The literals reach the QString column through fromUtf8, so the source must stay UTF-8
        // encoded. While loading, the label replaces both play and pause and taps are refused.
        QTest::newRow("loading") << true << false << "正在加载" << false;
        QTest::newRow("pause") << false << true << "暂停" << true;
        QTest::newRow("play") << false << false << "播放" << true;
    }
    void theMainButtonIsOneLabelledNode() {
        QFETCH(bool, loading);
        QFETCH(bool, pause);
        QFETCH(QString, label);
        QFETCH(bool, tappable);
        // Declared before the widgets so that it is destroyed after them.
        TestEnv env;
        QWidget window;
        auto *button = new MainPlayPauseButton(&window);
        int taps = 0;
        button->setOnTap([&taps] { ++taps; });
        // The braces fill the state by position: loading first, then pause.
        button->setState({loading, pause});
        window.resize(100, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(button);
        QVERIFY(node);
        QCOMPARE(node->role(), QAccessible::Button);
        QCOMPARE(node->text(QAccessible::Name), label);
        // The icon or spinner must not show up as a node of its own, or a screen reader would stop
        // twice on one button.
        QCOMPARE(node->childCount(), 0);
        QCOMPARE(node->state().disabled, !tappable);
        // The count proves that a loading button ignores the click, beyond merely reporting itself
        // disabled.
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        QCOMPARE(taps, tappable ? 1 : 0);
        // A click outside the circle, in the square's corner, is no tap.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(2, 2));
        // The total must not have moved since the centre click. For a circle filling a 40 pixel
        // square, (2, 2) lies about 25 from the centre, outside the radius of 20.
        QCOMPARE(taps, tappable ? 1 : 0);
    }

    void theProgressNodeSpeaksPositionAndDuration_data() {
        QTest::addColumn<bool>("withActions");
        QTest::newRow("with actions") << true;
        QTest::newRow("without actions") << false;
    }
    void theProgressNodeSpeaksPositionAndDuration() {
        QFETCH(bool, withActions);
        TestEnv env;
        auto *slider = new QSlider(Qt::Horizontal);
        PlaybackProgressSemantics semantics(slider);
        semantics.setPositionText(QStringLiteral("01:05"));
        semantics.setDurationText(QStringLiteral("05:00"));
        int increased = 0;
        int decreased = 0;
        if (withActions) {
            semantics.setOnIncrease([&] { ++increased; });
            semantics.setOnDecrease([&] { ++decreased; });
        }
        // The node is available without showing the widget, so this test needs no window.
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(&semantics);
        QVERIFY(node);
        QCOMPARE(node->role(), QAccessible::Slider);
        QCOMPARE(node->text(QAccessible::Name), QStringLiteral("播放进度"));
        QCOMPARE(node->text(QAccessible::Value), QStringLiteral("当前 01:05，共 05:00"));
        QCOMPARE(node->childCount(), 0);
        QAccessibleActionInterface *actions = node->actionInterface();
        QVERIFY(actions);
        const QStringList names = actions->actionNames();
        // Without callbacks the action interface still exists but offers no names; the remaining
        // checks need the actions, so this row ends here.
        if (!withActions) {
            QVERIFY(names.isEmpty());
            return;
        }
        // The list comparison is ordered: increase comes before decrease. The extra parentheses
        // keep the macro from splitting its arguments at the comma inside the braces.
        QCOMPARE(names, (QStringList{QAccessibleActionInterface::increaseAction(),
                                     QAccessibleActionInterface::decreaseAction()}));
        QCOMPARE(actions->localizedActionDescription(QAccessibleActionInterface::increaseAction()),
                 QStringLiteral("快进"));
        QCOMPARE(actions->localizedActionDescription(QAccessibleActionInterface::decreaseAction()),
                 QStringLiteral("快退"));
        // One increase against two decreases makes the counts differ, so swapped callbacks would
        // give 2 and 1 and fail.
        actions->doAction(QAccessibleActionInterface::increaseAction());
        actions->doAction(QAccessibleActionInterface::decreaseAction());
        actions->doAction(QAccessibleActionInterface::decreaseAction());
        QCOMPARE(increased, 1);
        QCOMPARE(decreased, 2);
    }

    void aLongErrorTakesTwoLinesAndKeepsBothButtons() {
        TestEnv env;
        QWidget window;
        window.resize(420, 300);
        auto *card = new AudioErrorToastWidget(&window);
        int retries = 0;
        int closes = 0;
        card->setOnRetry([&] { ++retries; });
        card->setOnClose([&] { ++closes; });
        // Eight copies of a 19 character sentence give 152 characters. Two lines of at most 388
        // pixels would leave about 5 pixels for each, so the text has to be cut.
        const QString message = QString(QStringLiteral("所有线路都无法连接，请检查网络后重试。")).repeated(8);
        card->setError(LoadingError{QStringLiteral("播放失败"), message, std::nullopt});
        // No layout sizes the card, so the test does. The height is asked for after setError
        // because it depends on the text, and at the same width that is then applied.
        card->resize(388, card->heightForWidth(388));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The full text stays uncut even though the visible text is shortened.
        QCOMPARE(card->fullText(), QStringLiteral("播放失败: ") + message);
        const QStringList lines = card->shownText().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        // U+2026 is the ellipsis; finding it at the end of the second line shows that the cut
        // falls there and not on the first line.
        QVERIFY(lines.last().endsWith(QChar(0x2026)));
        QVERIFY(lines.first().startsWith(QStringLiteral("播放失败: ")));
        for (QToolButton *button : {card->retryButton(), card->closeButton()}) {
            QVERIFY(button->isVisible());
            // geometry() is relative to the parent widget, so this check and the next compare like
            // with like only while the buttons and the label are direct children of the card.
            QVERIFY(card->rect().contains(button->geometry()));
            QVERIFY(!button->geometry().intersects(card->textLabel()->geometry()));
        }
        QCOMPARE(QAccessible::queryAccessibleInterface(card->retryButton())->text(QAccessible::Name),
                 QStringLiteral("重试"));
        QCOMPARE(QAccessible::queryAccessibleInterface(card->closeButton())->text(QAccessible::Name),
                 QStringLiteral("关闭"));
        QTest::mouseClick(card->retryButton(), Qt::LeftButton);
        QTest::mouseClick(card->closeButton(), Qt::LeftButton);
        QCOMPARE(retries, 1);
        QCOMPARE(closes, 1);
    }

    void aShortErrorTakesOneLine() {
        TestEnv env;
        AudioErrorToastWidget card;
        card.setError(LoadingError{QStringLiteral("加载失败"), QStringLiteral("请重试"), std::nullopt});
        card.resize(400, card.heightForWidth(400));
        // Equality with the whole string rules out both a line break and an ellipsis.
        QCOMPARE(card.shownText(), QStringLiteral("加载失败: 请重试"));
    }

    void theErrorCardIsALiveRegion() {
        TestEnv env;
        // The history belongs to Announcer as a whole, not to one card, so announcements from an
        // earlier test could otherwise break the exact comparisons below.
        Announcer::clearHistoryForTests();
        QWidget window;
        window.resize(420, 300);
        auto *card = new AudioErrorToastWidget(&window);
        card->setError(LoadingError{QStringLiteral("播放失败"), QStringLiteral("网络错误"), std::nullopt});
        card->resize(388, card->heightForWidth(388));
        QVERIFY(Announcer::history().isEmpty()); // not shown yet
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Showing the card reads out the error set beforehand, exactly once.
        QCOMPARE(Announcer::history(), QStringList{QStringLiteral("播放失败: 网络错误")});
        // A new error while shown is read out too; the same one again is not.
        card->setError(LoadingError{QStringLiteral("播放失败"), QStringLiteral("服务器错误"), std::nullopt});
        card->setError(LoadingError{QStringLiteral("播放失败"), QStringLiteral("服务器错误"), std::nullopt});
        // Three setError calls leave two entries, oldest first, because the repeated error adds
        // nothing.
        QCOMPARE(Announcer::history(),
                 (QStringList{QStringLiteral("播放失败: 网络错误"), QStringLiteral("播放失败: 服务器错误")}));
    }

    void theCoverFitsTheWindow_data() {
        QTest::addColumn<double>("w");
        QTest::addColumn<double>("h");
        QTest::addColumn<double>("size");
        // Values must be written as doubles: Qt Test checks the type of streamed data against the
        // column, and a plain 320 would be rejected as an int.
        QTest::newRow("portrait 320 x 640") << 320.0 << 640.0 << 160.0;
        QTest::newRow("desktop 1280 x 800") << 1280.0 << 800.0 << 200.0;
        QTest::newRow("narrow 420 x 800") << 420.0 << 800.0 << 180.0;
        // With little height the height decides: 144 is 0.4 of 360, far less than the 900 of width
        // would allow.
        QTest::newRow("short landscape 900 x 360") << 900.0 << 360.0 << 144.0;
        QTest::newRow("tiny") << 90.0 << 500.0 << 50.0;
        QTest::newRow("tall and wide portrait 1000 x 2000") << 1000.0 << 2000.0 << 300.0;
    }
    void theCoverFitsTheWindow() {
        QFETCH(double, w);
        QFETCH(double, h);
        QFETCH(double, size);
        // QCOMPARE compares doubles with a small relative tolerance, so rounding in the last
        // digits does not fail a row.
        QCOMPARE(AudioPlayingLayout::coverSize(w, h), size);
    }

    void theTransportRowSpreadsOverItsWidth_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("icon");
        QTest::addColumn<double>("gap");
        // Dividing 20.0 rather than 20 avoids integer division, which would give 3 instead of
        // 3.33.
        QTest::newRow("296") << 296.0 << true << 36 << 24 << 20.0 / 6;
        QTest::newRow("340") << 340.0 << false << 44 << 26 << 16.0 / 6;
        // Gaps share what the fixed parts leave: 340 - 16 and 400 - 76 are both 324. The compact
        // row leaves 296 - 20 = 276, and the difference of 48 is six buttons that are 8 smaller.
        QTest::newRow("400") << 400.0 << false << 44 << 28 << 76.0 / 6;
        // An even split would give (700 - 324) / 6, about 62.7, so this row pins the upper limit
        // of 30.
        QTest::newRow("700") << 700.0 << false << 44 << 28 << 30.0;
        // Here the split would be negative, (200 - 276) / 6, so the gap stops at the lower limit
        // of 2.
        QTest::newRow("200") << 200.0 << true << 36 << 24 << 2.0;
    }
    void theTransportRowSpreadsOverItsWidth() {
        QFETCH(double, width);
        QFETCH(bool, compact);
        QFETCH(int, button);
        QFETCH(int, icon);
        QFETCH(double, gap);
        const AudioPlayingLayout::TransportMetrics m = AudioPlayingLayout::transportMetrics(width);
        QCOMPARE(m.compact, compact);
        QCOMPARE(m.buttonSize, button);
        QCOMPARE(m.iconSize, icon);
        // Sixths have no exact binary form, hence the tolerance; the message prints the actual
        // gap, which a bare QVERIFY would not.
        QVERIFY2(qAbs(m.gap - gap) < 0.01, qPrintable(QString::number(m.gap)));
    }

    void iconsFollowTheWindowWidth_data() {
        QTest::addColumn<double>("w");
        QTest::addColumn<int>("function");
        QTest::addColumn<int>("star");
        QTest::addColumn<int>("download");
        QTest::addColumn<int>("chip");
        // 360 still belongs to the small set and 361 to the large one, which fixes the boundary as
        // inclusive; 1280 shows no further step up.
        QTest::newRow("360") << 360.0 << 32 << 24 << 26 << 36;
        QTest::newRow("361") << 361.0 << 36 << 28 << 32 << 42;
        QTest::newRow("1280") << 1280.0 << 36 << 28 << 32 << 42;
    }
    void iconsFollowTheWindowWidth() {
        QFETCH(double, w);
        QFETCH(int, function);
        QFETCH(int, star);
        QFETCH(int, download);
        QFETCH(int, chip);
        QCOMPARE(AudioPlayingLayout::functionIconSize(w), function);
        QCOMPARE(AudioPlayingLayout::starIconSize(w), star);
        QCOMPARE(AudioPlayingLayout::downloadIconSize(w), download);
        QCOMPARE(AudioPlayingLayout::speedChipSize(w), chip);
    }

    void theSleepBadgeCountsMinutesUp_data() {
        QTest::addColumn<int>("secondsLeft"); // -1: no timer
        QTest::addColumn<bool>("stopAfterCurrent");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("tooltip");
        // Minutes round up: 61 seconds is more than one minute, so the badge says 2.
        QTest::newRow("61 s") << 61 << false << "剩2分"
                              << "定时关闭，倒计时中";
        // The test adds 300 ms, making 60.3 seconds, yet 1 is expected: the fraction of a second
        // is dropped before rounding up.
        QTest::newRow("60 s") << 60 << false << "剩1分"
                              << "定时关闭，倒计时中";
        // Uses -2 because -1 is taken as the marker for no timer. A time already past shows 0, not
        // a negative number.
        QTest::newRow("just passed") << -2 << false << "剩0分"
                                     << "定时关闭，倒计时中";
        QTest::newRow("an hour") << 3600 << false << "剩60分"
                                 << "定时关闭，倒计时中";
        // 100000 seconds round up to 1667 minutes, so the badge is capped at 999.
        QTest::newRow("very far") << 100000 << false << "剩999分"
                                  << "定时关闭，倒计时中";
        QTest::newRow("stop after current") << -1 << true << "本集后"
                                            << "定时关闭，播完本集";
        QTest::newRow("nothing") << -1 << false << ""
                                 << "定时关闭";
    }
    void theSleepBadgeCountsMinutesUp() {
        QFETCH(int, secondsLeft);
        QFETCH(bool, stopAfterCurrent);
        QFETCH(QString, badge);
        QFETCH(QString, tooltip);
        // A fixed `now` keeps the result independent of the clock and of how long the test takes.
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
        std::optional<QDateTime> endsAt;
        // For -1 the end time stays empty, which is how the functions are told that no timer runs.
        if (secondsLeft != -1)
            endsAt = now.addMSecs(qint64(secondsLeft) * 1000 + 300);
        // A missing badge becomes an empty string so that it can be compared with the text column.
        QCOMPARE(AudioPlayingLayout::sleepTimerBadge(endsAt, stopAfterCurrent, now).value_or(QString()), badge);
        QCOMPARE(AudioPlayingLayout::sleepTimerTooltip(endsAt, stopAfterCurrent), tooltip);
    }
};

// The include that follows brings in the class's meta-object code; it is needed because a Q_OBJECT
// class is defined in a source file rather than a header.
QY_TEST_MAIN(TestPlayerControls)
#include "tst_player_controls.moc"
