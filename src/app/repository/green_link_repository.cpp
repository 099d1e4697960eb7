/*
 * Asks the REST service for a share link and lets the request race a timer. createShareLink starts
 * the fetch detached, and fetch and timer both write to one SharedResult that the method awaits: a
 * NetResult is an answer, an empty value is the time-out, an exception is a failed fetch. The body
 * of a good answer goes through _extractLink and then validGreenLink before it is returned.
 */
#include "green_link_repository.h"

#include "net/app_net.h"
#include "net/cancel_token.h"
#include "net/net_options.h"
#include "utils/app_clock.h"
#include "utils/guarded_context.h"
#include "utils/log_utils.h"
#include "utils/shared_result.h"

#include <QObject>
#include <QRegularExpression>
#include <QUrl>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

using qy::ordered_json;

const QString GreenLinkRepository::shareLinkPath = QStringLiteral("/api/podcast-management/flutter-share-link");

namespace {
const QString kEmpty = QStringLiteral("分享链接为空");
const QString kTimedOut = QStringLiteral("生成分享链接超时");
const QString kFailed = QStringLiteral("生成分享链接失败");
const QString kInvalid = QStringLiteral("分享链接服务返回无效");
constexpr qsizetype kMessageCut = 120;

// The name of the type of the exception being handled.
QString currentErrorType() {
    // Gives null outside a catch handler, so this must be called from within one to name anything.
    // It is what lets a catch (...) report a type.
    const std::type_info *type = abi::__cxa_current_exception_type();
    if (!type)
        return QStringLiteral("unknown");
    int status = 0;
    char *demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    const QString name = QString::fromUtf8(status == 0 && demangled ? demangled : type->name());
    // The demangled name is a malloc buffer owned by the caller. The QString above has already
    // copied it, and free accepts the null of a failed demangling.
    std::free(demangled);
    return name;
}

// The fetch, run apart from the wait so that the time-out can end the wait while the request still runs.
QCoro::Task<> fetchInto(GreenLinkRepository::Fetcher fetcher, QString link, std::shared_ptr<CancelToken> token,
                        SharedResult<std::optional<NetResult>> outcome) {
    // Nobody awaits this task, so an exception has to travel through outcome; otherwise the waiter
    // would learn nothing until the timer fired.
    try {
        // The fetcher gets a bare pointer. The shared_ptr in this frame keeps the token alive
        // until the request ends, even when createShareLink has already given up.
        QCoro::Task<NetResult> request = fetcher(link, token.get());
        NetResult answer = co_await std::move(request);
        outcome.setValue(std::move(answer));
    } catch (...) {
        outcome.setError(std::current_exception());
    }
}
} // namespace

GreenLinkRepository::GreenLinkRepository(Fetcher fetcher) : _fetcher(std::move(fetcher)) {}

QCoro::Task<NetResult> GreenLinkRepository::_defaultFetcher(QString link, CancelToken *token) {
    NetOptions options;
    options.contentType = QStringLiteral("application/json");
    options.extra.insert(NetExtra::silentError, true);
    const ordered_json body = {{"link", link.toStdString()}};
    // Named, never temporaries inside the co_await expression: GCC 12 can destroy those twice.
    const RequestData data = JsonText{QString::fromStdString(body.dump())};
    co_return co_await AppNet::instance().post(shareLinkPath, data, options, token);
}

QCoro::Task<QString> GreenLinkRepository::createShareLink(QString link) {
    if (link.isEmpty())
        throw GreenLinkException(kEmpty);

    const auto token = std::make_shared<CancelToken>();
    SharedResult<std::optional<NetResult>> outcome;
    startDetached(fetchInto(_fetcher, link, token, outcome));
    // The timer goes with this frame: a request that answered in time leaves nothing behind.
    const auto timerContext = std::make_unique<QObject>();
    // Setting no value leaves the optional empty, which is read below as the time-out. After it
    // the fetch may still set its own outcome, so SharedResult has to accept a second set.
    AppClock::instance().singleShot(timeout, timerContext.get(), [outcome]() mutable { outcome.setValue(); });

    std::optional<NetResult> answer;
    QString errorType;
    try {
        answer = co_await outcome.result();
    } catch (...) {
        errorType = currentErrorType();
    }
    // This test must come before the one for an empty answer: answer is empty after an exception
    // too, and a failed fetch would then be reported as a time-out. A non-empty errorType is the
    // mark of an exception.
    if (!errorType.isEmpty()) {
        LogUtils::network(QStringLiteral("GreenLinkRepository: request failed ") + errorType);
        throw GreenLinkException(kFailed);
    }
    if (!answer) {
        // The detached fetch still holds this token, so cancelling reaches the request that is
        // left running.
        token->cancel();
        LogUtils::network(QStringLiteral("GreenLinkRepository: request timed out"));
        throw GreenLinkException(kTimedOut);
    }
    if (answer->isFailure()) {
        const QString message = answer->failure().message.value_or(QString());
        LogUtils::network(QStringLiteral("GreenLinkRepository: request failed ") + message.left(kMessageCut));
        throw GreenLinkException(kFailed);
    }
    // An answer without a link and one with an unusable link both come out as none here, and so
    // share one message.
    const std::optional<QString> valid = validGreenLink(_extractLink(answer->body()));
    if (!valid) {
        LogUtils::network(QStringLiteral("GreenLinkRepository: invalid response"));
        throw GreenLinkException(kInvalid);
    }
    co_return *valid;
}

// The body may be the object itself or a text to be parsed first: both {"link": "x"} and the same
// thing as a JSON string give "x". Broken text, an array or a "link" that is no string gives none.
std::optional<QString> GreenLinkRepository::_extractLink(const ordered_json &answer) {
    ordered_json decoded;
    if (answer.is_string()) {
        const std::string &text = answer.get_ref<const std::string &>();
        if (text.empty())
            return std::nullopt;
        try {
            decoded = qy::parseJson(text);
        } catch (const std::exception &) {
            return std::nullopt;
        }
    } else {
        decoded = answer;
    }
    if (!decoded.is_object())
        return std::nullopt;
    const auto found = decoded.find("link");
    if (found == decoded.end() || !found->is_string())
        return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

std::optional<QString> GreenLinkRepository::validGreenLink(const std::optional<QString> &link) {
    if (!link)
        return std::nullopt;
    const QString trimmed = link->trimmed();
    // With the Unicode option \s also matches spaces outside ASCII, such as the no-break space.
    // Being static, the pattern is built once.
    static const QRegularExpression whiteSpace(QStringLiteral("\\s"), QRegularExpression::UseUnicodePropertiesOption);
    if (!trimmed.startsWith(QLatin1String("https://")) || whiteSpace.match(trimmed).hasMatch())
        return std::nullopt;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return trimmed;
}
