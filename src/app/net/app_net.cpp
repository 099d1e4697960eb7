#include "app_net.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "generated/build_settings.h"
#include "interfaces/connectivity.h"
#include "navigate/navigate_utils.h"
#include "net/api_override.h"
#include "net/http_client_error.h"
#include "net/http_transport.h"
#include "net/off_loop_release.h"
#include "net/state_helper.h"
#include "net/vexo_network_adapter.h"
#include "plugin_registry.h"
#include "service/cdn_baseurl_resolver.h"
#include "service/vexo_service_io.h"
#include "utils/app_clock.h"
#include "utils/app_random.h"
#include "utils/app_utils.h"
#include "utils/guarded_context.h"
#include "utils/intl_utils.h"
#include "utils/log_utils.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

#include <utility>

using qy::ordered_json;
using namespace std::chrono_literals;

namespace {
constexpr auto kConnectTimeout = 15s;
constexpr auto kReceiveTimeout = 30s;
constexpr auto kRetryPause = 3s;
const QString kUploadPath = QStringLiteral("/api/podcast-management/resource/create-app-resource");

bool looksLikeAbsoluteUrl(const QString &path) {
    static const QRegularExpression absolute(QStringLiteral("^https?:"));
    return absolute.match(path).hasMatch();
}

QString queryValue(const ordered_json &value) {
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_null())
        return QString();
    return QString::fromStdString(value.dump());
}

// Names and values are escaped whole, "+" included: a server reads a raw "+" in a query as a space, so a
// search for "C++" would arrive as "C  ". Only the unreserved characters stay as they are; the parameters
// keep their order, after any query the path already carried.
void appendQuery(QUrl &url, const ordered_json &params) {
    if (!params.is_object() || params.empty())
        return;
    QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
    auto add = [&](const QByteArray &key, const QString &value) {
        if (!query.isEmpty())
            query += '&';
        query += key + '=' + QUrl::toPercentEncoding(value);
    };
    for (const auto &item : params.items()) {
        const QByteArray key = QUrl::toPercentEncoding(QString::fromStdString(item.key()));
        if (item.value().is_array()) {
            for (const auto &element : item.value())
                add(key, queryValue(element));
        } else {
            add(key, queryValue(item.value()));
        }
    }
    url.setQuery(QString::fromLatin1(query));
}

// A JSON answer comes back decoded; any other answer as text; an empty one as null. Whatever stops the
// decoding (bad syntax, nesting past the decoder's limit, a number out of range, memory) is the one
// malformed-JSON failure: an answer from the network must never throw anything else at the caller.
ordered_json decodeBody(const QByteArray &body, const QByteArray &contentType) {
    if (body.isEmpty())
        return nullptr;
    if (!contentType.toLower().contains("json"))
        return QString::fromUtf8(body).toStdString();
    QString reason;
    try {
        return qy::parseJson(std::string_view(body.constData(), std::size_t(body.size())));
    } catch (const std::exception &e) {
        reason = QString::fromUtf8(e.what());
    } catch (...) {
        reason = QStringLiteral("unknown decoding error");
    }
    throw HttpClientError(HttpClientError::Kind::unknown, QStringLiteral("malformed JSON in the response: ") + reason);
}

// Decoding takes about 20 ms per megabyte; up to this size (well under a millisecond) it runs in place, larger
// answers go to a worker thread so that the event loop keeps running (and the screen keeps drawing) meanwhile, and
// the answers a page asks for together decode side by side instead of one after another.
constexpr qsizetype kInlineDecodeLimit = 32 * 1024;

// What a worker hands back: the value, or the failure's message. Shared, so that the finished future hands
// over a pointer and never a copy of a large tree.
struct DecodeOutcome {
    ordered_json value;
    std::optional<QString> failure;
};

// decodeBody, on a worker thread for a large body; resumes on the calling thread either way.
QCoro::Task<ordered_json> decodeBodyOffLoop(QByteArray body, QByteArray contentType) {
    if (body.size() <= kInlineDecodeLimit)
        co_return decodeBody(body, contentType);
    QFuture<std::shared_ptr<DecodeOutcome>> work =
        QtConcurrent::run([body = std::move(body), contentType = std::move(contentType)] {
            auto outcome = std::make_shared<DecodeOutcome>();
            try {
                outcome->value = decodeBody(body, contentType);
            } catch (const HttpClientError &e) {
                outcome->failure = e.message();
            } catch (...) {
                // Only memory can run out here: the text form of a body that is not JSON.
                outcome->failure = QStringLiteral("malformed answer: the body could not be decoded");
            }
            return outcome;
        });
    const std::shared_ptr<DecodeOutcome> outcome = co_await work;
    if (outcome->failure)
        throw HttpClientError(HttpClientError::Kind::unknown, *outcome->failure);
    co_return std::move(outcome->value);
}

