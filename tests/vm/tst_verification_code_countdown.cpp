// The shared send-code control of the account screens: the e-mail pattern, the 60-second countdown on the app
// clock, the tap guard and each screen's order of countdown and request, against the fake backend over loopback.
#include "fake_backend.h"
#include "fake_plugins.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "net/app_net.h"
#include "repository/account_repository.h"
#include "utils/app_clock.h"
#include "vm/login/verification_code_countdown.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {
// App time runs this many times faster than real time: a whole countdown takes four real seconds.
constexpr double kCountdownClockSpeed = 15;

// Gives the path under which the fake backend both routes and counts a screen's request, so a test
// never spells a path out. It goes by the kind of request, so two screens that ask for the same
// kind of code share one route and one count.
std::string codePath(const VerificationCodeScreen &screen) {
    switch (screen.request) {
    case VerificationCodeScreen::Request::registerCode:
        return AccountRepository::sendRegisterCodePath.toStdString();
    case VerificationCodeScreen::Request::passwordResetCode:
        return AccountRepository::sendPasswordResetCodePath.toStdString();
    case VerificationCodeScreen::Request::changeEmailCode:
        return AccountRepository::sendChangeEmailCodePath.toStdString();
    }
    // Reached only by a value outside the three enumerators. Without a default case a compiler can
    // still warn when an enumerator is added and not handled above.
    return {};
}

// Data rows carry a screen as text, and this maps the text back to the shared row. Three names are
// matched exactly and everything else, "e-mail change" included, lands on the last return. The
// result is a reference, which the tests keep and hand to the countdown.
const VerificationCodeScreen &screenNamed(const QString &name) {
    if (name == QLatin1String("registration"))
        return VerificationCodeScreen::registration();
    if (name == QLatin1String("recovery"))
        return VerificationCodeScreen::recovery();
    if (name == QLatin1String("password change"))
        return VerificationCodeScreen::passwordChange();
    return VerificationCodeScreen::emailChange();
}

// A fake backend whose three send-code endpoints answer as told, a window to hold the loading box, and the app
// clock sped up.
struct CountdownFixture {
    // Members are destroyed in reverse order, so the environment outlives the server and the
    // window that work inside it.
    TestEnv env;
    FakeBackend server;
    QWidget window;

    // The same answer and status go to the routed endpoints, whichever screen the test is about.
    // With no arguments a send succeeds, so a request that slips past a check shows up both in the
    // count and as a success toast.
    explicit CountdownFixture(const std::string &answer = R"({"succeed":true})", int status = 200) {
        // Password change is not in the list: codePath knows three paths, and that screen's
        // request goes to one that is already routed here.
        for (const VerificationCodeScreen *screen :
             {&VerificationCodeScreen::registration(), &VerificationCodeScreen::recovery(),
              &VerificationCodeScreen::emailChange()})
            server.routeJson("GET", codePath(*screen), answer, status);
        if (!server.start())
            qFatal("fake backend did not start");
        // The order matters from here on. The asynchronous getter is awaited before instance() is
        // used, the address is stored once the server is up, and AppNet is reset last so that
        // nothing it set up earlier serves this test.
        awaitTask(UserData::getInstance());
        awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, qs(server.baseUrl())));
        AppNet::resetForTests();
        // Set after the start-up work and before a test makes its countdown. A test that needs
        // real time puts the factor back to 1 itself.
        AppClock::instance().setSpeedFactor(kCountdownClockSpeed);
        window.resize(400, 300);
        window.show();
    }
    QStringList toasts() { return env.toasts().texts; }
    std::size_t requests(const VerificationCodeScreen &screen) const { return server.count("GET", codePath(screen)); }
    // Takes the e-mail first, because the name is often left out, while the control's own tap()
    // takes the name first. The coroutine runs up to its first suspension inside this call, so the
    // checks and an immediate countdown start are already done when it returns.
    void tap(VerificationCodeCountdown &countdown, const QString &email, const QString &name = QString()) {
        running.push_back(countdown.tap(&window, name, email));
    }
    // Until every tap has been handled.
    bool settled() {
        // Spins the event loop for up to ten real seconds and answers false if a tap is still
        // pending then. Finished tasks stay in the list, so this covers the taps made since the
        // fixture was built; with no taps it is true at once.
        return QTest::qWaitFor(
            [this] {
                for (const QCoro::Task<> &task : running)
                    if (!task.isReady())
                        return false;
                return true;
            },
            10000);
    }
    // Keeps the tasks here rather than in the test, so a tap can be followed to its end even after
    // the control that started it has been destroyed.
    std::vector<QCoro::Task<>> running;
};
} // namespace

