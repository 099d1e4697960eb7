/*
 * Builds failures of the HTTP client, passes them to AppUtils::showNetErrMsg and checks which
 * texts reach a recording toast plugin. The plugin is found through the global PluginRegistry, so
 * initTestCase has to install it before the first row runs. A data row describes a failure by
 * kind, message, status and body next to the expected text, and the test function turns those
 * columns into an HttpClientError. The recorded texts are emptied between rows, because the whole
 * list is compared.
 */
#include "fake_plugins.h"
#include "test_env.h"

#include "net/http_client_error.h"
#include "plugin_registry.h"
#include "utils/app_utils.h"

#include <QtTest>

#include "json/json.h"

using Kind = HttpClientError::Kind;

namespace {
const QString kNoConnection = QStringLiteral("网络未连接，请检查 Wi-Fi 或移动数据");
const QString kNetworkTrouble = QStringLiteral("网络异常，稍后再试");
const QString kUnknownFailure = QStringLiteral("请求失败：未知错误");
} // namespace

// QTest stores data columns by meta-type, so the enum must be known as one before addColumn and
// QFETCH use it.
Q_DECLARE_METATYPE(HttpClientError::Kind)

// The one toast a failed request gets, chosen from what the failure carries.
class TestNetErrMsg : public QObject {
    Q_OBJECT
private:
    PluginRegistry _registry;
    RecordingToast *_toasts = nullptr;

private slots:
    void initTestCase() {
        auto toasts = std::make_unique<RecordingToast>();
        // The raw pointer has to be taken before the move below, which leaves the local unique_ptr
        // null.
        _toasts = toasts.get();
        _registry.registerPlugin(QStringLiteral("RecordingToast"), std::move(toasts));
        PluginRegistry::setGlobal(&_registry);
    }
    // The registry is a member of this object, so the global pointer is cleared before the object
    // goes away.
    void cleanupTestCase() { PluginRegistry::setGlobal(nullptr); }
    void init() { _toasts->texts.clear(); }

    void showsOneToastChosenByTheFailure_data() {
        QTest::addColumn<HttpClientError::Kind>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("status");      // 0: no response arrived
        QTest::addColumn<QByteArray>("body"); // JSON; empty: the response had no body
        QTest::addColumn<QString>("toast");
        QTest::newRow("connection error")
            << Kind::connectionError << "Connection refused" << 0 << QByteArray() << kNoConnection;
        QTest::newRow("connection error without a message")
            << Kind::connectionError << "" << 0 << QByteArray() << kNoConnection;
        QTest::newRow("no response, with a message")
            << Kind::receiveTimeout << "timed out receiving after 30000 ms" << 0 << QByteArray() << kNetworkTrouble;
        // With neither message nor response a toast is still recorded, and its text is empty.
        QTest::newRow("no response, no message") << Kind::unknown << "" << 0 << QByteArray() << QString("");
        QTest::newRow("cancelled without a message") << Kind::cancel << "" << 0 << QByteArray() << QString("");
        // A response without a body gets its own text, not the general network one.
        QTest::newRow("response without a body")
            << Kind::badResponse << "HTTP status 502" << 502 << QByteArray() << kUnknownFailure;
        QTest::newRow("server's message")
            << Kind::badResponse << "HTTP status 400" << 400
            << QByteArray(R"({"error":{"code":7,"message":"邮箱已注册"}})") << QStringLiteral("邮箱已注册");
        // From this row on the body is valid JSON but has no text at error.message, and the
        // general network text is expected.
        QTest::newRow("error entry is text")
            << Kind::badResponse << "HTTP status 500" << 500 << QByteArray(R"({"error":"boom"})") << kNetworkTrouble;
        QTest::newRow("message is not text") << Kind::badResponse << "HTTP status 500" << 500
                                             << QByteArray(R"({"error":{"message":["a"]}})") << kNetworkTrouble;
        QTest::newRow("body is a list") << Kind::badResponse << "HTTP status 500" << 500
                                        << QByteArray(R"([{"error":{"message":"x"}}])") << kNetworkTrouble;
        QTest::newRow("body is text") << Kind::badResponse << "HTTP status 503" << 503
                                      << QByteArray(R"("Service Unavailable")") << kNetworkTrouble;
    }
    void showsOneToastChosenByTheFailure() {
        QFETCH(HttpClientError::Kind, kind);
        QFETCH(QString, message);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, toast);
        std::optional<HttpErrorResponse> response;
        // Status 502 with an empty body gives a response whose second field is false and whose
        // JSON is null; the parser is skipped because empty text is not valid JSON. Status 0
        // leaves the optional empty.
        if (status != 0)
            response = HttpErrorResponse{status, !body.isEmpty(),
                                         body.isEmpty() ? qy::ordered_json() : qy::parseJson(body.toStdString())};
        AppUtils::instance().showNetErrMsg(HttpClientError(kind, message, response));
        // Exactly one toast, also when its text is empty.
        QCOMPARE(_toasts->texts, QStringList{toast});
    }
};

QY_TEST_MAIN(TestNetErrMsg)
#include "tst_net_err_msg.moc"