// The body of a successful answer. One that the transport stopped reading at the size limit is malformed,
// like one that does not decode.
QCoro::Task<ordered_json> decodeAnswer(const TransportResponse &response) {
    if (response.bodyOverLimit)
        throw HttpClientError(
            HttpClientError::Kind::unknown,
            QStringLiteral("malformed answer: the body is larger than %1 bytes").arg(BuildSettings::kMaxApiBodyBytes));
    co_return co_await decodeBodyOffLoop(response.body, response.header("Content-Type"));
}

// The body of an error answer, kept for the error toast. One that does not decode (or was too large to read)
// is kept as its text, a flat string that is safe to copy however deep the brackets in it go.
QCoro::Task<ordered_json> decodeErrorBody(const TransportResponse &response) {
    try {
        co_return co_await decodeAnswer(response);
    } catch (const HttpClientError &) {
    }
    co_return QString::fromUtf8(response.body).toStdString();
}

QByteArray multipartBody(const MultipartForm &form, const QByteArray &boundary) {
    QByteArray body;
    for (const auto &[name, value] : form.fields) {
        body += "--" + boundary + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + name.toUtf8() + "\"\r\n\r\n";
        body += value.toUtf8() + "\r\n";
    }
    for (const MultipartFile &file : form.files) {
        body += "--" + boundary + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + file.field.toUtf8() + "\"; filename=\"" +
                file.fileName.toUtf8() + "\"\r\n";
        body += "Content-Type: " + file.contentType.toUtf8() + "\r\n\r\n";
        body += file.content + "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    return body;
}

void setHeader(QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &name, const QByteArray &value) {
    for (auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            header.second = value;
            return;
        }
    }
    headers.append({name, value});
}
} // namespace

namespace {
std::unique_ptr<AppNet> &instanceSlot() {
    static std::unique_ptr<AppNet> net;
    return net;
}
} // namespace

AppNet &AppNet::instance() {
    auto &slot = instanceSlot();
    if (!slot)
        slot.reset(new AppNet());
    return *slot;
}

void AppNet::resetForTests() {
    // Requests may still be running on the old instance: it is retired, not destroyed.
    static std::vector<std::unique_ptr<AppNet>> retired;
    if (instanceSlot())
        retired.push_back(std::move(instanceSlot()));
}

AppNet::AppNet()
    : _transport(
          std::make_unique<VexoNetworkAdapter>(std::make_unique<DirectHttpTransport>(), VexoService::instance())),
      _baseUrl(QString::fromUtf8(BuildSettings::kProductionApiBase)) {
    UserData &data = UserData::instance();
    if (data.isReadingToken()) {
        // The stored token is still being read: it heads the headers once it has been (requests wait for that).
        _tokenPending = true;
        connect(&data, &UserData::tokenReadFinished, this, &AppNet::_takeStoredToken);
    } else {
        const QString token = data.getStringValue(PrefKeys::token);
        if (!token.isEmpty())
            _defaultHeaders.append({QByteArray("Authorization"), "Bearer " + token.toUtf8()});
    }
    _defaultHeaders.append({QByteArray("Accept-Language"), QByteArray("zh-Hans")});
    _defaultHeaders.append({QByteArray("Language"), _getLanguageHeader().toUtf8()});
    LogUtils::network(QStringLiteral("AppNet: Native platform, using VexoNetworkAdapter"));
}

AppNet::~AppNet() = default;

QString AppNet::_getLanguageHeader() {
    const auto &data = UserData::instance();
    // The stored codes first, then the locale the root view cached. The headers are usually built during
    // start-up, before that cache exists, so the defaults decide then.
    const std::optional<AppLocale> cached = IntlUtils::locale();
    QString language = data.getStringValue(PrefKeys::intlKey);
    if (language.isEmpty() && cached)
        language = cached->languageCode();
    if (language.isEmpty())
        language = QStringLiteral("zh");
    QString second = data.getStringValue(PrefKeys::intlCode);
    if (second.isEmpty() && cached)
        second = cached->scriptCode().value_or(QString());
    if (second.isEmpty())
        second = QStringLiteral("CN");
    if (language == QLatin1String("en"))
        return QStringLiteral("en");
    return language + QLatin1Char('_') + second;
}