// Qt Test pairs a slot with the one of the same name ending in _data: the data slot runs first and
// the test body then runs once for each row it added. A failing QVERIFY or QCOMPARE returns from
// the current body and leaves the other rows to run.
class TestVerificationCodeCountdown : public QObject {
    Q_OBJECT
private slots:
    void thePatternTakesOnlyWholeAddresses_data();
    void thePatternTakesOnlyWholeAddresses();
    void theCountdownLabelsSixtySecondsOnTheAppClock();
    void theAccessibilityLabelFollowsTheScreen_data();
    void theAccessibilityLabelFollowsTheScreen();
    void theEmailChecksStopATapBeforeAnyRequest_data();
    void theEmailChecksStopATapBeforeAnyRequest();
    void eachScreenOrdersCountdownAndRequest_data();
    void eachScreenOrdersCountdownAndRequest();
    void aDoubleTapSendsOnceAndCountsOnce();
    void aTapInTheFirstSecondIsIgnored();
    void aFinishedCountdownTakesATapAgain();
    void anAnswerAfterTheControlIsGoneChangesNothing();
};

void TestVerificationCodeCountdown::thePatternTakesOnlyWholeAddresses_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("passes");
    QTest::newRow("one letter after the last dot") << "a@b.c" << false;
    QTest::newRow("dots and hyphens in both halves") << "a.b-c@d-e.f.gh" << true;
    QTest::newRow("a leading blank") << " a@b.cc" << false;
    QTest::newRow("a trailing blank") << "a@b.cc " << false;
    // In a regular expression a plain "$" also matches just before a final line break, so a
    // pattern that ended with it would let this text through.
    QTest::newRow("a trailing line break") << "a@b.cc\n" << false;
    // Guards against a pattern whose word class takes in letters of every script; the part before
    // the at sign has to be plain ASCII here.
    QTest::newRow("a Chinese character") << "张@b.cc" << false;
    QTest::newRow("percent and plus before the at") << "a%b+c_d@example.com" << true;
    QTest::newRow("capital letters") << "Listener@Example.COM" << true;
    QTest::newRow("no at") << "listener.example.com" << false;
    QTest::newRow("two ats") << "a@b@c.cc" << false;
    QTest::newRow("a digit at the end") << "a@b.c1" << false;
    // The pattern turns the empty text down as well, although the screens treat an empty field
    // apart from a mismatch, as the tap checks below show.
    QTest::newRow("empty") << "" << false;
}

void TestVerificationCodeCountdown::thePatternTakesOnlyWholeAddresses() {
    QFETCH(QString, text);
    QFETCH(bool, passes);
    TestEnv env;
    VerificationCodeCountdown countdown(VerificationCodeScreen::registration());
    QCOMPARE(countdown.matchesEmail(text), passes);
    QCOMPARE(VerificationCodeCountdown::emailPattern().match(text).hasMatch(), passes);
}

