#pragma once

#include <QWidget>

#include <functional>

// Wraps the text block of a comment or reply. When it is the signed-in user's own, assistive technology is
// offered one action, "删除评论" or "删除回复", that runs onDelete; otherwise none. Nothing visible changes.
class OwnCommentDeleteAction : public QWidget {
    Q_OBJECT
public:
    static const QString deleteCommentLabel;
    static const QString deleteReplyLabel;

    OwnCommentDeleteAction(bool enabled, bool isReply, std::function<void()> onDelete, QWidget *child,
                           QWidget *parent = nullptr);

    bool isActionEnabled() const { return _enabled; }
    bool isReply() const { return _isReply; }
    QWidget *child() const { return _child; }
    // The offered action's label, "" when none is offered.
    QString actionLabel() const;
    // What performing the action does; false when none is offered.
    bool performDelete();

private:
    const bool _enabled;
    const bool _isReply;
    const std::function<void()> _onDelete;
    QWidget *_child;
};