void AppNet::_takeStoredToken() {
    if (!std::exchange(_tokenPending, false))
        return;
    disconnect(&UserData::instance(), &UserData::tokenReadFinished, this, &AppNet::_takeStoredToken);
    const QString token = UserData::instance().getStringValue(PrefKeys::token);
    if (!token.isEmpty())
        _defaultHeaders.prepend({QByteArray("Authorization"), "Bearer " + token.toUtf8()});
}

void AppNet::addTokenToHead(const QString &token) {
    // A token set now is newer than the stored one.
    if (std::exchange(_tokenPending, false))
        disconnect(&UserData::instance(), &UserData::tokenReadFinished, this, &AppNet::_takeStoredToken);
    // An empty, not absent, value: the header is still sent, with nothing in it.
    setHeader(_defaultHeaders, "Authorization", token.isEmpty() ? QByteArray("") : "Bearer " + token.toUtf8());
}

void AppNet::applyApiBase() {
    const QString override = ApiOverride::stored();
    if (!override.isEmpty()) {
        _baseUrl = override;
        return;
    }
    if (const auto selected = CdnBaseUrlResolver::instance().selectedApiBase()) {
        _baseUrl = *selected;
        return;
    }
    _baseUrl = QString::fromUtf8(BuildSettings::kProductionApiBase);
}

QString AppNet::_composeRequestUrl(const QString &base, const QString &path) {
    if (looksLikeAbsoluteUrl(path))
        return path;
    if (path.startsWith(QLatin1Char('?')))
        return base + path;
    return path.startsWith(QLatin1Char('/')) ? base + path : base + QLatin1Char('/') + path;
}

QCoro::Task<NetResult> AppNet::get(const QString &path, const NetOptions &options, const ordered_json &params) {
    return _request(path, nullptr, "GET", options, params, std::monostate{});
}

QCoro::Task<NetResult> AppNet::post(const QString &path, const RequestData &data, const NetOptions &options,
                                    CancelToken *cancelToken) {
    return _request(path, cancelToken, "POST", options, ordered_json(), data);
}

QCoro::Task<NetResult> AppNet::delete_(const QString &path, const NetOptions &options) {
    return _request(path, nullptr, "DELETE", options, ordered_json(), std::monostate{});
}

QCoro::Task<NetResult> AppNet::postFile(const QString &filePath) {
    return uploadFile(filePath, QStringLiteral("*/*"));
}

QCoro::Task<NetResult> AppNet::uploadFile(const QString &filePath, const QString &mediaType) {
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        const QString error = QStringLiteral("cannot read %1: %2").arg(filePath, file.errorString());
        LogUtils::error(QStringLiteral("文件上传失败: ") + error);
        throw std::runtime_error(error.toStdString());
    }
    MultipartForm form;
    form.files.append({QStringLiteral("file"), QFileInfo(filePath).fileName(), mediaType, file.readAll()});
    co_return co_await post(kUploadPath, form);
}

QCoro::Task<NetResult> AppNet::decodeObjectAnswer(TransportResponse response) {
    const bool large = response.body.size() > kInlineDecodeLimit;
    ordered_json body = co_await decodeAnswer(response);
    if (body.is_string() && !body.get_ref<const std::string &>().empty()) {
        const QByteArray text = QByteArray::fromStdString(body.get_ref<const std::string &>());
        body = co_await decodeBodyOffLoop(text, QByteArrayLiteral("application/json"));
    }
    if (!body.is_object()) {
        if (large)
            releaseOffLoop(std::move(body));
        co_return NetResult(ordered_json());
    }
    NetResult result(std::move(body));
    if (large)
        result.releaseBodyOffLoop();
    co_return std::move(result);
}

void AppNet::_networkInterceptor(NetOptions &options) {
    QList<ConnectivityResult> results;
    try {
        results = PluginRegistry::global().get<IConnectivity>().checkConnectivity();
    } catch (const std::exception &) {
        // Without an answer from the platform the request is let through.
        results = {ConnectivityResult::other};
    }
    _networkAvailable = false;
    for (ConnectivityResult result : results) {
        if (result != ConnectivityResult::none) {
            _networkAvailable = true;
            break;
        }
    }
    if (_networkAvailable)
        return;
    options.extra.insert(NetExtra::offline, true);
    const HttpClientError refusal(HttpClientError::Kind::connectionError, QStringLiteral("网络不可用，请检查连接"));
    if (!options.flag(NetExtra::cdnControlPlane) && !options.flag(NetExtra::silentError))
        AppUtils::instance().showNetErrMsg(refusal);
    throw refusal;
}