// Needs no backend, because start() is called directly and no tap asks for a code.
void TestVerificationCodeCountdown::theCountdownLabelsSixtySecondsOnTheAppClock() {
    TestEnv env;
    AppClock::instance().setSpeedFactor(kCountdownClockSpeed);
    VerificationCodeCountdown countdown(VerificationCodeScreen::registration());
    QCOMPARE(countdown.label(), QStringLiteral("获取验证码"));
    QCOMPARE(countdown.counter(), 60);
    QVERIFY(countdown.acceptsTap());

    // Label and time are taken inside the signal, so they show the state at the tick itself and
    // not what a later look would find.
    QStringList labels;
    QList<qint64> tickTimes;
    QObject::connect(&countdown, &VerificationCodeCountdown::changed, [&] {
        labels << countdown.label();
        tickTimes << AppClock::instance().monotonicMs();
    });
    // Read before start(), so the measured distance to a tick cannot come out shorter than the
    // wait itself.
    const qint64 startedAt = AppClock::instance().monotonicMs();
    countdown.start();
    // Nothing changes until the first tick, and the control takes no tap meanwhile.
    QCOMPARE(countdown.label(), QStringLiteral("获取验证码"));
    QCOMPARE(countdown.counter(), 60);
    QVERIFY(countdown.isCounting());
    QVERIFY(!countdown.acceptsTap());
    // A second start while it runs starts nothing.
    countdown.start();

    // Sixty app seconds at fifteen times the speed are four real seconds; the timeout of fifteen
    // leaves room for a slow machine.
    QTRY_COMPARE_WITH_TIMEOUT(labels.size(), 60, 15000);
    // 300 real milliseconds are 4.5 app seconds, in which a countdown still running would tick
    // about four times more.
    QTest::qWait(300); // no further tick follows
    QCOMPARE(labels.size(), 60);
    // Fifty-nine numbered labels, from 59 down to 1, and the closing one make sixty. Zero is never
    // shown: the sixtieth tick goes straight to the text that offers another send.
    QStringList expected;
    for (int left = 59; left >= 1; --left)
        expected << QString::number(left) + QStringLiteral("s重新获取");
    expected << QStringLiteral("重新获取");
    QCOMPARE(labels, expected);
    // The first tick a second after the start, and one a second after the other.
    QVERIFY2(tickTimes.first() - startedAt >= 950 && tickTimes.first() - startedAt < 2000,
             qPrintable(QString::number(tickTimes.first() - startedAt)));
    // Sixty ticks should end near 60000 app milliseconds. The upper bound also catches delays that
    // add up: three real milliseconds lost on each tick would be 3 × 15 × 60 = 2700 app
    // milliseconds, past the limit of 62000.
    QVERIFY2(tickTimes.last() - startedAt >= 59000 && tickTimes.last() - startedAt < 62000,
             qPrintable(QString::number(tickTimes.last() - startedAt)));
    // The counter is put back to 60 at the end rather than left at zero, so it reads the same as
    // before the first start. Only the label still tells that a code was asked for.
    QCOMPARE(countdown.counter(), 60);
    QVERIFY(!countdown.isCounting());
    QVERIFY(countdown.acceptsTap());
}

// Two screens describe the control to assistive technology and two give it an empty label, at rest
// as well as while counting. The counting text wraps the visible label, here "59s重新获取", in a
// sentence.
void TestVerificationCodeCountdown::theAccessibilityLabelFollowsTheScreen_data() {
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QString>("atRest");
    QTest::addColumn<QString>("afterFirstTick");
    QTest::newRow("registration") << "registration"
                                  << "获取验证码"
                                  << "验证码已发送,59s重新获取后可重发";
    QTest::newRow("recovery") << "recovery"
                              << "获取验证码"
                              << "验证码已发送,59s重新获取后可重发";
    QTest::newRow("password change") << "password change"
                                     << ""
                                     << "";
    QTest::newRow("e-mail change") << "e-mail change"
                                   << ""
                                   << "";
}

void TestVerificationCodeCountdown::theAccessibilityLabelFollowsTheScreen() {
    QFETCH(QString, screen);
    QFETCH(QString, atRest);
    QFETCH(QString, afterFirstTick);
    TestEnv env;
    AppClock::instance().setSpeedFactor(kCountdownClockSpeed);
    VerificationCodeCountdown countdown(screenNamed(screen));
    QCOMPARE(countdown.accessibleLabel(), atRest);
    QSignalSpy ticks(&countdown, &VerificationCodeCountdown::changed);
    countdown.start();
    // Until the first tick the counter stands at 60.
    QCOMPARE(countdown.accessibleLabel(), atRest);
    // Returns at the first tick. The next one is about 67 real milliseconds away, so the
    // comparisons below still see 59.
    QVERIFY(ticks.wait(5000));
    QCOMPARE(countdown.label(), QStringLiteral("59s重新获取"));
    QCOMPARE(countdown.accessibleLabel(), afterFirstTick);
}

