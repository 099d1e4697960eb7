#pragma once

#include "net/net_options.h"
#include "net/net_result.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include "json/json.h"

#include <memory>
#include <optional>
#include <variant>

class CancelToken;
class HttpTransport;
struct TransportResponse;

// A JSON text sent as the body unchanged.
struct JsonText {
    QString text;
};

// One file part of a multipart form.
struct MultipartFile {
    QString field;
    QString fileName;
    QString contentType;
    QByteArray content;
};
struct MultipartForm {
    QList<QPair<QString, QString>> fields;
    QList<MultipartFile> files;
};

// The body of a request: none, a JSON value (sent as JSON), a JSON text, or a multipart form.
using RequestData = std::variant<std::monostate, qy::ordered_json, JsonText, MultipartForm>;

// The one gateway to the REST service. Chooses the API base, adds the default headers, retries a
// connection error once after 3 s while steering the resolver away from the failed API host, and
// never throws for a transport or HTTP error: a failed request gives a NetResponse after the error
// has been shown (unless the request is silent).
class AppNet : public QObject {
    Q_OBJECT
public:
    static AppNet &instance();
    // Drops the instance; the next instance() builds a new one from the stored preferences.
    static void resetForTests();

    QCoro::Task<NetResult> get(const QString &path, const NetOptions &options = {},
                               const qy::ordered_json &params = qy::ordered_json());
    QCoro::Task<NetResult> post(const QString &path, const RequestData &data = {}, const NetOptions &options = {},
                                CancelToken *cancelToken = nullptr);
    // DELETE with neither body nor query parameters.
    QCoro::Task<NetResult> delete_(const QString &path, const NetOptions &options = {});
    QCoro::Task<NetResult> postFile(const QString &filePath);
    // Throws std::runtime_error when the file cannot be read (after logging it).
    QCoro::Task<NetResult> uploadFile(const QString &filePath, const QString &mediaType);

    // "Authorization" becomes "Bearer " + token, or the empty text for an empty token.
    void addTokenToHead(const QString &token);
    // The base URL becomes the stored override when there is one, else the resolver's selected
    // API base, else the production API base.
    void applyApiBase();
    void forgetReportedApiBase() { _lastReportedApiBase.reset(); }

    QString baseUrl() const { return _baseUrl; }
    void setBaseUrl(const QString &url) { _baseUrl = url; }
    // Whether the device reported any connection before the latest request.
    bool networkAvailable() const { return _networkAvailable; }
    std::optional<QString> lastReportedApiBase() const { return _lastReportedApiBase; }
    QList<QPair<QByteArray, QByteArray>> defaultHeaders() const { return _defaultHeaders; }
    // The transport every request of the app goes through (the settings client shares it).
    HttpTransport &transport() { return *_transport; }

    // A path starting with "http:" or "https:" is used unchanged; one starting with "?" is appended
    // to the base; any other is joined with exactly one "/".
    static QString _composeRequestUrl(const QString &base, const QString &path);
    // A successful answer of a client that sends on a transport of its own (the settings, the probe configuration),
    // read as every answer of the pipeline is: its request asked for at most BuildSettings::kMaxApiBodyBytes, and a
    // large body decodes on a worker thread and is freed on one. Gives the JSON object the answer holds, either as
    // its body or as a text (a text answer, or a JSON string) that decodes into one; null for anything else. Throws
    // HttpClientError for a body past the limit or one that does not decode.
    static QCoro::Task<NetResult> decodeObjectAnswer(TransportResponse response);
    static QString _getLanguageHeader();

    ~AppNet() override;

private:
    AppNet();

    QCoro::Task<NetResult> _request(QString path, CancelToken *cancelToken, QByteArray method, NetOptions options,
                                    qy::ordered_json params, RequestData data);
    // The interceptor: refuses the request (and says so) when the device reports no connection.
    void _networkInterceptor(NetOptions &options);
    void _handleRequestError(const class HttpClientError &error);
    // Puts the stored token, once read, at the head of the default headers (unless one was set meanwhile).
    void _takeStoredToken();

    std::unique_ptr<HttpTransport> _transport;
    QString _baseUrl;
    QList<QPair<QByteArray, QByteArray>> _defaultHeaders;
    bool _networkAvailable = false;
    bool _tokenPending = false;
    std::optional<QString> _lastReportedApiBase;
};
