/*
 * Sends the account calls and turns their answers into beans, flags or exceptions. Most methods
 * hold a LoaderGuard, build a JSON query or body, and await a helper coroutine through
 * orFailureValue(), with a default bean, false or nullopt as the failure value. Requesting and
 * cancelling a deletion work differently: they catch the HTTP error themselves, get a text for it
 * from deletionFailureMessage() and throw AccountDeletionError. Nothing is kept here between
 * calls, but a changed avatar also saves the returned profile through AppUtils.
 */
#include "account_repository.h"

#include "bean/json_reader.h"
#include "dialog/global_loader.h"
#include "net/app_net.h"
#include "net/http_client_error.h"
#include "repository/repository_support.h"
#include "utils/app_utils.h"
#include "utils/log_utils.h"

#include <QStringList>

using qy::ordered_json;
using RepositorySupport::orFailureValue;
using RepositorySupport::readRecord;

const QString AccountRepository::loginPath = QStringLiteral("/api/podcast-management/account/login-by-name");
const QString AccountRepository::sendRegisterCodePath =
    QStringLiteral("/api/podcast-management/account/send-register-code");
const QString AccountRepository::registerPath = QStringLiteral("/api/podcast-management/account/register");
const QString AccountRepository::checkNameExistPath =
    QStringLiteral("/api/podcast-management/account/check-name-exist");
const QString AccountRepository::sendPasswordResetCodePath =
    QStringLiteral("/api/podcast-management/account/send-password-reset-code");
const QString AccountRepository::resetPasswordPath = QStringLiteral("/api/podcast-management/account/reset-password");
const QString AccountRepository::sendChangeEmailCodePath =
    QStringLiteral("/api/podcast-management/account/send-change-email-code");
const QString AccountRepository::changeEmailPath = QStringLiteral("/api/podcast-management/account/change-email");
const QString AccountRepository::mineInfoPath = QStringLiteral("/api/podcast-management/account/get-mine-info");
const QString AccountRepository::changeGenderPath = QStringLiteral("/api/podcast-management/account/change-gender");
const QString AccountRepository::changeAgeRangePath =
    QStringLiteral("/api/podcast-management/account/change-age-range");
const QString AccountRepository::changeAvatarPath = QStringLiteral("/api/podcast-management/account/change-avatar");
const QString AccountRepository::deletionRequestPath =
    QStringLiteral("/api/podcast-management/account-deletion/request");
const QString AccountRepository::deletionStatusPath = QStringLiteral("/api/podcast-management/account-deletion/status");
const QString AccountRepository::deletionCancelPath = QStringLiteral("/api/podcast-management/account-deletion/cancel");
const QString AccountRepository::deletionPreviewPath =
    QStringLiteral("/api/podcast-management/account-deletion/preview");