// The screens differ in two ways. An empty field brings a toast on registration and recovery and
// is passed over in silence on the other two, and the wording for a mismatch is not the same in
// both pairs.
void TestVerificationCodeCountdown::theEmailChecksStopATapBeforeAnyRequest_data() {
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QStringList>("toasts");
    QTest::newRow("registration, empty") << "registration"
                                         << "" << QStringList{"邮箱不能为空"};
    QTest::newRow("registration, one letter at the end") << "registration"
                                                         << "a@b.c" << QStringList{"邮箱不匹配"};
    QTest::newRow("recovery, empty") << "recovery"
                                     << "" << QStringList{"邮箱不能为空"};
    QTest::newRow("recovery, a blank at the end") << "recovery"
                                                  << "a@b.cc " << QStringList{"邮箱不匹配"};
    QTest::newRow("password change, empty: ignored") << "password change"
                                                     << "" << QStringList{};
    QTest::newRow("password change, no match") << "password change"
                                               << "a@b" << QStringList{"邮箱规则不匹配"};
    QTest::newRow("e-mail change, empty: ignored") << "e-mail change"
                                                   << "" << QStringList{};
    QTest::newRow("e-mail change, no match") << "e-mail change"
                                             << "张@b.cc" << QStringList{"邮箱规则不匹配"};
}

void TestVerificationCodeCountdown::theEmailChecksStopATapBeforeAnyRequest() {
    QFETCH(QString, screen);
    QFETCH(QString, email);
    QFETCH(QStringList, toasts);
    CountdownFixture f;
    const VerificationCodeScreen &row = screenNamed(screen);
    VerificationCodeCountdown countdown(row);
    // A name is given on every row, so a stopped tap can only be put down to the e-mail.
    f.tap(countdown, email, QStringLiteral("listener"));
    QVERIFY(f.settled());
    // Gives a late toast or request time to turn up before the lines below check that there is
    // none.
    QTest::qWait(50);
    QCOMPARE(f.toasts(), toasts);
    QCOMPARE(f.requests(row), std::size_t(0));
    // A refused tap must leave the control as it was, or the listener could not correct the
    // address and tap again at once.
    QVERIFY(!countdown.isCounting());
    QVERIFY(countdown.acceptsTap());
}

// The counting column is the state after the answer has been handled, the toasts are listed in the
// order they appear, and the query is the raw text the server received.
void TestVerificationCodeCountdown::eachScreenOrdersCountdownAndRequest_data() {
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("counting");
    QTest::addColumn<QStringList>("toasts");
    QTest::addColumn<QString>("query");
    const QString sent = QStringLiteral("验证码已发送至邮箱，如未收到请检查垃圾箱");
    const QString notSent = QStringLiteral("验证码发送失败，请尝试更换邮箱");
    // The message in this body becomes the first toast of a refused request. A screen with a
    // failure text of its own adds that as the second.
    const QString failure = QStringLiteral(R"({"error":{"message":"发送太频繁"}})");
    // The at sign travels as %40. The test passes a name on every row, but registration and e-mail
    // change must leave it out of the query.
    QTest::newRow("registration, sent") << "registration"
                                        << R"({"succeed":true})" << 200 << true << QStringList{sent}
                                        << "email=a%40b.cc";
    // An answer with status 200 can still mean that nothing was sent. No request failed here, so
    // the screen's own toast stands alone and the countdown does not start.
    QTest::newRow("registration, not sent")
        << "registration"
        << R"({"succeed":false})" << 200 << false << QStringList{notSent} << "email=a%40b.cc";
    QTest::newRow("registration, refused")
        << "registration" << failure << 500 << false << QStringList{"发送太频繁", notSent} << "email=a%40b.cc";
    QTest::newRow("recovery, sent") << "recovery"
                                    << R"({"succeed":true})" << 200 << true << QStringList{sent}
                                    << "name=listener&email=a%40b.cc";
    // Recovery counts before it asks, so a refusal still leaves the countdown running.
    QTest::newRow("recovery, refused") << "recovery" << failure << 500 << true << QStringList{"发送太频繁", notSent}
                                       << "name=listener&email=a%40b.cc";
    // The countdown keeps running as on recovery, but the listener sees just the server's message.
    QTest::newRow("password change, refused: no toast of its own")
        << "password change" << failure << 500 << true << QStringList{"发送太频繁"} << "name=listener&email=a%40b.cc";
    // This endpoint answers with a bare JSON true or false and not with an object holding a
    // succeed field.
    QTest::newRow("e-mail change, sent") << "e-mail change"
                                         << "true" << 200 << true << QStringList{"验证码已发送，如未收到请检查垃圾箱"}
                                         << "email=a%40b.cc";
    // E-mail change counts before it asks, whatever the answer.
    QTest::newRow("e-mail change, not sent") << "e-mail change"
                                             << "false" << 200 << true << QStringList{notSent} << "email=a%40b.cc";
}