void AppNet::_handleRequestError(const HttpClientError &error) {
    if (error.response() && error.response()->statusCode == 401 && !StateHelper::has(PageType::loginPage))
        startDetached(NavigatorProxy::instance().pushNamed(QStringLiteral("/login/main")));
    AppUtils::instance().showNetErrMsg(error);
}

QCoro::Task<NetResult> AppNet::_request(QString path, CancelToken *cancelToken, QByteArray method, NetOptions options,
                                        ordered_json params, RequestData data) {
    // No request goes out before the stored token is known: it may carry it.
    if (_tokenPending) {
        co_await UserData::instance().tokenRead();
        _takeStoredToken();
    }
    const bool controlPlane = options.flag(NetExtra::cdnControlPlane);
    const bool silent = options.flag(NetExtra::silentError);
    const bool usesResolverBase = ApiOverride::stored().isEmpty() && !controlPlane && !looksLikeAbsoluteUrl(path);
    applyApiBase();
    QString base = _baseUrl;

    // The body is encoded once; an encoding failure is not a transport error and goes to the caller.
    QByteArray body;
    QByteArray contentType = options.contentType.toUtf8();
    if (const auto *json = std::get_if<ordered_json>(&data)) {
        body = QByteArray::fromStdString(json->dump());
        if (contentType.isEmpty())
            contentType = "application/json";
    } else if (const auto *text = std::get_if<JsonText>(&data)) {
        body = text->text.toUtf8();
        if (contentType.isEmpty())
            contentType = "application/json";
    } else if (const auto *form = std::get_if<MultipartForm>(&data)) {
        const QByteArray boundary = "----qingyu" + AppRandom::secureHex(12).toLatin1();
        body = multipartBody(*form, boundary);
        contentType = "multipart/form-data; boundary=" + boundary;
    }

    std::optional<HttpClientError> lastError;
    bool largeErrorBody = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        NetOptions attemptOptions = options;
        lastError.reset();
        try {
            _networkInterceptor(attemptOptions);
            TransportRequest request;
            request.method = method;
            request.url = QUrl(_composeRequestUrl(base, path));
            appendQuery(request.url, params);
            request.headers = _defaultHeaders;
            for (const auto &[name, value] : attemptOptions.headers)
                setHeader(request.headers, name, value);
            if (!contentType.isEmpty())
                setHeader(request.headers, "Content-Type", contentType);
            request.body = body;
            request.connectTimeout = kConnectTimeout;
            request.receiveTimeout = kReceiveTimeout;
            request.maxBodyBytes = BuildSettings::kMaxApiBodyBytes;
            request.cancelToken = cancelToken;

            const TransportResponse response = co_await _transport->fetch(request);
            if (response.statusCode < 200 || response.statusCode > 299) {
                largeErrorBody = response.body.size() > kInlineDecodeLimit;
                ordered_json errorBody = co_await decodeErrorBody(response);
                HttpErrorResponse refusal{response.statusCode, !response.body.isEmpty() || response.bodyOverLimit,
                                          std::move(errorBody)};
                // The service's reason goes with the status: callers match their messages on either (a wrong
                // password, a 401).
                QString message = QStringLiteral("HTTP status %1").arg(response.statusCode);
                if (const std::optional<QString> reason = refusal.serverMessage())
                    message += QStringLiteral(": ") + *reason;
                throw HttpClientError(HttpClientError::Kind::badResponse, message, std::move(refusal));
            }
            ordered_json decoded = co_await decodeAnswer(response);
            auto &resolver = CdnBaseUrlResolver::instance();
            if (usesResolverBase && base != _lastReportedApiBase && resolver.isApiCandidate(base)) {
                resolver.reportApiSuccess(base);
                _lastReportedApiBase = base;
            }
            NetResult result(std::move(decoded));
            if (response.body.size() > kInlineDecodeLimit)
                result.releaseBodyOffLoop();
            co_return std::move(result);
        } catch (HttpClientError &error) {
            lastError = std::move(error); // an error body may be a large tree: moved, never copied
        }
        if (!lastError->isConnectionError())
            break;
        if (usesResolverBase && !attemptOptions.flag(NetExtra::offline)) {
            CdnBaseUrlResolver::instance().reportApiFailure(base);
            applyApiBase();
            base = _baseUrl;
        }
        co_await AppClock::instance().delay(kRetryPause);
    }

    if (!controlPlane && !silent)
        _handleRequestError(*lastError);
    NetResponse failure;
    failure.status = false;
    failure.message = lastError->message().isEmpty() ? QStringLiteral("网络请求失败") : lastError->message();
    if (largeErrorBody)
        releaseOffLoop(std::move(*lastError));
    co_return NetResult(std::move(failure));
}
