/*
 * Adds a delete action to the accessibility node of a wrapped comment block. The label from
 * actionLabel() doubles as the action's name: the node lists it, and doAction compares against it
 * before calling performDelete(). An empty label means there is no action, which is the case when
 * the wrapper was made with enabled false.
 */
#include "widget/own_comment_delete_action.h"

#include "widget/accessible_factory.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QVBoxLayout>

const QString OwnCommentDeleteAction::deleteCommentLabel = QStringLiteral("删除评论");
const QString OwnCommentDeleteAction::deleteReplyLabel = QStringLiteral("删除回复");

namespace {
// The wrapper's node: the text block's own node stays as it is, this one adds the action.
class OwnCommentDeleteAccessible : public QAccessibleWidget {
public:
    explicit OwnCommentDeleteAccessible(OwnCommentDeleteAction *widget)
        : QAccessibleWidget(widget, QAccessible::Grouping) {}

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        const QString label = action()->actionLabel();
        if (!label.isEmpty())
            names << label;
        return names;
    }
    // The label is already the text to be read out, so it is returned unchanged; other names go to
    // the base class.
    QString localizedActionName(const QString &name) const override {
        return name == action()->actionLabel() && !name.isEmpty() ? name : QAccessibleWidget::localizedActionName(name);
    }
    void doAction(const QString &name) override {
        // The empty test matters when the action is disabled: the label is then empty too, and an
        // empty name would match it.
        if (!name.isEmpty() && name == action()->actionLabel())
            action()->performDelete();
        else
            QAccessibleWidget::doAction(name);
    }

private:
    OwnCommentDeleteAction *action() const { return static_cast<OwnCommentDeleteAction *>(widget()); }
};
} // namespace

OwnCommentDeleteAction::OwnCommentDeleteAction(bool enabled, bool isReply, std::function<void()> onDelete,
                                               QWidget *child, QWidget *parent)
    : QWidget(parent), _enabled(enabled), _isReply(isReply), _onDelete(std::move(onDelete)), _child(child) {
    installAccessibleNode<OwnCommentDeleteAction, OwnCommentDeleteAccessible>();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (_child)
        layout->addWidget(_child);
}

QString OwnCommentDeleteAction::actionLabel() const {
    if (!_enabled)
        return {};
    return _isReply ? deleteReplyLabel : deleteCommentLabel;
}

bool OwnCommentDeleteAction::performDelete() {
    if (!_enabled)
        return false;
    // An empty callback is allowed: the action still counts as performed and true is returned.
    if (_onDelete)
        _onDelete();
    return true;
}