void TestVerificationCodeCountdown::eachScreenOrdersCountdownAndRequest() {
    QFETCH(QString, screen);
    QFETCH(QString, answer);
    QFETCH(int, status);
    QFETCH(bool, counting);
    QFETCH(QStringList, toasts);
    QFETCH(QString, query);
    CountdownFixture f(answer.toStdString(), status);
    const VerificationCodeScreen &row = screenNamed(screen);
    VerificationCodeCountdown countdown(row);
    // Taken from the screen's own row and not from a data column, so the check right after the tap
    // follows the configuration while the counting column fixes the outcome.
    const bool countsFirst = row.countdownStart == VerificationCodeScreen::CountdownStart::beforeRequest;
    f.tap(countdown, QStringLiteral("a@b.cc"), QStringLiteral("listener"));
    // A screen that counts first runs its countdown at once; registration waits for the answer.
    QCOMPARE(countdown.isCounting(), countsFirst);
    QVERIFY(f.settled());
    QTRY_COMPARE(f.toasts(), toasts);
    QCOMPARE(countdown.isCounting(), counting);
    // With the answer handled, the running countdown alone decides whether a tap is taken. After a
    // failed registration the control has to be free again for another try.
    QCOMPARE(countdown.acceptsTap(), !counting);
    QCOMPARE(f.requests(row), std::size_t(1));
    // A named copy of the log, because begin() and end() must come from the same vector and the
    // iterator is still used after the search.
    const std::vector<FakeRequest> log = f.server.requests();
    const auto request =
        std::find_if(log.begin(), log.end(), [&](const FakeRequest &r) { return r.path == codePath(row); });
    QVERIFY(request != log.end());
    QCOMPARE(qs(request->rawQuery), query);
}

void TestVerificationCodeCountdown::aDoubleTapSendsOnceAndCountsOnce() {
    CountdownFixture f;
    // Holds the answer back for 300 real milliseconds, which are 4.5 app seconds, so the countdown
    // ticks several times while the request is still open. Recovery suits this because it counts
    // before it asks.
    f.server.fault("GET", codePath(VerificationCodeScreen::recovery()), FakeFault{.delayBeforeHeadersMs = 300});
    VerificationCodeCountdown countdown(VerificationCodeScreen::recovery());
    QStringList labels;
    QList<qint64> tickTimes;
    QObject::connect(&countdown, &VerificationCodeCountdown::changed, [&] {
        labels << countdown.label();
        tickTimes << AppClock::instance().monotonicMs();
    });
    const qint64 startedAt = AppClock::instance().monotonicMs();
    f.tap(countdown, QStringLiteral("a@b.cc"), QStringLiteral("listener"));
    // No event is processed between the two taps, so the second meets the state the first left
    // behind at its suspension.
    f.tap(countdown, QStringLiteral("a@b.cc"), QStringLiteral("listener"));
    QVERIFY(f.settled());
    QTRY_COMPARE(f.toasts(), QStringList{"验证码已发送至邮箱，如未收到请检查垃圾箱"});
    QCOMPARE(f.requests(VerificationCodeScreen::recovery()), std::size_t(1));
    // One countdown: a tick a second, each number once.
    QTRY_VERIFY_WITH_TIMEOUT(labels.size() >= 3, 5000);
    // More ticks may have come in by now, so the first three are compared. A second countdown
    // would repeat a number or skip one.
    QCOMPARE(labels.mid(0, 3), (QStringList{"59s重新获取", "58s重新获取", "57s重新获取"}));
    // Three ticks take 3000 app milliseconds, and 2850 allows each to come 50 early. Two timers
    // driving one counter would get there in about half the time.
    QVERIFY2(tickTimes[2] - startedAt >= 2850, qPrintable(QString::number(tickTimes[2] - startedAt)));
}