namespace {

const QString kAccountRepository = QStringLiteral("AccountRepository");
const QString kLoading = QStringLiteral("数据加载中...");
// Also serves as a marker: deletionFailureMessage() compares against this text to tell that no
// message was found, so the two uses must stay the same string.
const QString kRequestFailed = QStringLiteral("请求失败");
const QString kNetworkFailed = QStringLiteral("网络请求失败");

// Serializes the body here, so the request data is a finished text. Login, gender, age range and
// avatar send their bodies this way; the other posts hand over the JSON value itself.
JsonText jsonText(const ordered_json &body) {
    return JsonText{QString::fromStdString(body.dump())};
}

// The answer's record, or the failure value for a failed request and for an answer that is not an object.
template <class Record> QCoro::Task<Record> getRecord(QString path, ordered_json query, Record failureValue) {
    // The parameters are taken by value so that they live in the coroutine frame while the request
    // is pending; references to a caller's temporaries could dangle after the first suspension.
    const NetResult answer = co_await AppNet::instance().get(path, {}, query);
    co_return readRecord<Record>(answer).value_or(failureValue);
}

// The body may come as JsonText or as a JSON value; both convert to RequestData at the call.
template <class Record> QCoro::Task<Record> postRecord(QString path, RequestData body, Record failureValue) {
    const NetResult answer = co_await AppNet::instance().post(path, body);
    co_return readRecord<Record>(answer).value_or(failureValue);
}

// Whether the service says it sent the code: a bare true, or an object whose "succeed" is true. Anything else (false,
// null, an empty answer, a text, an object without a true "succeed") says nothing was sent.
bool codeWasSent(const NetResult &answer) {
    if (answer.isFailure())
        return false;
    const ordered_json &body = answer.body();
    if (body.is_boolean())
        return body.get<bool>();
    if (!body.is_object())
        return false;
    const auto succeed = body.find("succeed");
    // The type is tested before get<bool>(), which throws on a value that is not a boolean. So
    // {"succeed": true} gives true, while {"succeed": 1} and {"succeed": "true"} give false.
    return succeed != body.end() && succeed->is_boolean() && succeed->get<bool>();
}

QCoro::Task<bool> sendChangeEmailCode(QString email) {
    ordered_json query = ordered_json::object();
    query["email"] = email.toStdString();
    co_return codeWasSent(co_await AppNet::instance().get(AccountRepository::sendChangeEmailCodePath, {}, query));
}

QCoro::Task<bool> postChangeEmail(ordered_json body) {
    const NetResult answer = co_await AppNet::instance().post(AccountRepository::changeEmailPath, body);
    // Stricter than codeWasSent(): a bare true is not an object, so it counts here as not changed.
    if (answer.isFailure() || !answer.body().is_object())
        co_return false;
    co_return JsonReader(answer.body(), "change-email answer").boolean("succeed");
}

// Profiles carry e-mail addresses and ids, so the log shows which keys came back, not what they hold.
QString shapeOf(const ordered_json &answer) {
    if (!answer.is_object())
        return QStringLiteral("a value of type ") + QString::fromLatin1(answer.type_name());
    // For example, {"id": 7, "gender": 1} is logged as {id, gender}. Only top-level keys are
    // listed, and nested objects show up by their key alone.
    QStringList keys;
    for (const auto &[key, value] : answer.items())
        keys << QString::fromStdString(key);
    return QStringLiteral("{") + keys.join(QStringLiteral(", ")) + QStringLiteral("}");
}

QCoro::Task<UserInfoBean> fetchMineInfo() {
    const NetResult answer = co_await AppNet::instance().get(AccountRepository::mineInfoPath);
    // A null answer ends here as a default profile, before the log line below is written.
    if (answer.isFailure() || answer.body().is_null())
        co_return UserInfoBean{};
    debugPrint(QStringLiteral("Response from ") + AccountRepository::mineInfoPath + QStringLiteral(": ") +
               shapeOf(answer.body()));
    // An answer of another type, such as an array, has been logged by its type name and becomes a
    // default profile here.
    co_return readRecord<UserInfoBean>(answer).value_or(UserInfoBean{});
}

QCoro::Task<UserInfoBean> postAvatar(ordered_json body) {
    const NetResult answer = co_await AppNet::instance().post(AccountRepository::changeAvatarPath, jsonText(body));
    const std::optional<UserInfoBean> profile = readRecord<UserInfoBean>(answer);
    // Leaves before the save, so a failed upload does not overwrite the stored profile with an
    // empty one.
    if (!profile)
        co_return UserInfoBean{};
    // Awaited before the return, so a caller that reads the stored profile afterwards finds the
    // new one.
    co_await AppUtils::instance().saveUserInfoToLocal(*profile);
    co_return *profile;
}

// None for no request (a null answer) and for a failed request.
template <class Record> QCoro::Task<std::optional<Record>> getNullableRecord(QString path) {
    const NetResult answer = co_await AppNet::instance().get(path);
    // The null test has to come before the parser, because null here means that there is nothing
    // to show rather than a broken record.
    if (answer.isFailure() || answer.body().is_null())
        co_return std::nullopt;
    // Parses directly instead of through readRecord(), so an exception from the parser leaves this
    // coroutine and reaches the orFailureValue() that awaits it.
    co_return Record::fromJson(answer.body());
}

QString failureMessage(const NetResponse &failure) {
    // The fallback covers only a missing message; one that is present but empty is returned empty.
    return failure.message.value_or(kNetworkFailed);
}

// A value the error body chose, as text; a value that is not text is written out as JSON, which still gives
// the page something to search.
QString asMessage(const ordered_json &value) {
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

// Treats a null value like a missing key, so a caller moves on to its next choice. The result
// points into the object passed in and is valid only while that object lives unchanged. Callers
// check is_object() first.
const ordered_json *presentKey(const ordered_json &object, const char *key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return nullptr;
    return &*found;
}

} // namespace

// Looks for a text in the error's body first and in the error itself second. A message nested
// under "error" wins for both calls: {"error": {"message": "A"}, "message": "B"} gives A. After
// that the calls part: cancel reads only a top-level "message", while request tries more keys and
// also accepts a body that is a plain string.
QString AccountRepository::deletionFailureMessage(DeletionCall call, const HttpClientError &error) {
    // Stays null when there is no response, no body or a JSON null, so each later step tests it
    // first. The pointers below refer into the error and must not outlive it.
    const ordered_json *body = nullptr;
    if (error.response() && error.response()->hasBody && !error.response()->body.is_null())
        body = &error.response()->body;
    const ordered_json *nestedMessage = nullptr;
    if (body && body->is_object()) {
        // An "error" that is a plain text has no nested message; the request branch can still pick
        // it up by its key below.
        if (const ordered_json *inner = presentKey(*body, "error"); inner && inner->is_object())
            nestedMessage = presentKey(*inner, "message");
    }

    // Cancel returns from inside this block in every case, so the wider search below is for
    // request alone. With {"detail": "C"}, cancel gives the error's own message and request gives
    // C.
    if (call == DeletionCall::cancel) {
        if (nestedMessage)
            return asMessage(*nestedMessage);
        if (body && body->is_object()) {
            if (const ordered_json *message = presentKey(*body, "message"))
                return asMessage(*message);
        }
        return error.message().isEmpty() ? kRequestFailed : error.message();
    }

    QString message = kRequestFailed;
    if (body && body->is_object()) {
        // Starting from the nested message makes the loop stop at once when there is one.
        const ordered_json *chosen = nestedMessage;
        // The order is the priority, and the first key that is not null wins even if it is no
        // text. {"error": {"code": 4}, "detail": "x"} gives {"code":4} written as JSON, and
        // "detail" is not reached.
        for (const char *key : {"message", "error", "detail", "title"}) {
            if (chosen)
                break;
            chosen = presentKey(*body, key);
        }
        if (chosen)
            message = asMessage(*chosen);
    } else if (body && body->is_string()) {
        message = asMessage(*body);
    }
    // Reached with the marker when the body had no usable text, but also when the body says
    // exactly this phrase. Either way the error's own message replaces it, and an empty one gives
    // the network text, where cancel would end with the request text.
    if (message == kRequestFailed)
        message = error.message().isEmpty() ? kNetworkFailed : error.message();
    return message;
}

QCoro::Task<UserBean> AccountRepository::loginApp(QWidget *context, ordered_json body) {
    // Lives in the coroutine frame, so it is held across the co_await and destroyed when the
    // coroutine ends, by return or by exception. The other methods with a loader depend on the
    // same scope.
    LoaderGuard loader(context, true, QStringLiteral("登录中..."), 10);
    co_return co_await orFailureValue<UserBean>(kAccountRepository, QStringLiteral("loginApp"),
                                                postRecord<UserBean>(loginPath, jsonText(body), {}), {});
}

namespace {
// Registration and reset send the same body, in this order, whatever order their arguments come in.
ordered_json credentialsBody(const QString &name, const QString &email, const QString &password, const QString &code) {
    // ordered_json writes keys in the order of insertion, so these assignments fix the order in
    // the body. All four parameters are QString, so the compiler does not notice swapped
    // arguments.
    ordered_json body = ordered_json::object();
    body["name"] = name.toStdString();
    body["email"] = email.toStdString();
    body["password"] = password.toStdString();
    body["code"] = code.toStdString();
    return body;
}
} // namespace

QCoro::Task<VerificationBean> AccountRepository::sendRegisterVerificationCodeToEmail(QWidget *context, QString email) {
    LoaderGuard loader(context, true, kLoading);
    ordered_json query = ordered_json::object();
    query["email"] = email.toStdString();
    // The inner {} stands in for a failed request or an answer that is not an object; the outer
    // one is the failure value given to orFailureValue(). Keep the two alike, so that a caller
    // sees one kind of failure.
    co_return co_await orFailureValue<VerificationBean>(
        kAccountRepository, QStringLiteral("sendRegisterVerificationCodeToEmail"),
        getRecord<VerificationBean>(sendRegisterCodePath, std::move(query), {}), {});
}

QCoro::Task<UserBean> AccountRepository::registerAccount(QWidget *context, QString name, QString email,
                                                         QString password, QString code) {
    LoaderGuard loader(context, true, kLoading);
    // The arguments come in the same order here as in credentialsBody(), unlike in
    // resetPwdForAccount().
    ordered_json body = credentialsBody(name, email, password, code);
    co_return co_await orFailureValue<UserBean>(kAccountRepository, QStringLiteral("registerAccount"),
                                                postRecord<UserBean>(registerPath, std::move(body), {}), {});
}

QCoro::Task<AccountExistBean> AccountRepository::checkUserAccountExist(QWidget *context, QString name) {
    LoaderGuard loader(context, true, kLoading);
    ordered_json query = ordered_json::object();
    query["name"] = name.toStdString();
    co_return co_await orFailureValue<AccountExistBean>(
        kAccountRepository, QStringLiteral("checkUserAccountExist"),
        getRecord<AccountExistBean>(checkNameExistPath, std::move(query), {}), {});
}

QCoro::Task<VerificationBean> AccountRepository::findPwdSendVerificationToEmail(QWidget *context, QString name,
                                                                                QString email) {
    LoaderGuard loader(context, true, kLoading);
    ordered_json query = ordered_json::object();
    // The reset code needs the account name as well as the address, where the registration code is
    // asked for with the address alone.
    query["name"] = name.toStdString();
    query["email"] = email.toStdString();
    co_return co_await orFailureValue<VerificationBean>(
        kAccountRepository, QStringLiteral("findPwdSendVerificationToEmail"),
        getRecord<VerificationBean>(sendPasswordResetCodePath, std::move(query), {}), {});
}

QCoro::Task<ResultBean> AccountRepository::resetPwdForAccount(QWidget *context, QString name, QString email,
                                                              QString code, QString password) {
    LoaderGuard loader(context, true, kLoading);
    // Takes code and password by name out of their swapped parameter order; passing them on by
    // position would send the code as the password.
    ordered_json body = credentialsBody(name, email, password, code);
    co_return co_await orFailureValue<ResultBean>(kAccountRepository, QStringLiteral("resetPwdForAccount"),
                                                  postRecord<ResultBean>(resetPasswordPath, std::move(body), {}), {});
}

QCoro::Task<bool> AccountRepository::sendVerificationCodeByChangeEmailAddress(QWidget *context, QString email) {
    LoaderGuard loader(context, true, kLoading);
    // False stands both for an answer that does not confirm the sending and for a request that
    // failed, so the caller cannot tell them apart.
    co_return co_await orFailureValue<bool>(kAccountRepository,
                                            QStringLiteral("sendVerificationCodeByChangeEmailAddress"),
                                            sendChangeEmailCode(std::move(email)), false);
}

QCoro::Task<bool> AccountRepository::changeEmailAddress(QWidget *context, ordered_json body) {
    LoaderGuard loader(context, true, kLoading);
    co_return co_await orFailureValue<bool>(kAccountRepository, QStringLiteral("changeEmailAddress"),
                                            postChangeEmail(std::move(body)), false);
}

// Takes no widget and shows no loader, so it can run without a page to cover.
QCoro::Task<UserInfoBean> AccountRepository::queryMeInfo() {
    co_return co_await orFailureValue<UserInfoBean>(kAccountRepository, QStringLiteral("queryMeInfo"), fetchMineInfo(),
                                                    {});
}

QCoro::Task<UserInfoBean> AccountRepository::changeUserGender(QWidget *context, ordered_json body) {
    LoaderGuard loader(context, true, kLoading);
    // The returned profile is not stored here; of the profile edits, only editUserIcon() saves its
    // answer.
    co_return co_await orFailureValue<UserInfoBean>(kAccountRepository, QStringLiteral("changeUserGender"),
                                                    postRecord<UserInfoBean>(changeGenderPath, jsonText(body), {}), {});
}

QCoro::Task<UserInfoBean> AccountRepository::editUserAgeRange(QWidget *context, ordered_json body) {
    LoaderGuard loader(context, true, kLoading);
    co_return co_await orFailureValue<UserInfoBean>(kAccountRepository, QStringLiteral("editUserAgeRange"),
                                                    postRecord<UserInfoBean>(changeAgeRangePath, jsonText(body), {}),
                                                    {});
}

QCoro::Task<UserInfoBean> AccountRepository::editUserIcon(QWidget *context, ordered_json body) {
    LoaderGuard loader(context, true, kLoading);
    // Goes through postAvatar() rather than postRecord() because of the save that has to follow a
    // successful answer.
    co_return co_await orFailureValue<UserInfoBean>(kAccountRepository, QStringLiteral("editUserIcon"),
                                                    postAvatar(std::move(body)), {});
}

QCoro::Task<AccountDeletionRequestBean>
AccountRepository::requestAccountDeletion(QWidget *context, QString passwordConfirmation, QString deletionReason) {
    LoaderGuard loader(context, true, QStringLiteral("正在提交删除请求..."));
    ordered_json body = ordered_json::object();
    body["passwordConfirmation"] = passwordConfirmation.toStdString();
    body["deletionReason"] = deletionReason.toStdString();
    // Both consents are sent as constants and nothing here asks the user, so a caller must have
    // obtained them before this call.
    body["confirmDeletion"] = true;
    body["acceptTerms"] = true;
    // Each path that does not return a record fills this in, and the throw after the try block
    // uses it.
    QString message;
    try {
        const NetResult answer = co_await AppNet::instance().post(deletionRequestPath, body);
        if (!answer.isFailure())
            co_return AccountDeletionRequestBean::fromJson(answer.body());
        // A failure that comes back as a value carries its own message, so the search through an
        // error body is not needed here.
        message = failureMessage(answer.failure());
    } catch (const HttpClientError &error) {
        AppUtils::instance().printErrByRepository(kAccountRepository, QStringLiteral("requestAccountDeletion"), error);
        // This handler stands before the general one so that the response body is searched, not
        // just the text of what().
        message = deletionFailureMessage(DeletionCall::request, error);
    } catch (const std::exception &error) {
        // An answer that is not a request record: the page still gets a text to show.
        message = QString::fromUtf8(error.what());
    }
    // Thrown outside the try because AccountDeletionError is itself a std::exception, which the
    // last handler would catch.
    throw AccountDeletionError(message);
}

QCoro::Task<std::optional<AccountDeletionRequestBean>> AccountRepository::getDeletionStatus() {
    // The record is optional already, so nullopt covers both no request and a failed one; a caller
    // should not read it as proof that no deletion is pending.
    co_return co_await orFailureValue<std::optional<AccountDeletionRequestBean>>(
        kAccountRepository, QStringLiteral("getDeletionStatus"),
        getNullableRecord<AccountDeletionRequestBean>(deletionStatusPath), std::nullopt);
}

QCoro::Task<AccountDeletionRequestBean>
AccountRepository::cancelAccountDeletion(QWidget *context, QString passwordConfirmation, QString cancellationReason) {
    LoaderGuard loader(context, true, QStringLiteral("正在取消删除请求..."));
    ordered_json body = ordered_json::object();
    body["passwordConfirmation"] = passwordConfirmation.toStdString();
    body["cancellationReason"] = cancellationReason.toStdString();
    QString message;
    try {
        const NetResult answer = co_await AppNet::instance().post(deletionCancelPath, body);
        // The record is parsed inside the try, but only HttpClientError is caught below, so
        // another exception from the parser passes through unchanged, unlike in
        // requestAccountDeletion().
        if (!answer.isFailure())
            co_return AccountDeletionRequestBean::fromJson(answer.body());
        message = failureMessage(answer.failure());
    } catch (const HttpClientError &error) {
        AppUtils::instance().printErrByRepository(kAccountRepository, QStringLiteral("cancelAccountDeletion"), error);
        // The call kind matters: passing request here would let "detail", "title" or a plain
        // string body become the message.
        message = deletionFailureMessage(DeletionCall::cancel, error);
    }
    throw AccountDeletionError(message);
}

QCoro::Task<std::optional<DataDeletionPreviewBean>> AccountRepository::getDeletionPreview() {
    // Uses the same null handling as getDeletionStatus(), and like it shows no loader.
    co_return co_await orFailureValue<std::optional<DataDeletionPreviewBean>>(
        kAccountRepository, QStringLiteral("getDeletionPreview"),
        getNullableRecord<DataDeletionPreviewBean>(deletionPreviewPath), std::nullopt);
}
