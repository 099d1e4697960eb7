#include "vm/login/finder_first_view_model.h"

#include "bean/account_exist_bean.h"
#include "generated/l10n.h"
#include "navigate/navigate_utils.h"
#include "repository/account_repository.h"
#include "route/page_mount.h"
#include "utils/app_utils.h"
#include "utils/guarded_context.h"
#include "utils/intl_utils.h"
#include "utils/log_utils.h"

#include <QPointer>
#include <QVariantMap>

#include <exception>

FinderFirstViewModel::FinderFirstViewModel(QObject *parent) : QObject(parent) {}

void FinderFirstViewModel::inputAccount(const QString &text) {
    _account = text;
    if (!_notRegistered)
        return;
    _notRegistered = false;
    emit changed();
}

QCoro::Task<> FinderFirstViewModel::checkUserAccountExist(QWidget *context) {
    // Used exactly as typed, blanks included.
    const QString name = _account;
    if (name.isEmpty()) {
        AppUtils::instance().showToast(QStringLiteral("用户名为空"));
        co_return;
    }
    const PageMount mount = PageMount::of(context);
    const QPointer<FinderFirstViewModel> self(this);
    bool exists = false;
    try {
        AccountRepository accounts;
        QCoro::Task<AccountExistBean> checking = accounts.checkUserAccountExist(context, name);
        exists = (co_await std::move(checking)).exist;
    } catch (...) {
        // An answer the records reject reads as a failed lookup; its text names keys and types, never the name.
        debugPrint(QStringLiteral("checkUserAccountExist failed: ") + LogUtils::errorText(std::current_exception()));
    }
    if (!self || !mount.isShown())
        co_return;
    if (exists) {
        // This page stays below, so going back finds the name still typed.
        startDetached(NavigatorProxy::instance().pushNamed(QStringLiteral("/login/findPwd"),
                                                           QVariantMap{{QStringLiteral("displayId"), name}}));
        co_return;
    }
    AppUtils::instance().showToast(IntlUtils::localizations()->errUserAccountStr());
    _notRegistered = true;
    emit changed();
}
