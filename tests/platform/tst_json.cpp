/*
 * Checks the JSON wrapper from text to value and back: object order and lookup, number kinds, and
 * the errors and nesting limit of parseJson. The object test runs one series of erasing, copying,
 * overwriting and clearing at three widths, since the container changes its way of looking up keys
 * at kIndexThreshold. The error tests look at what the message leaves out as much as at the
 * failure itself.
 */
#include "test_env.h"

#include "json/json.h"

#include <QtTest>

#include <string>

using qy::ordered_json;

namespace {
// Key and value share their number, so a lookup that lands on the wrong entry shows at once. Three
// keys give {"k0":0,"k1":1,"k2":2}; zero keys give {}.
std::string wideObjectText(int keys) {
    std::string text = "{";
    for (int i = 0; i < keys; ++i) {
        if (i)
            text += ',';
        text += "\"k" + std::to_string(i) + "\":" + std::to_string(i);
    }
    return text + "}";
}
} // namespace

class TestJson : public QObject {
    Q_OBJECT
private slots:
    // Objects small enough to be scanned and ones wide enough to be indexed must behave alike.
    void objectsKeepInsertionOrderAndFindEveryKey_data() {
        QTest::addColumn<int>("keys");
        QTest::newRow("scanned") << 5;
        // The boundary itself, where an off-by-one between scanning and indexing would show.
        QTest::newRow("at the index threshold") << int(qy::IndexedOrderedMap<std::string, int>::kIndexThreshold);
        QTest::newRow("indexed") << 3000;
    }
    void objectsKeepInsertionOrderAndFindEveryKey() {
        QFETCH(int, keys);
        ordered_json object = qy::parseJson(wideObjectText(keys));
        QCOMPARE(int(object.size()), keys);
        int expected = 0;
        for (const auto &item : object.items()) {
            QCOMPARE(item.key(), "k" + std::to_string(expected));
            QCOMPARE(item.value().get<int>(), expected);
            ++expected;
        }
        QVERIFY(object.contains("k0"));
        QVERIFY(!object.contains("missing"));
        QCOMPARE(object.at("k" + std::to_string(keys - 1)).get<int>(), keys - 1);

        // Erasing moves later keys down: every lookup must still land on its own key.
        object.erase("k1");
        QVERIFY(!object.contains("k1"));
        QCOMPARE(int(object.size()), keys - 1);
        // Visits about fifty keys: 3000 / 50 = 60 gives k0, k60, k120 and so on, while 5 / 50 = 0
        // is raised to 1 so that the loop advances.
        for (int i = 0; i < keys; i += std::max(1, keys / 50)) {
            // k1 was erased above, and operator[] on a mutable object would insert it again as
            // null.
            if (i == 1)
                continue;
            QCOMPARE(object["k" + std::to_string(i)].get<int>(), i);
        }
        // A copy answers on its own after the original changes.
        ordered_json copy = object;
        object["added"] = 1;
        object.erase("k0");
        QVERIFY(copy.contains("k0"));
        QVERIFY(!copy.contains("added"));
        QCOMPARE(copy.begin().key(), std::string("k0"));
        // Duplicate keys keep the first position and the last value.
        object["k2"] = "again";
        QCOMPARE(object["k2"].get<std::string>(), std::string("again"));
        object.clear();
        QVERIFY(!object.contains("k2"));
        // After clear a position remembered for the old k2 must not be used again; the new entry
        // is the only one.
        object["k2"] = 5;
        QCOMPARE(object.size(), size_t(1));
    }

    void integersStayDistinctFromReals() {
        const ordered_json value = qy::parseJson(R"({"b":2.0,"a":2})");
        QVERIFY(value["b"].is_number_float());
        QVERIFY(value["a"].is_number_integer());
        QCOMPARE(value.dump(), std::string(R"({"b":2.0,"a":2})"));
    }

    // Decoded texts may hold secrets and messages may end up in logs. The JSON library's own
    // errors quote the text they stopped at, so these rows plant recognisable pieces to search for
    // in the message.
    void undecodableTextsGiveOneErrorThatDoesNotQuoteThem_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("torn") << QByteArray("{\"token\":\"s3cr3t-value");
        QTest::newRow("bad literal") << QByteArray("{\"token\":s3cr3t}");
        QTest::newRow("number too large") << QByteArray("{\"a\": 1e400}");
        QTest::newRow("deeper than the limit") << QByteArray(300, '[') + QByteArray(300, ']');
        QTest::newRow("very deep") << QByteArray(60000, '[') + QByteArray(60000, ']');
        QTest::newRow("empty") << QByteArray();
    }
    void undecodableTextsGiveOneErrorThatDoesNotQuoteThem() {
        QFETCH(QByteArray, text);
        try {
            qy::parseJson(std::string_view(text.constData(), size_t(text.size())));
            QFAIL("decoded");
        } catch (const qy::JsonDecodeError &e) {
            const std::string message = e.what();
            QVERIFY(!message.empty());
            QVERIFY2(message.find("s3cr3t") == std::string::npos, message.c_str());
            QVERIFY2(message.find("1e400") == std::string::npos, message.c_str());
        }
    }

    void nestingUpToTheLimitDecodesAndBracketsInStringsDoNotCount() {
        // Exactly the limit must still decode; the 300-bracket row above lies beyond it.
        const std::string deep = std::string(qy::kMaxJsonDepth, '[') + std::string(qy::kMaxJsonDepth, ']');
        QVERIFY(qy::parseJson(deep).is_array());
        // The escaped quote in the middle is the trap: a scanner that took it for the end of the
        // string would count the 1000 braces after it. Only the outer object counts, so the depth
        // is 1.
        const std::string inString = "{\"a\":\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"}";
        QCOMPARE(qy::jsonNestingDepth(inString, 10), 1);
        QVERIFY(qy::parseJson(inString).is_object());
    }
};

QY_TEST_MAIN(TestJson)
#include "tst_json.moc"
