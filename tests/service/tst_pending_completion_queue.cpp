/*
 * Tests PendingCompletionQueue with no network and no real preferences file. Harness gives the
 * queue four callbacks (send, identity, load, save) that work on the harness's own fields, so a
 * test sets a field, awaits add, remove or flush, and then compares the stored text, the records
 * sent and the records still pending. Records are built by guest() and account(), one for each
 * kind of owner. Tests that flush pin the wall clock first, because a flush prunes by age and the
 * records are dated relative to kNow. Slots ending in _data fill the rows for the slot of the same
 * name.
 */
#include "test_env.h"

#include "service/pending_completion_queue.h"
#include "utils/app_clock.h"
#include "utils/shared_result.h"

#include <QtTest>

#include <stdexcept>

using namespace std::chrono_literals;

namespace {
constexpr qint64 kNow = 1'800'000'000'000; // a fixed wall time for the age limit

// A record owned by a device: tokenSubject stays at its default, so key() files it under "d:" and
// the device. With the default time its age is zero under a ClockPin.
PendingCompletion guest(const QString &episode, int seconds, qint64 createdAtMs = kNow, const QString &device = "d9") {
    PendingCompletion r;
    r.episodeId = episode;
    r.seconds = seconds;
    r.deviceId = device;
    r.createdAtMs = createdAtMs;
    return r;
}

// A record owned by an account. It leaves deviceId alone because a record has one owner: the
// loader drops an element that names both a subject and a device.
PendingCompletion account(const QString &episode, int seconds, const QString &subject) {
    PendingCompletion r;
    r.episodeId = episode;
    r.seconds = seconds;
    r.tokenSubject = subject;
    r.createdAtMs = kNow;
    return r;
}

// The form a token's middle part has: the URL-safe alphabet without the closing '='. The 14 bytes
// of {"sub":"u-22"} give 19 characters here, where padded base64 would give 20.
QString base64Url(const QByteArray &bytes) {
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The stored text and the sends, with switches for a store that cannot be read or written.
struct Harness {
    // What load returns and save replaces. A test that starts from existing records sets it before
    // its first call on the queue.
    QString stored;
    bool loadFails = false;
    bool saveFails = false;
    // Counts the writes that went through; a failing save throws before it gets to the increment.
    int saves = 0;
    // Read through the callback whenever the queue asks, so a test can sign in or out between two
    // flushes. It starts as the guest on d9, the device guest() uses by default.
    CompletionIdentity identity{QStringLiteral("d9"), false, QString()};
    // Each attempt to send, in order, whatever its result.
    QList<PendingCompletion> sent;
    // Decides the result of a send. The send callback looks it up at call time, so a test may
    // replace it after the queue has been built.
    std::function<QCoro::Task<CompletionSendResult>(PendingCompletion)> answer = [](PendingCompletion) {
        return ready(CompletionSendResult::confirmed);
    };
    // Declared after the fields its callbacks use, so those exist before the queue does and
    // outlive it. The callbacks hold this, so a harness must stay where it was constructed.
    PendingCompletionQueue queue{[this](PendingCompletion r) {
                                     // Noted before the answer runs, so an answer that throws
                                     // still counts as an attempt.
                                     sent.append(r);
                                     return answer(r);
                                 },
                                 [this] { return identity; },
                                 [this]() -> QCoro::Task<QString> {
                                     // Thrown inside a coroutine, so the error reaches the queue
                                     // when it awaits the task and not from the call itself.
                                     if (loadFails)
                                         throw std::runtime_error("store unreadable");
                                     QString copy = stored;
                                     co_return copy;
                                 },
                                 [this](QString text) -> QCoro::Task<> {
                                     // Comes before the assignment, so a failed write leaves the
                                     // earlier text as it was.
                                     if (saveFails)
                                         throw std::runtime_error("disk full");
                                     stored = text;
                                     ++saves;
                                     co_return;
                                 }};

    // A task that is finished with the given result. It is static so that answers without captures
    // can use it.
    static QCoro::Task<CompletionSendResult> ready(CompletionSendResult result) { co_return result; }

    // Asks the queue and not the stored text, so it includes records held in memory alone, and it
    // may make the queue load the store first.
    QList<PendingCompletion> items() { return awaitTask(queue.pending()); }
    QList<int> seconds() {
        QList<int> out;
        for (const PendingCompletion &r : items())
            out << r.seconds;
        return out;
    }
    // Keeps the list's order, which is what most callers compare; it serves the pending records as
    // well as the sent ones.
    QStringList episodes(const QList<PendingCompletion> &records) {
        QStringList out;
        for (const PendingCompletion &r : records)
            out << r.episodeId;
        return out;
    }
};

// Holds the shared AppClock at kNow for the length of a test. The destructor resets it, otherwise
// the next test would run on the pinned time.
struct ClockPin {
    ClockPin() {
        AppClock::instance().setWallSourceForTests([] { return kNow; });
    }
    ~ClockPin() { AppClock::instance().reset(); }
};
} // namespace

class TestPendingCompletionQueue : public QObject {
    Q_OBJECT
private slots:
    // A subject comes out when the text, with or without "Bearer ", has exactly three parts and
    // the middle one is a base64url JSON object whose sub is a string. The other rows expect an
    // empty subject, not an error.
    void tokenSubject_data() {
        QTest::addColumn<QString>("authorization");
        QTest::addColumn<QString>("subject");
        // The second field puts bytes outside ASCII into the payload, so the decoding has to cope
        // with UTF-8.
        const QString payload = base64Url(R"({"sub":"u-1","n":"名字"})");
        QTest::newRow("bearer header") << "Bearer h." + payload + ".s"
                                       << "u-1";
        QTest::newRow("bare token") << "h." + payload + ".s"
                                    << "u-1";
        QTest::newRow("padding left out") << "Bearer h." + base64Url(R"({"sub":"u-22"})") + ".s"
                                          << "u-22";
        QTest::newRow("two parts") << "Bearer h." + payload << "";
        QTest::newRow("four parts") << "Bearer h." + payload + ".s.x"
                                    << "";
        QTest::newRow("payload not JSON") << "Bearer h." + base64Url("not json") + ".s"
                                          << "";
        QTest::newRow("payload not base64") << "Bearer h.%%%.s"
                                            << "";
        // A number is not turned into text: the result is empty, not "12".
        QTest::newRow("numeric sub") << "Bearer h." + base64Url(R"({"sub":12})") + ".s"
                                     << "";
        // Valid JSON that even contains the word sub, but has no fields to look it up in.
        QTest::newRow("payload an array") << "Bearer h." + base64Url(R"(["sub"])") + ".s"
                                          << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void tokenSubject() {
        QFETCH(QString, authorization);
        QFETCH(QString, subject);
        QCOMPARE(tokenSubjectOf(authorization), subject);
    }

    void recordsBelongToTheirOwnIdentityOnly_data() {
        QTest::addColumn<bool>("accountRecord");
        QTest::addColumn<bool>("hasToken");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("belongs");
        QTest::newRow("account, same subject") << true << true << "u-1"
                                               << "d9" << true;
        QTest::newRow("account, other subject") << true << true << "u-2"
                                                << "" << false;
        // The matching device does not help, since an account record goes by its subject.
        QTest::newRow("account, as guest") << true << false << ""
                                           << "d9" << false;
        QTest::newRow("guest, same device") << false << false << ""
                                            << "d9" << true;
        QTest::newRow("guest, other device") << false << false << ""
                                             << "d8" << false;
        // The device matches, but a signed-in identity does not take over what the guest left
        // behind.
        QTest::newRow("guest, signed in on the device") << false << true << "u-1"
                                                        << "d9" << false;
        // A token whose subject cannot be read still means signed in, so the guest's records stay
        // out of reach.
        QTest::newRow("guest, token without subject") << false << true << ""
                                                      << "d9" << false;
    }
    void recordsBelongToTheirOwnIdentityOnly() {
        QFETCH(bool, accountRecord);
        QFETCH(bool, hasToken);
        QFETCH(QString, subject);
        QFETCH(QString, device);
        QFETCH(bool, belongs);
        // The record is owned by u-1 or by d9; the rows vary the identity it is held against.
        const PendingCompletion record = accountRecord ? account("e1", 60, "u-1") : guest("e1", 60);
        QCOMPARE(record.belongsTo(CompletionIdentity{device, hasToken, subject}), belongs);
    }

    void sameEpisodeAndIdentityKeepsTheLongerLength_data() {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<QStringList>("order");
        // The shorter one arriving later is dropped; the longer one arriving later replaces the earlier and goes
        // to the end.
        QTest::newRow("1200 then 1190") << 1200 << 1190 << QStringList{"AB12", "other"};
        // The list is AB12 (1190), other; adding ab12 with 1200 takes the first one out and
        // appends the new one, so the later spelling is kept as well.
        QTest::newRow("1190 then 1200") << 1190 << 1200 << QStringList{"other", "ab12"};
    }
    void sameEpisodeAndIdentityKeepsTheLongerLength() {
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(QStringList, order);
        TestEnv env;
        Harness h;
        awaitTask(h.queue.add(guest("AB12", first)));
        awaitTask(h.queue.add(guest("other", 10)));
        awaitTask(h.queue.add(guest("ab12", second))); // letter case does not make another episode
        const QList<PendingCompletion> items = h.items();
        QCOMPARE(h.episodes(items), order);
        // The pattern finds the record under either spelling. Both rows must end with 1200,
        // whichever length came first.
        QCOMPARE(items.at(order.indexOf(QRegularExpression("(?i)ab12"))).seconds, 1200);
        // The key is the episode id in lower case plus the owner, with "d:" or "s:" in front so
        // that a device and a subject of the same text stay apart.
        QCOMPARE(guest("AB12", 1).key(), QStringLiteral("ab12|d:d9"));
        QCOMPARE(account("AB12", 1, "u-1").key(), QStringLiteral("ab12|s:u-1"));

        // Another identity is another record.
        awaitTask(h.queue.add(account("AB12", 1000, "u-1")));
        // 1000 is less than the 1200 already held for the guest, yet the record is kept: lengths
        // are compared within one key.
        QCOMPARE(h.items().size(), 3);
    }

    void storedFormHasFixedKeysAndDropsMalformedElements() {
        TestEnv env;
        Harness h;
        // Nine elements, of which the first and the last are good. The others lack a time, name
        // two owners or none, write seconds as 60.0, give a number as album, lack an episode id or
        // are not objects. A bad element does not cost the good ones around it, and null or
        // missing optional fields are accepted.
        h.stored = QStringLiteral(
            R"([{"episodeId":"e1","seconds":60,"albumId":null,"platformType":3,"tokenSubject":"","deviceId":"d9","createdAtMs":5},)"
            R"({"episodeId":"no-time","seconds":60,"albumId":"","platformType":null,"tokenSubject":"","deviceId":"d9"},)"
            R"({"episodeId":"both","seconds":60,"tokenSubject":"u","deviceId":"d9","createdAtMs":5},)"
            R"({"episodeId":"neither","seconds":60,"tokenSubject":"","deviceId":"","createdAtMs":5},)"
            R"({"episodeId":"real-seconds","seconds":60.0,"tokenSubject":"","deviceId":"d9","createdAtMs":5},)"
            R"({"episodeId":"album-number","seconds":60,"albumId":7,"tokenSubject":"","deviceId":"d9","createdAtMs":5},)"
            R"({"seconds":60,"tokenSubject":"u","deviceId":"","createdAtMs":5},)"
            R"("text",)"
            R"({"episodeId":"e2","seconds":30,"tokenSubject":"u-1","deviceId":"","createdAtMs":6}])");
        QCOMPARE(h.episodes(h.items()), (QStringList{"e1", "e2"}));
        QCOMPARE(h.items().first().platformType, std::optional<qint64>(3));
        QCOMPARE(h.saves, 0); // reading alone writes nothing

        PendingCompletion album = guest("e3", 90, 7);
        album.albumId = QStringLiteral("a1");
        // The first change writes the whole list anew, so the loaded records take the fixed form
        // too: a null or missing album becomes "", a missing platformType becomes null, and the
        // dropped elements are gone from the store.
        awaitTask(h.queue.add(album));
        QCOMPARE(
            h.stored,
            QStringLiteral(
                R"([{"episodeId":"e1","seconds":60,"albumId":"","platformType":3,"tokenSubject":"","deviceId":"d9","createdAtMs":5},)"
                R"({"episodeId":"e2","seconds":30,"albumId":"","platformType":null,"tokenSubject":"u-1","deviceId":"","createdAtMs":6},)"
                R"({"episodeId":"e3","seconds":90,"albumId":"a1","platformType":null,"tokenSubject":"","deviceId":"d9","createdAtMs":7}])"));
    }

    void unreadableTextGivesNoRecords_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("not JSON") << "[{";
        QTest::newRow("an object") << R"({"episodeId":"e1"})";
    }
    // Here the load itself succeeds and the text is no list, which counts as an empty queue. A
    // load that throws is treated differently: the queue then holds back its writes.
    void unreadableTextGivesNoRecords() {
        QFETCH(QString, text);
        TestEnv env;
        Harness h;
        h.stored = text;
        QVERIFY(h.items().isEmpty());
    }

