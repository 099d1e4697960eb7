/*
 * Answers the account requests of the sample backend from memory: sign-in, registration, password
 * and e-mail changes, profile edits and account deletion. One AccountStore is shared by its routes
 * and by the token lookup handed back to the caller, and it lives as long as any of them holds it.
 * Each request runs one handler under the store's mutex, and handlers for signed-in users first
 * resolve the bearer token to an account. Registration, password reset and e-mail change take two
 * requests: the first prints a code on the console, the second must present it and uses it up.
 */
#include "sample_account.h"

#include "fake_backend.h"
#include "sample_messages.h"
#include "sample_paging.h"

#include "json/json.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>

const char *const kSampleAccountName = "listener";
const char *const kSampleAccountPassword = "qingyu-2024";
const char *const kSampleAccountId = "u-sample";

namespace {

using Json = qy::ordered_json;
using SamplePaging::json;
const std::string kAccount = "/api/podcast-management/account/";
const std::string kDeletion = "/api/podcast-management/account-deletion/";
// Sets both the scheduled time and the remaining days of a deletion request. The warning text in
// deletionPreview() spells out the same number and has to be changed along with it.
constexpr int kGraceDays = 90;

// The name is also the key in the account map and the value in the token map, so it must not
// change once the account is stored.
struct Account {
    std::string id;
    std::string name;
    std::string email;
    std::string password;
    std::string displayId;
    std::string avatarFullUrl;
    long long gender = 0;
    long long ageRange = 0;
    // Held as the very JSON that the status route answers. Being empty is what allows a new
    // request.
    std::optional<Json> deletion; // the open deletion request
};

// Formats in UTC, to which the closing Z refers, and drops fractions of a second. The text has 20
// characters for a four-digit year, so 32 bytes leave room.
std::string isoTime(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    // gmtime_r() writes into the local tm, where gmtime() would use a buffer shared by all
    // threads.
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// The message sits one level down, at error.message.
FakeResponse error(int status, const std::string &message) {
    return json(Json{{"error", Json{{"message", message}}}}, status);
}

// Parses without exceptions: malformed text comes back as discarded. Valid JSON that is no object,
// such as a list or a bare number, is refused too, because the handlers look up fields by key.
std::optional<Json> bodyOf(const FakeRequest &request) {
    Json body = Json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object())
        return std::nullopt;
    return body;
}

// A missing field and one of another type both read as an empty string, so {"name": 5} is treated
// like a body without a name. Handlers therefore need only one check.
std::string textOf(const Json &body, const char *key) {
    const auto found = body.find(key);
    return found != body.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The private handlers expect the mutex to be held already. It is not recursive, so none of them
// may call accountOfToken(), which locks it again.
class AccountStore {
public:
    explicit AccountStore(std::function<void(const std::string &)> console) : _console(std::move(console)) {
        Account sample;
        sample.id = kSampleAccountId;
        sample.name = kSampleAccountName;
        sample.email = "listener@example.com";
        sample.password = kSampleAccountPassword;
        sample.displayId = "青屿听众";
        // Present from the start, so a client can sign in without registering.
        _accounts[sample.name] = sample;
    }

    // self must point to this very object. Each route keeps a copy, which keeps the store alive
    // for as long as the backend can call it.
    void install(FakeBackend &backend, const std::shared_ptr<AccountStore> &self) {
        // Captures by reference and is used only during this call; the inner handler outlives it
        // and so copies self and the member pointer.
        auto on = [&](const char *method, const std::string &path,
                      FakeResponse (AccountStore::*handler)(const FakeRequest &)) {
            backend.route(method, path, [self, handler](const FakeRequest &request) {
                // Held for the whole handler, so a check and the change that follows it cannot be
                // split by another request.
                const std::lock_guard lock(self->_mutex);
                return ((*self).*handler)(request);
            });
        };
        on("POST", kAccount + "login-by-name", &AccountStore::login);
        on("GET", kAccount + "send-register-code", &AccountStore::sendRegisterCode);
        on("POST", kAccount + "register", &AccountStore::registerAccount);
        on("GET", kAccount + "check-name-exist", &AccountStore::checkName);
        on("GET", kAccount + "send-password-reset-code", &AccountStore::sendResetCode);
        on("POST", kAccount + "reset-password", &AccountStore::resetPassword);
        on("GET", kAccount + "send-change-email-code", &AccountStore::sendChangeEmailCode);
        on("POST", kAccount + "change-email", &AccountStore::changeEmail);
        on("GET", kAccount + "get-mine-info", &AccountStore::mineInfo);
        on("POST", kAccount + "change-gender", &AccountStore::changeGender);
        on("POST", kAccount + "change-age-range", &AccountStore::changeAgeRange);
        on("POST", kAccount + "change-avatar", &AccountStore::changeAvatar);
        on("POST", kDeletion + "request", &AccountStore::requestDeletion);
        on("GET", kDeletion + "status", &AccountStore::deletionStatus);
        on("POST", kDeletion + "cancel", &AccountStore::cancelDeletion);
        on("GET", kDeletion + "preview", &AccountStore::deletionPreview);
    }

    // The id of the account that holds the token; nothing for a token it never issued or has ended.
    std::optional<std::string> accountOfToken(const std::string &token) {
        // Called from outside the routes above, so no lock is held yet and it has to take its own.
        const std::lock_guard lock(_mutex);
        const auto holder = _tokens.find(token);
        if (holder == _tokens.end())
            return std::nullopt;
        // Tokens lead to a name, not to an account, so a second lookup is needed to reach the id.
        const auto account = _accounts.find(holder->second);
        if (account == _accounts.end())
            return std::nullopt;
        return account->second.id;
    }

private:
    // The one shape in which an account leaves the store, both at sign-in and after an edit. It
    // leaves out the password, and an account without a picture gets null instead of an empty
    // address.
    static Json profileOf(const Account &account) {
        return Json{{"name", account.name},
                    {"avatarFullUrl", account.avatarFullUrl.empty() ? Json() : Json(account.avatarFullUrl)},
                    {"displayId", account.displayId},
                    {"email", account.email},
                    {"identityUserId", "identity-" + account.id},
                    {"id", account.id},
                    {"gender", account.gender},
                    {"ageRange", account.ageRange}};
    }

    // The counter makes each token unique even if the random part repeats. Earlier tokens stay
    // valid, so an account can be signed in on several devices at once.
    Json signIn(const Account &account) {
        const std::string token = "sample-" + std::to_string(++_issued) + "-" + std::to_string(_random());
        _tokens[token] = account.name;
        return Json{{"accessToken", token}, {"podcastUser", profileOf(account)}};
    }

    // The remainder runs from 0 to 899999, so the code runs from 100000 to 999999 and has six
    // digits without padding.
    std::string newCode() { return std::to_string(100000 + _random() % 900000); }

    // Null when the header is missing, uses another scheme or holds an unknown token. The pointer
    // leads into the map, whose elements stay in place when others are added, and it is for use
    // only while the request holds the lock.
    Account *caller(const FakeRequest &request) {
        const std::string auth = request.header("Authorization");
        const std::string prefix = "Bearer ";
        // An empty or shorter header compares as different, so substr() below is never asked to
        // start beyond the end.
        if (auth.compare(0, prefix.size(), prefix) != 0)
            return nullptr;
        const auto token = _tokens.find(auth.substr(prefix.size()));
        if (token == _tokens.end())
            return nullptr;
        const auto account = _accounts.find(token->second);
        return account == _accounts.end() ? nullptr : &account->second;
    }

    FakeResponse login(const FakeRequest &request) {
        const std::optional<Json> body = bodyOf(request);
        if (!body)
            return error(400, "请求格式错误");
        const auto account = _accounts.find(textOf(*body, "name"));
        // An unknown name and a wrong password get the same answer, so the reply does not tell
        // which names exist.
        if (account == _accounts.end() || account->second.password != textOf(*body, "password"))
            return error(400, "用户名或密码错误");
        return json(signIn(account->second));
    }

    FakeResponse sendRegisterCode(const FakeRequest &request) {
        const std::string email = request.queryParam("email");
        // Only the @ sign is required. A refusal is told by the succeed field and not by an error
        // body.
        if (email.find('@') == std::string::npos)
            return json(Json{{"succeed", false}});
        const std::string code = newCode();
        // Asking again replaces the earlier code, so only the newest one printed is accepted.
        _registerCodes[email] = code;
        _console("注册验证码 " + email + ": " + code);
        return json(Json{{"succeed", true}});
    }

    FakeResponse registerAccount(const FakeRequest &request) {
        const std::optional<Json> body = bodyOf(request);
        if (!body)
            return error(400, "请求格式错误");
        const std::string name = textOf(*body, "name");
        const std::string email = textOf(*body, "email");
        const std::string password = textOf(*body, "password");
        if (name.empty() || password.empty())
            return error(400, "用户名和密码不能为空");
        // Checked before the code, so a taken name does not use the code up and the client can try
        // another name.
        if (_accounts.count(name))
            return error(400, "用户名已存在");
        const auto code = _registerCodes.find(email);
        // The code belongs to the address it was sent for, so a different address is refused. An
        // absent code reads as empty and cannot equal six digits.
        if (code == _registerCodes.end() || code->second != textOf(*body, "code"))
            return error(400, "验证码错误");
        _registerCodes.erase(code);
        Account account;
        // Accounts are never removed, so the size only grows and the ids do not repeat. With the
        // sample account alone in the map, the first new one becomes "u-2".
        account.id = "u-" + std::to_string(_accounts.size() + 1);
        account.name = name;
        account.email = email;
        account.password = password;
        account.displayId = name;
        _accounts[name] = account;
        // A new user is signed in at once. Using the local copy is fine, since signIn() stores
        // only its name.
        return json(signIn(account));
    }

    FakeResponse checkName(const FakeRequest &request) {
        // Tells in advance what registerAccount() would decide; that handler still checks for
        // itself, as the name may be taken in between.
        return json(Json{{"exist", _accounts.count(request.queryParam("name")) > 0}});
    }

    FakeResponse sendResetCode(const FakeRequest &request) {
        const auto account = _accounts.find(request.queryParam("name"));
        // The name and the address must belong to the same account; if either is wrong, the answer
        // is the same and no code is made.
        if (account == _accounts.end() || account->second.email != request.queryParam("email"))
            return json(Json{{"succeed", false}});
        const std::string code = newCode();
        _resetCodes[account->first] = code;
        _console("重置密码验证码 " + account->first + ": " + code);
        return json(Json{{"succeed", true}});
    }

    // Every failure, from a broken body to a wrong code, gives the same succeed: false. The checks
    // all come before the first change, so a failed attempt leaves the code, the password and the
    // sessions as they were.
    FakeResponse resetPassword(const FakeRequest &request) {
        const std::optional<Json> body = bodyOf(request);
        if (!body)
            return json(Json{{"succeed", false}});
        const auto account = _accounts.find(textOf(*body, "name"));
        const auto code = _resetCodes.find(textOf(*body, "name"));
        const std::string password = textOf(*body, "password");
        if (account == _accounts.end() || code == _resetCodes.end() || code->second != textOf(*body, "code") ||
            account->second.email != textOf(*body, "email") || password.empty())
            return json(Json{{"succeed", false}});
        _resetCodes.erase(code);
        account->second.password = password;
        // A new password ends every session of the account.
        std::erase_if(_tokens, [&](const auto &entry) { return entry.second == account->first; });
        // No token comes with the answer, so the user has to sign in with the new password.
        return json(Json{{"succeed", true}});
    }

    FakeResponse sendChangeEmailCode(const FakeRequest &request) {
        Account *account = caller(request);
        if (!account)
            return error(401, "未登录");
        const std::string email = request.queryParam("email");
        if (email.find('@') == std::string::npos)
            return json(Json{{"succeed", false}});
        const std::string code = newCode();
        // Stores the new address together with its code. The account keeps its old address until
        // changeEmail() confirms this pair.
        _emailCodes[account->name] = {email, code};
        _console("更换邮箱验证码 " + email + ": " + code);
        return json(Json{{"succeed", true}});
    }

    FakeResponse changeEmail(const FakeRequest &request) {
        Account *account = caller(request);
        if (!account)
            return error(401, "未登录");
        const std::optional<Json> body = bodyOf(request);
        const auto pending = _emailCodes.find(account->name);
        // The address has to be the one the code was made for, so a code for one address cannot
        // confirm another.
        if (!body || pending == _emailCodes.end() || pending->second.first != textOf(*body, "email") ||
            pending->second.second != textOf(*body, "code"))
            return json(Json{{"succeed", false}});
        // Sessions stay valid, as tokens refer to the account's name and not to its address.
        account->email = pending->second.first;
        _emailCodes.erase(pending);
        return json(Json{{"succeed", true}});
    }

    FakeResponse mineInfo(const FakeRequest &request) {
        Account *account = caller(request);
        return account ? json(profileOf(*account)) : error(401, "未登录");
    }

    // The profile edits: one integer or text field each, answered with the whole profile.
    template <class Apply> FakeResponse edit(const FakeRequest &request, const char *key, Apply apply) {
        // The sign-in is checked first, so a caller without a valid token gets 401 even when the
        // body is broken too.
        Account *account = caller(request);
        if (!account)
            return error(401, "未登录");
        const std::optional<Json> body = bodyOf(request);
        // The order matters: the body is const, and reading a missing key from a const JSON object
        // is undefined, so contains() has to come first. apply returns false to refuse a value and
        // must then leave the account unchanged.
        if (!body || !body->contains(key) || !apply(*account, (*body)[key]))
            return error(400, "参数错误");
        return json(profileOf(*account));
    }

    FakeResponse changeGender(const FakeRequest &request) {
        return edit(request, "gender", [](Account &account, const Json &value) {
            // null is how the client says "not set".
            if (!value.is_null() && !value.is_number_integer())
                return false;
            // null is stored as 0, which is also the value of a new account. 1.5 or "1" has been
            // refused above, since neither is an integer.
            account.gender = value.is_null() ? 0 : value.get<long long>();
            return true;
        });
    }

    FakeResponse changeAgeRange(const FakeRequest &request) {
        return edit(request, "ageRange", [](Account &account, const Json &value) {
            // null is how the client says "not set".
            if (!value.is_null() && !value.is_number_integer())
                return false;
            // Follows the rule for gender: integers are kept as they come, and null becomes 0.
            account.ageRange = value.is_null() ? 0 : value.get<long long>();
            return true;
        });
    }

    FakeResponse changeAvatar(const FakeRequest &request) {
        // The address is built from the host the client itself used, so the client can reach the
        // picture by the same route as the server.
        const std::string host = request.header("Host");
        return edit(request, "avatarResourceId", [&](Account &account, const Json &value) {
            if (!value.is_string() || value.get<std::string>().empty())
                return false;
            // Where the uploaded picture is served, so that the new avatar shows.
            account.avatarFullUrl = "http://" + host + sampleUploadPath(value.get<std::string>());
            return true;
        });
    }

    FakeResponse requestDeletion(const FakeRequest &request) {
        Account *account = caller(request);
        if (!account)
            return error(401, "未登录");
        const std::optional<Json> body = bodyOf(request);
        if (!body)
            return error(400, "请求格式错误");
        // The token alone is not enough to start a deletion; the password is asked for again.
        if (textOf(*body, "passwordConfirmation") != account->password)
            return error(400, "密码验证失败");
        // A flag that is absent counts as false, so both have to be sent as true.
        if (body->value("confirmDeletion", false) != true || body->value("acceptTerms", false) != true)
            return error(400, "请确认删除并同意条款");
        // One open request at a time: a repeat is refused instead of moving the scheduled date.
        // Cancelling makes room for a new one.
        if (account->deletion)
            return error(400, "已有待处理的删除请求");
        const auto now = std::chrono::system_clock::now();
        // The number comes from the counter that also numbers tokens, so ids are unique but can
        // have gaps: after a single sign-in the first request is "del-2".
        account->deletion = Json{{"id", "del-" + std::to_string(++_issued)},
                                 {"userId", account->id},
                                 {"status", 0},
                                 {"statusDescription", "等待删除"},
                                 {"deletionReason", textOf(*body, "deletionReason")},
                                 {"requestedAt", isoTime(now)},
                                 {"scheduledDeletionAt", isoTime(now + std::chrono::hours(24 * kGraceDays))},
                                 {"remainingDays", kGraceDays},
                                 {"canCancel", true}};
        return json(*account->deletion);
    }

    FakeResponse deletionStatus(const FakeRequest &request) {
        Account *account = caller(request);
        if (!account)
            return error(401, "未登录");
        // With no open request the answer is a JSON null and not an error. remainingDays is the
        // value stored at the request and is not counted down.
        return json(account->deletion ? *account->deletion : Json());
    }

    FakeResponse cancelDeletion(const FakeRequest &request) {
        Account *account = caller(request);
        if (!account)
            return error(401, "未登录");
        const std::optional<Json> body = bodyOf(request);
        if (!body)
            return error(400, "请求格式错误");
        // Asked before the password, so without an open request the caller learns that first,
        // whatever password was sent.
        if (!account->deletion)
            return error(400, "没有待处理的删除请求");
        if (textOf(*body, "passwordConfirmation") != account->password)
            return error(400, "密码验证失败");
        // Works on a copy: the answer shows the request's original fields with the cancellation
        // added, while the stored one is dropped below.
        Json cancelled = *account->deletion;
        cancelled["status"] = "cancelled";
        cancelled["statusDescription"] = "已取消";
        cancelled["cancelledAt"] = isoTime(std::chrono::system_clock::now());
        cancelled["cancellationReason"] = textOf(*body, "cancellationReason");
        cancelled["canCancel"] = false;
        // Nothing is scheduled any more, so the days become null; 0 would read as due today.
        cancelled["remainingDays"] = nullptr;
        // A cancelled request is over: the status asks anew.
        account->deletion.reset();
        return json(cancelled);
    }

    FakeResponse deletionPreview(const FakeRequest &request) {
        Account *account = caller(request);
        if (!account)
            return error(401, "未登录");
        // The summaries are fixed sample figures, the same for every account; only the userData
        // block below comes from the caller's own account.
        const Json summaries = Json::parse(R"([
            {"dataType": "profile", "displayName": "个人资料", "count": 1, "description": "昵称、头像、邮箱",
             "containsSensitiveData": true, "deletionImpact": "账号将无法登录"},
            {"dataType": "history", "displayName": "播放记录", "count": 12, "description": "收听进度与历史",
             "containsSensitiveData": false, "deletionImpact": "收听进度将清空"},
            {"dataType": "favorites", "displayName": "收藏与订阅", "count": 5, "description": "收藏的单集和订阅的节目",
             "containsSensitiveData": false, "deletionImpact": "收藏与订阅将清空"}])");
        return json(Json{{"userData", Json{{"userId", account->id},
                                           {"username", account->name},
                                           {"email", account->email},
                                           {"accountStatus", "active"}}},
                         {"dataSummaries", summaries},
                         {"estimatedDataSize", "12 KB"},
                         {"irrecoverableDataTypes", Json::array({"profile", "history"})},
                         {"deletionWarnings", Json::array({"账号将在申请 90 天后删除，期间可随时取消",
                                                           "删除后个人资料、播放记录、收藏与订阅均无法恢复"})}});
    }

    // Guards all the fields below except the console function, which is set once in the
    // constructor.
    std::mutex _mutex;
    std::function<void(const std::string &)> _console;
    std::map<std::string, Account> _accounts;                               // by name
    std::map<std::string, std::string> _tokens;                             // token -> account name
    std::map<std::string, std::string> _registerCodes;                      // e-mail -> code
    std::map<std::string, std::string> _resetCodes;                         // name -> code
    std::map<std::string, std::pair<std::string, std::string>> _emailCodes; // name -> (new e-mail, code)
    // Shared by tokens and deletion ids, and raised before use, so the first number given out is
    // 1.
    long long _issued = 0;
    // Seeded anew for each store, so codes and tokens differ from run to run. Drawing a number
    // changes its state, which is why it is used only under the lock.
    std::mt19937 _random{std::random_device{}()};
};

} // namespace

FakeTokenAccounts installSampleAccount(FakeBackend &backend, std::function<void(const std::string &line)> console) {
    // Printed before the function is moved into the store; the parameter must not be called after
    // that.
    console(std::string("sample account: name ") + kSampleAccountName + ", password " + kSampleAccountPassword);
    auto store = std::make_shared<AccountStore>(std::move(console));
    store->install(backend, store);
    // The lookup holds the store as well, so it stays usable even after the backend and its routes
    // are gone.
    return [store](const std::string &token) { return store->accountOfToken(token); };
}
