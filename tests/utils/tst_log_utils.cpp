/*
 * Reads back the lines that TestEnv captured to check the prefixes of the log helpers, the
 * debugPrint wrapper and the masking of header values. The masking test takes its names and values
 * from a table that says which must be hidden.
 */
#include "test_env.h"

#include "utils/log_utils.h"

#include <QtTest>

class TestLogUtils : public QObject {
    Q_OBJECT
private slots:
    void prefixesEachLine() {
        TestEnv env;
        LogUtils::log("plain");
        LogUtils::network("n");
        LogUtils::error("e");
        LogUtils::vexo("v");
        QCOMPARE(env.logLines(), (QStringList{"plain", "NETWORK: n", "ERROR: e", "VEXO: v"}));
    }

    void wrappedDebugPrintForwardsUnchanged() {
        TestEnv env;
        setupGlobalDebugPrint();
        debugPrint(QStringLiteral("原样 text"), 20);
        QCOMPARE(env.logLines(), QStringList{"原样 text"});
    }

    // The masked names vary in case and may hold the telling word inside a longer one, as
    // refreshToken does.
    void secretsNeverReachALine_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("masked");
        QTest::newRow("authorization") << "Authorization"
                                       << "Bearer eyJ.secret" << true;
        QTest::newRow("cookie") << "Cookie"
                                << "sid=secret" << true;
        QTest::newRow("token field") << "refreshToken"
                                     << "secret" << true;
        QTest::newRow("password") << "Password"
                                  << "hunter2secret" << true;
        QTest::newRow("vexo key") << "vexoKey"
                                  << "c2VjcmV0" << true;
        QTest::newRow("language") << "Language"
                                  << "zh_CN" << false;
        QTest::newRow("device id") << "X-Device-Id"
                                   << "dev-1" << false;
    }
    void secretsNeverReachALine() {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(bool, masked);
        const QString shown = LogUtils::loggableHeader(name, value);
        if (masked) {
            // Looks for the word "secret" as well as the whole value, so a value that is only
            // partly hidden fails too.
            QVERIFY2(!shown.contains(value) && !shown.contains("secret"), qPrintable(shown));
            // The masked text still has to tell the length, for example 17 for "Bearer
            // eyJ.secret".
            QVERIFY(shown.contains(QString::number(value.size())));
        } else {
            QCOMPARE(shown, value);
        }
        // An empty value stays empty and gets no mask.
        QCOMPARE(LogUtils::maskSecret(QString()), QString());
    }
};

QY_TEST_MAIN(TestLogUtils)
#include "tst_log_utils.moc"