    void flushPrunesByAgeAndNumber() {
        TestEnv env;
        ClockPin clock;
        Harness h;
        h.identity = CompletionIdentity{QStringLiteral("nobody"), false, QString()}; // nothing is sent
        // The limit itself is still allowed: an age of maxAgeMs + 1 is pruned and an age of
        // exactly maxAgeMs stays.
        awaitTask(h.queue.add(guest("too-old", 1, kNow - PendingCompletionQueue::maxAgeMs - 1)));
        awaitTask(h.queue.add(guest("thirty-days", 1, kNow - PendingCompletionQueue::maxAgeMs)));
        awaitTask(h.queue.flush());
        QCOMPARE(h.episodes(h.items()), QStringList{"thirty-days"});

        // 201 recent ones with the oldest in the middle of the list: that one goes.
        Harness full;
        full.identity = h.identity;
        // e100 is dated kNow - 51,000 and the others from kNow - 1000 to kNow - 800. Pruning by
        // position would take e0, pruning by time takes e100.
        for (int i = 0; i < 201; ++i)
            awaitTask(full.queue.add(guest(QStringLiteral("e%1").arg(i), 1, kNow - 1000 + (i == 100 ? -50'000 : i))));
        // Adding does not enforce the limit of 200; the flush does.
        QCOMPARE(full.items().size(), 201);
        awaitTask(full.queue.flush());
        const QStringList kept = full.episodes(full.items());
        QCOMPARE(kept.size(), 200);
        QVERIFY(!kept.contains("e100"));
        // The records that stay keep their order.
        QCOMPARE(kept.first(), QStringLiteral("e0"));
        QVERIFY(full.sent.isEmpty());
        // The key name appears once per record, so this counts the records in the written text.
        QCOMPARE(full.stored.count(QStringLiteral("\"episodeId\"")), 200);
    }

    void flushSendsOwnRecordsAndRemovesTheSettledOnes() {
        TestEnv env;
        ClockPin clock;
        Harness h;
        awaitTask(h.queue.add(guest("confirmed", 1)));
        awaitTask(h.queue.add(account("other-identity", 1, "u-1")));
        awaitTask(h.queue.add(guest("not-counted", 1)));
        awaitTask(h.queue.add(guest("busy", 1)));
        // Confirmed and notCompleted both settle a record and remove it; skipped leaves it in the
        // queue for a later flush.
        h.answer = [](PendingCompletion r) {
            if (r.episodeId == "not-counted")
                return Harness::ready(CompletionSendResult::notCompleted);
            if (r.episodeId == "busy")
                return Harness::ready(CompletionSendResult::skipped);
            return Harness::ready(CompletionSendResult::confirmed);
        };
        awaitTask(h.queue.flush());
        // The account's record is passed over without a call to send, and the pass goes on behind
        // it.
        QCOMPARE(h.episodes(h.sent), (QStringList{"confirmed", "not-counted", "busy"}));
        QCOMPARE(h.episodes(h.items()), (QStringList{"other-identity", "busy"}));

        // The account's turn comes with its identity.
        h.sent.clear();
        h.identity = CompletionIdentity{QStringLiteral("d9"), true, QStringLiteral("u-1")};
        h.answer = [](PendingCompletion) { return Harness::ready(CompletionSendResult::confirmed); };
        awaitTask(h.queue.flush());
        QCOMPARE(h.episodes(h.sent), QStringList{"other-identity"});
        // busy belongs to the guest, so it is neither sent nor removed while u-1 is signed in.
        QCOMPARE(h.episodes(h.items()), QStringList{"busy"});
    }

    void failedSendRotatesTheRecordAndEndsThePass_data() {
        QTest::addColumn<bool>("throws");
        QTest::newRow("failed") << false;
        QTest::newRow("resend throws") << true;
    }
    // A failure moves the record to the end and stops the pass, so b and c are not tried now and
    // the next flush begins with b. An exception from the send has the same effect and is logged
    // besides.
    void failedSendRotatesTheRecordAndEndsThePass() {
        QFETCH(bool, throws);
        TestEnv env;
        ClockPin clock;
        Harness h;
        for (const char *id : {"a", "b", "c"})
            awaitTask(h.queue.add(guest(id, 1)));
        // A coroutine lambda reads its captures from the lambda object, which h.answer keeps alive
        // while the task runs.
        h.answer = [throws](PendingCompletion) -> QCoro::Task<CompletionSendResult> {
            if (throws)
                throw std::runtime_error("socket closed");
            co_return CompletionSendResult::failed;
        };
        awaitTask(h.queue.flush());
        QCOMPARE(h.episodes(h.sent), QStringList{"a"});
        QCOMPARE(h.episodes(h.items()), (QStringList{"b", "c", "a"}));
        QCOMPARE(env.logLinesStartingWith("PendingCompletionQueue: resend failed: ").size(), throws ? 1 : 0);
        // The new order is written to the store too, so it is not lost with the queue object.
        QVERIFY(h.stored.indexOf("\"b\"") < h.stored.indexOf("\"a\""));
    }

    void flushesDuringAPassCauseExactlyOneMorePass() {
        TestEnv env;
        ClockPin clock;
        Harness h;
        awaitTask(h.queue.add(guest("e1", 1)));
        SharedResult<> gate;
        int calls = 0;
        // Skipped leaves e1 in the queue, so each pass sends it once and calls counts the passes.
        // The first call waits at the gate, which keeps the first pass open.
        h.answer = [&](PendingCompletion) -> QCoro::Task<CompletionSendResult> {
            if (++calls == 1) {
                QCoro::Task<> waiting = gate.result();
                co_await std::move(waiting);
            }
            co_return CompletionSendResult::skipped;
        };
        QCoro::Task<> first = h.queue.flush();
        // The first pass has to be inside its send before the next flushes are asked for, or they
        // would not fall within it.
        QTRY_COMPARE(calls, 1);
        QCoro::Task<> a = h.queue.flush();
        QCoro::Task<> b = h.queue.flush();
        QCoro::Task<> c = h.queue.flush();
        // Opened after all three requests are in, so they share the one pass that follows.
        gate.setValue();
        // All four tasks are awaited before the test returns, because the answer uses gate and
        // calls by reference.
        awaitTask(std::move(first));
        awaitTask(std::move(a));
        awaitTask(std::move(b));
        awaitTask(std::move(c));
        QCOMPARE(calls, 2);
        // A later flush is a new one.
        awaitTask(h.queue.flush());
        QCOMPARE(calls, 3);
    }

    void recordsAddedWhileTheStoreIsUnreadableJoinTheStoredOnes() {
        TestEnv env;
        ClockPin clock;
        Harness h;
        h.stored =
            QStringLiteral(R"([{"episodeId":"stored","seconds":5,"tokenSubject":"","deviceId":"d9","createdAtMs":1}])");
        h.loadFails = true;
        awaitTask(h.queue.add(guest("new", 7)));
        awaitTask(h.queue.add(guest("stored", 9)));
        QCOMPARE(h.saves, 0); // never overwrites what it could not read
        // Each add tried the load again and logged its failure; the records themselves were kept
        // in memory.
        QCOMPARE(env.logLinesStartingWith("PendingCompletionQueue: load failed: ").size(), 2);
        awaitTask(h.queue.flush()); // nothing is sent either
        QVERIFY(h.sent.isEmpty());

        h.loadFails = false;
        h.identity = CompletionIdentity{QStringLiteral("nobody"), false, QString()};
        // The first load that works merges both sides by the same rule as add: for the key of
        // "stored", the 9 s held in memory win over the 5 s in the text, which leaves two records
        // and not three.
        QCOMPARE(h.episodes(h.items()), (QStringList{"new", "stored"}));
        QCOMPARE(h.seconds(), (QList<int>{7, 9}));
        QCOMPARE(h.saves, 0); // reading marked the list for writing; the next change or prune writes it
        awaitTask(h.queue.flush());
        QCOMPARE(h.saves, 1);
        QVERIFY(h.stored.contains("\"new\""));
    }

    void failedWriteIsRetriedByTheNextPrune() {
        TestEnv env;
        ClockPin clock;
        Harness h;
        h.identity = CompletionIdentity{QStringLiteral("nobody"), false, QString()};
        h.saveFails = true;
        // The failed write does not fail the add: it is logged and the record stays in memory.
        awaitTask(h.queue.add(guest("e1", 1)));
        QCOMPARE(env.logLinesStartingWith("PendingCompletionQueue: persist failed: ").size(), 1);
        QCOMPARE(h.stored, QString());
        h.saveFails = false;
        // Nothing is sent and nothing is old enough to prune, so the write seen here is the one
        // still owed from the add.
        awaitTask(h.queue.flush());
        QVERIFY(h.stored.contains("\"e1\""));
        const int saves = h.saves;
        awaitTask(h.queue.flush()); // nothing changed, nothing pending: no write
        QCOMPARE(h.saves, saves);
    }

    // A match needs the same key and the same creation time, so a record that has since been
    // replaced under its key is not removed by mistake. The tiny times do no harm, as add, remove
    // and pending do not prune by age.
    void removeTakesOnlyTheSameRecord() {
        TestEnv env;
        Harness h;
        awaitTask(h.queue.add(guest("e1", 60, 5)));
        awaitTask(h.queue.remove(guest("E1", 60, 6))); // another creation time
        QCOMPARE(h.items().size(), 1);
        const int saves = h.saves;
        // E1 matches e1 because the key ignores letter case.
        awaitTask(h.queue.remove(guest("E1", 60, 5)));
        QVERIFY(h.items().isEmpty());
        QCOMPARE(h.saves, saves + 1);
        // An emptied queue is stored as an empty list, not as empty text.
        QCOMPARE(h.stored, QStringLiteral("[]"));
    }
};

QY_TEST_MAIN(TestPendingCompletionQueue)
#include "tst_pending_completion_queue.moc"
