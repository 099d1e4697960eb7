/*
 * Puts one accessible slider node in front of a wrapped progress widget. The node keeps no state:
 * each query for value or actions reads the wrapper's current texts and callbacks, and each action
 * goes back through the wrapper to the host's function.
 */
#include "widget/playback_progress_semantics.h"

#include "widget/accessible_factory.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QVBoxLayout>

const QString PlaybackProgressSemantics::label = QStringLiteral("播放进度");

namespace {
// The one node of the wrapper: a slider without children, whose actions are the host's.
class ProgressAccessible : public QAccessibleWidget {
public:
    explicit ProgressAccessible(PlaybackProgressSemantics *widget) : QAccessibleWidget(widget, QAccessible::Slider) {}

    // These four overrides must agree: with no count, child, index or hit, the wrapped slider
    // cannot be reached through this node.
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name:
            return PlaybackProgressSemantics::label;
        case QAccessible::Value:
            return semantics()->valueText();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    // Built anew on each query, so a callback set or emptied later changes the list without a new
    // node.
    QStringList actionNames() const override {
        QStringList names;
        if (semantics()->hasIncrease())
            names << QAccessibleActionInterface::increaseAction();
        if (semantics()->hasDecrease())
            names << QAccessibleActionInterface::decreaseAction();
        return names;
    }
    QString localizedActionDescription(const QString &name) const override {
        if (name == QAccessibleActionInterface::increaseAction())
            return QStringLiteral("快进");
        if (name == QAccessibleActionInterface::decreaseAction())
            return QStringLiteral("快退");
        return QAccessibleWidget::localizedActionDescription(name);
    }
    // Handles the same two names that actionNames can offer; other names do nothing.
    void doAction(const QString &name) override {
        if (name == QAccessibleActionInterface::increaseAction())
            semantics()->increase();
        else if (name == QAccessibleActionInterface::decreaseAction())
            semantics()->decrease();
    }

private:
    // The cast holds because the constructor takes no other widget type.
    PlaybackProgressSemantics *semantics() const { return static_cast<PlaybackProgressSemantics *>(widget()); }
};
} // namespace

PlaybackProgressSemantics::PlaybackProgressSemantics(QWidget *child, QWidget *parent) : QWidget(parent), _child(child) {
    installAccessibleNode<PlaybackProgressSemantics, ProgressAccessible>();
    setObjectName(QStringLiteral("playbackProgressSemantics"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout makes the child a Qt child of this wrapper, which then deletes it.
    layout->addWidget(_child);
}

void PlaybackProgressSemantics::increase() {
    // Calling an empty std::function throws, so an action that arrives after the host took it away
    // ends here.
    if (_onIncrease)
        _onIncrease();
}

void PlaybackProgressSemantics::decrease() {
    if (_onDecrease)
        _onDecrease();
}

QString PlaybackProgressSemantics::valueText() const {
    // Position "01:05" and duration "03:20" give "当前 01:05，共 03:20".
    return QStringLiteral("当前 ") + _positionText + QStringLiteral("，共 ") + _durationText;
}