void TestVerificationCodeCountdown::aTapInTheFirstSecondIsIgnored() {
    CountdownFixture f;
    // Real time here, so the first second after the start is long enough to tap in.
    AppClock::instance().setSpeedFactor(1);
    // At the fixture's speed the first second would last about 67 real milliseconds, too short to
    // place a tap in reliably.
    VerificationCodeCountdown countdown(VerificationCodeScreen::registration());
    f.tap(countdown, QStringLiteral("a@b.cc"));
    QVERIFY(f.settled());
    QVERIFY(countdown.isCounting());
    // Counter and label still look idle although the countdown runs, so whoever draws the control
    // must go by acceptsTap() and not by what is shown.
    QCOMPARE(countdown.counter(), 60);
    QCOMPARE(countdown.label(), QStringLiteral("获取验证码"));
    QVERIFY(!countdown.acceptsTap());
    f.tap(countdown, QStringLiteral("a@b.cc"));
    QVERIFY(f.settled());
    // The ignored tap leaves no trace: still one request, and one toast rather than two.
    QCOMPARE(f.requests(VerificationCodeScreen::registration()), std::size_t(1));
    QCOMPARE(f.toasts(), QStringList{"验证码已发送至邮箱，如未收到请检查垃圾箱"});
    // And after the first tick as well.
    QTRY_COMPARE_WITH_TIMEOUT(countdown.label(), QStringLiteral("59s重新获取"), 5000);
    f.tap(countdown, QStringLiteral("a@b.cc"));
    QVERIFY(f.settled());
    QCOMPARE(f.requests(VerificationCodeScreen::registration()), std::size_t(1));
}

void TestVerificationCodeCountdown::aFinishedCountdownTakesATapAgain() {
    CountdownFixture f;
    VerificationCodeCountdown countdown(VerificationCodeScreen::registration());
    f.tap(countdown, QStringLiteral("a@b.cc"));
    QVERIFY(f.settled());
    QVERIFY(countdown.isCounting());
    // This text differs from the label before the first start, so the wait cannot end before a
    // whole countdown has run.
    QTRY_COMPARE_WITH_TIMEOUT(countdown.label(), QStringLiteral("重新获取"), 15000);
    QCOMPARE(countdown.counter(), 60);
    QVERIFY(countdown.acceptsTap());
    f.tap(countdown, QStringLiteral("a@b.cc"));
    QVERIFY(f.settled());
    // The count includes the first send, so two means exactly one more.
    QCOMPARE(f.requests(VerificationCodeScreen::registration()), std::size_t(2));
    QVERIFY(countdown.isCounting());
}

void TestVerificationCodeCountdown::anAnswerAfterTheControlIsGoneChangesNothing() {
    CountdownFixture f;
    // The delay opens a gap between the request's arrival and its answer, in which the control can
    // be destroyed.
    f.server.fault("GET", codePath(VerificationCodeScreen::registration()), FakeFault{.delayBeforeHeadersMs = 300});
    auto countdown = std::make_unique<VerificationCodeCountdown>(VerificationCodeScreen::registration());
    f.tap(*countdown, QStringLiteral("a@b.cc"));
    // Waits for the server to log the request first. Destroying the control any earlier might test
    // a tap that never asked for anything.
    QTRY_COMPARE(f.requests(VerificationCodeScreen::registration()), std::size_t(1));
    countdown.reset();
    // The pending tap must still run to its end without its control; a coroutine left hanging
    // would make this time out.
    QVERIFY(f.settled());
    QTest::qWait(50);
    // The answer was a success, which would bring a toast if the control still existed.
    QVERIFY(f.toasts().isEmpty());
}

// The test class carries Q_OBJECT and is defined in a .cpp, so its moc output has to be included
// at the end of this same source.
QY_TEST_MAIN(TestVerificationCodeCountdown)
#include "tst_verification_code_countdown.moc"
