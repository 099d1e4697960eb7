/*
 * Reads, submits and cancels the account's deletion request through the repository and keeps the
 * answer for the page to show. Each of the three calls is a coroutine that holds a QPointer to the
 * view model and tests it after every await before touching a member, because the object can be
 * destroyed while an answer is pending. What the repository throws becomes text in errorTextOf;
 * loading only logs that text, while submitting and cancelling also pass it to failureMessage to
 * choose the toast. State is set first and announced with changed() afterwards.
 */
#include "vm/mine/account_deletion_view_model.h"

#include "utils/app_utils.h"
#include "utils/log_utils.h"

#include <QPointer>

#include <exception>
#include <initializer_list>

namespace {
// The text of whatever a deletion call threw, as the keyword table reads it.
QString errorTextOf(std::exception_ptr error) {
    // An exception_ptr shows its type only when rethrown. Handlers are tried from top to bottom,
    // so the specific error must stay first to have its own message() used, and the last one takes
    // whatever is not a std::exception.
    try {
        std::rethrow_exception(error);
    } catch (const AccountDeletionError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return LogUtils::errorText(error);
    }
}
} // namespace

AccountDeletionViewModel::AccountDeletionViewModel(QObject *parent) : QObject(parent) {}

// The groups are tested in order and the first match wins, so moving one changes the answers. For
// a request, "Entity not found (401)" stops at the user group; for a cancellation that group is
// skipped and the same text reaches the 401 group.
QString AccountDeletionViewModel::failureMessage(AccountRepository::DeletionCall call, const QString &errorText) {
    // The text is lowered once, so a Latin keyword below must be written in lower case or it can
    // never match: "acceptTerms" is found as "acceptterms".
    const QString text = errorText.toLower();
    const auto holdsAny = [&text](std::initializer_list<const char *> keywords) {
        for (const char *keyword : keywords) {
            if (text.contains(QString::fromUtf8(keyword)))
                return true;
        }
        return false;
    };
    const bool request = call == AccountRepository::DeletionCall::request;
    // This stands before the status codes, so "401 Authentication failed" asks for the password
    // again and not for a new login.
    if (holdsAny({"密码验证失败", "password", "验证失败", "authentication"}))
        return QStringLiteral("密码输入错误，请重新输入您的登录密码");
    // "不存在" alone is too common a word: it names the user only next to "实体".
    if (request && ((text.contains(QStringLiteral("不存在")) && text.contains(QStringLiteral("实体"))) ||
                    holdsAny({"podcastuser", "entity not found"})))
        return QStringLiteral("用户信息异常，请联系客服处理");
    if (request && holdsAny({"确认删除操作", "同意相关条款", "acceptterms", "confirmdeletion"}))
        return QStringLiteral("请确认删除操作并同意相关条款");
    if (holdsAny({"网络", "network", "connection", "timeout"}))
        return QStringLiteral("网络连接失败，请检查网络后重试");
    if (holdsAny({"401", "403", "unauthorized", "forbidden"}))
        return QStringLiteral("身份验证失败，请重新登录后再试");
    return request ? QStringLiteral("操作失败，请稍后重试") : QStringLiteral("取消删除失败，请稍后重试");
}

// The preview is fetched only when the answer holds no request; otherwise the previous preview is
// left as it was. An error shows no toast: values not yet replaced stay, and loading still ends.
QCoro::Task<> AccountDeletionViewModel::loadData() {
    QPointer<AccountDeletionViewModel> self(this);
    isLoading = true;
    emit changed();
    try {
        QCoro::Task<std::optional<AccountDeletionRequestBean>> asking = repository.getDeletionStatus();
        std::optional<AccountDeletionRequestBean> status = co_await std::move(asking);
        if (!self)
            co_return;
        deletionStatus = std::move(status);
        if (!deletionStatus) {
            QCoro::Task<std::optional<DataDeletionPreviewBean>> previewing = repository.getDeletionPreview();
            std::optional<DataDeletionPreviewBean> preview = co_await std::move(previewing);
            if (!self)
                co_return;
            deletionPreview = std::move(preview);
        }
    } catch (...) {
        debugPrint(QStringLiteral("加载数据失败: ") + errorTextOf(std::current_exception()));
    }
    // An exception jumps over the tests inside the try, so the object may be gone here too and
    // must be tested before isLoading is written.
    if (!self)
        co_return;
    isLoading = false;
    emit changed();
}

void AccountDeletionViewModel::setAcceptTerms(bool value) {
    acceptTerms = value;
    emit changed();
}

QCoro::Task<> AccountDeletionViewModel::requestDeletion(QWidget *context, QString password, QString reason) {
    QPointer<AccountDeletionViewModel> self(this);
    QString failure;
    try {
        QCoro::Task<AccountDeletionRequestBean> asking =
            repository.requestAccountDeletion(context, std::move(password), std::move(reason));
        AccountDeletionRequestBean record = co_await std::move(asking);
        if (!self)
            co_return;
        // An answer without an id does not count as a submitted request: the user gets a failure
        // toast and deletionStatus is not replaced.
        if (!record.id || record.id->isEmpty()) {
            AppUtils::instance().showToast(QStringLiteral("提交删除请求失败，请稍后重试"));
            co_return;
        }
        AppUtils::instance().showToast(QStringLiteral("删除请求已提交，账户将在90天后删除"));
        deletionStatus = std::move(record);
        emit changed();
        co_return;
    } catch (...) {
        failure = errorTextOf(std::current_exception());
    }
    // Every normal outcome has returned inside the try, so this point is reached only after an
    // exception. It is logged even when the view model is gone, but the toast is shown only while
    // it lives.
    debugPrint(QStringLiteral("删除账户失败: ") + failure);
    if (self)
        AppUtils::instance().showToast(failureMessage(AccountRepository::DeletionCall::request, failure));
}

QCoro::Task<> AccountDeletionViewModel::cancelDeletion(QWidget *context, QString password, QString reason) {
    QPointer<AccountDeletionViewModel> self(this);
    QString failure;
    try {
        QCoro::Task<AccountDeletionRequestBean> asking =
            repository.cancelAccountDeletion(context, std::move(password), std::move(reason));
        const AccountDeletionRequestBean record = co_await std::move(asking);
        if (!self)
            co_return;
        // Success is judged by the returned status, not by the call having returned: with any
        // other status the stored request stays in place.
        if (record.status != AccountDeletionStatus::cancelled) {
            AppUtils::instance().showToast(QStringLiteral("取消删除请求失败，请稍后重试"));
            co_return;
        }
        AppUtils::instance().showToast(QStringLiteral("删除请求已成功取消"));
        deletionStatus.reset();
        QCoro::Task<std::optional<DataDeletionPreviewBean>> previewing = repository.getDeletionPreview();
        std::optional<DataDeletionPreviewBean> preview = co_await std::move(previewing);
        if (!self)
            co_return;
        deletionPreview = std::move(preview);
        emit changed();
        co_return;
    } catch (...) {
        failure = errorTextOf(std::current_exception());
    }
    debugPrint(QStringLiteral("取消删除失败: ") + failure);
    if (self)
        AppUtils::instance().showToast(failureMessage(AccountRepository::DeletionCall::cancel, failure));
}
