/*
 * Asks whether to leave with unsaved text and, on a yes, first copies that text to the clipboard.
 * ask() finds a router, shows the card and reduces its result to a bool that is true only for an
 * explicit confirmation. Both buttons end in closeWith(), which pops the card with the answer
 * ask() is waiting for.
 */
#include "dialog/exit_confirm_dialog.h"

#include "design/my_theme.h"
#include "interfaces/clipboard.h"
#include "navigate/navigate_utils.h"
#include "plugin_registry.h"
#include "route/app_router.h"
#include "route/page_stack.h"
#include "route/router.h"
#include "utils/app_utils.h"
#include "utils/log_utils.h"
#include "widget/text_label.h"

#include <QLabel>
#include <QVBoxLayout>

#include <exception>

ExitConfirmDialog::ExitConfirmDialog(QString text, QWidget *parent)
    : AlertDialogCard(QStringLiteral("退出确认"), parent), _text(std::move(text)) {
    setObjectName(QStringLiteral("exitConfirmDialog"));
    auto *message =
        makePlainLabel(QStringLiteral("您有未保存的内容，是否确认退出？\n退出后将把已输入的文字复制到剪贴板。"), this);
    message->setObjectName(QStringLiteral("exitConfirmMessage"));
    message->setWordWrap(true);
    message->setFont(lightTheme().font(TextRole::bodyMedium));
    QPalette palette = message->palette();
    palette.setColor(QPalette::WindowText, lightTheme().color(ColorRole::onSurface));
    message->setPalette(palette);
    content()->addWidget(message);

    _keepEditing = addAction(QStringLiteral("继续编辑"), QStringLiteral("keepEditingButton"));
    _confirm = addAction(QStringLiteral("确认退出"), QStringLiteral("confirmExitButton"));
    QFont bold = _confirm->font();
    bold.setWeight(QFont::Bold);
    _confirm->setFont(bold);
    connect(_keepEditing, &QAbstractButton::clicked, this, [this] { closeWith(false); });
    connect(_confirm, &QAbstractButton::clicked, this, [this] {
        // Empty text skips the copy, so whatever the clipboard already holds is not overwritten.
        if (!_text.isEmpty()) {
            try {
                // The toast comes second, so it appears only if setText() did not throw.
                PluginRegistry::global().get<IClipboard>().setText(_text);
                AppUtils::instance().showToast(kCopiedToast);
            } catch (const std::exception &e) {
                // Leaving is still what the person asked for; the text is only not kept.
                LogUtils::error(QStringLiteral("ExitConfirmDialog: copying the text failed: ") +
                                QString::fromUtf8(e.what()));
            }
        }
        closeWith(true);
    });
}

// pop() takes no target, so the card first checks that it is on top. Otherwise a late second click
// could pop the page beneath it.
void ExitConfirmDialog::closeWith(bool leave) {
    const Router *router = Router::of(this);
    if (router && router->navigator() && router->navigator()->topWidget() == this)
        NavigatorProxy::instance().pop(leave);
}

QCoro::Task<bool> ExitConfirmDialog::ask(QWidget *context, QString text) {
    Router *router = context ? Router::of(context) : nullptr;
    if (!router)
        router = AppRouter::router();
    // With nowhere to ask, the answer is to stay, so unsaved text is not dropped without a
    // question.
    if (!router || !router->navigator())
        co_return false;
    QCoro::Task<QVariant> shown = router->showDialog(new ExitConfirmDialog(std::move(text)), false);
    const QVariant answer = co_await std::move(shown);
    // A card closed without an answer gives an empty variant and so false. The type check also
    // rejects values that toBool() would convert, such as the integer 1.
    co_return answer.metaType() == QMetaType::fromType<bool>() && answer.toBool();
}
