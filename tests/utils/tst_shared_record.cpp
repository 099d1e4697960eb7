/*
 * Checks a holder that shares one record between copies and separates them only on a write. The
 * tests compare addresses as well as contents, because equal contents alone cannot tell a shared
 * record from a copied one. Reading goes through the const operators, while changes go through
 * edit(), which also turns an empty holder into a filled one.
 */
#include "test_env.h"

#include "bean/audio_bean.h"
#include "utils/shared_record.h"

#include <QtTest>

namespace {
// The name is derived from the id, so records with different ids differ in two fields and the same
// id gives equal but separate records.
AudioBean record(const QString &id) {
    AudioBean e;
    e.id = id;
    e.name = QStringLiteral("节目") + id;
    return e;
}
} // namespace

class TestSharedRecord : public QObject {
    Q_OBJECT
private slots:
    void copiesShareOneRecordAndReadingNeverCopies() {
        const SharedRecord<AudioBean> original = record(QStringLiteral("e1"));
        const SharedRecord<AudioBean> copy = original;
        QVERIFY(copy.isSharedWith(original));
        // Equal addresses show that both holders read the very same object.
        QCOMPARE(&*copy, &*original);
        QCOMPARE(copy->name, std::optional<QString>(QStringLiteral("节目e1")));
        // The record's texts are the caller's strings, not copies of them.
        const AudioBean given = record(QStringLiteral("e2"));
        const SharedRecord<AudioBean> held = given;
        QVERIFY(held->name->isSharedWith(*given.name));
    }

    // Whether the record was shared when it was changed, and what the other holder sees afterwards.
    void editChangesOnlyThisHoldersRecord_data() {
        QTest::addColumn<bool>("shared");
        QTest::newRow("shared with another holder") << true;
        QTest::newRow("held alone") << false;
    }
    void editChangesOnlyThisHoldersRecord() {
        QFETCH(bool, shared);
        SharedRecord<AudioBean> mine = record(QStringLiteral("e1"));
        std::optional<SharedRecord<AudioBean>> other;
        if (shared)
            other = mine;
        // Kept only to be compared with the address after the edit; it is not read through.
        const AudioBean *before = &*mine;
        mine.edit().name = QStringLiteral("改过");
        QCOMPARE(mine->name, std::optional<QString>(QStringLiteral("改过")));
        // A record held alone is changed in place; a shared one is copied first and the other keeps it as it was.
        QCOMPARE(&*mine == before, !shared);
        if (other) {
            QCOMPARE((*other)->name, std::optional<QString>(QStringLiteral("节目e1")));
            QVERIFY(!mine.isSharedWith(*other));
        }
    }

    void emptyHoldsNothingUntilEdited() {
        SharedRecord<AudioBean> none;
        QVERIFY(!none);
        QVERIFY(none == std::nullopt);
        // An empty holder yields the fallback, and the check below shows that it is still empty
        // afterwards when edit() is called on it.
        QCOMPARE(none.value_or(record(QStringLiteral("x"))).id, std::optional<QString>(QStringLiteral("x")));
        // An empty optional must give an empty holder, not one that holds a default record.
        SharedRecord<AudioBean> fromOptional = std::optional<AudioBean>();
        QVERIFY(!fromOptional.has_value());
        // Editing an empty holder creates a record first, so has_value() turns true without any
        // assignment; reset() takes it back to empty.
        none.edit().id = QStringLiteral("e9");
        QVERIFY(none.has_value());
        QCOMPARE(none->id, std::optional<QString>(QStringLiteral("e9")));
        none.reset();
        QVERIFY(!none.has_value());
    }

    void equalityComparesTheRecords() {
        const SharedRecord<AudioBean> a = record(QStringLiteral("e1"));
        const SharedRecord<AudioBean> b = record(QStringLiteral("e1"));
        // Proves that the two records are separate objects, so the equality on the next line has
        // to come from comparing contents.
        QVERIFY(!a.isSharedWith(b));
        QVERIFY(a == b);
        QVERIFY(!(a == SharedRecord<AudioBean>(record(QStringLiteral("e2")))));
        QVERIFY(a == std::optional<AudioBean>(record(QStringLiteral("e1"))));
        // A filled holder differs from an empty one, while two empty ones are equal, as with
        // std::optional.
        QVERIFY(!(a == SharedRecord<AudioBean>()));
        QVERIFY(SharedRecord<AudioBean>() == SharedRecord<AudioBean>());
    }
};

QY_TEST_MAIN(TestSharedRecord)
#include "tst_shared_record.moc"
