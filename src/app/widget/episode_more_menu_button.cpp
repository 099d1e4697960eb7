#include "widget/episode_more_menu_button.h"

#include "design/my_theme.h"
#include "service/share_service.h"
#include "utils/guarded_context.h"
#include "widget/episode_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QWidgetAction>

const QString EpisodeMoreMenuButton::tooltip = QStringLiteral("更多");
const QString EpisodeMoreMenuButton::shareLabel = QStringLiteral("分享");
const QString EpisodeMoreMenuButton::defaultDeleteLabel = QStringLiteral("取消收藏");

QString toString(EpisodeMenuAction action) {
    return action == EpisodeMenuAction::share ? QStringLiteral("EpisodeMenuAction.share")
                                              : QStringLiteral("EpisodeMenuAction.delete");
}

namespace {
// One menu entry: a 16 px icon, 8 px and a 14 px label, 36 px high, in one colour. A click chooses it.
class MenuEntry : public QWidget {
public:
    MenuEntry(EpisodeIcons::Shape shape, const QString &label, const QColor &color, QWidgetAction *action)
        : _action(action) {
        setFixedHeight(EpisodeMoreMenuButton::kItemHeight);
        setMinimumWidth(120);
        setMouseTracking(true);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 0, 16, 0);
        row->setSpacing(8);
        auto *icon = new QLabel(this);
        icon->setPixmap(EpisodeIcons::pixmap(shape, 16, color, devicePixelRatioF()));
        auto *text = new QLabel(label, this);
        QFont font = text->font();
        font.setPixelSize(14);
        text->setFont(font);
        QPalette palette = text->palette();
        palette.setColor(QPalette::WindowText, color);
        text->setPalette(palette);
        row->addWidget(icon);
        row->addWidget(text, 1);
        setAccessibleName(label);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (rect().contains(event->position().toPoint()))
            _action->trigger();
    }
    void enterEvent(QEnterEvent *) override {
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(0, 0, 0, 14));
        setPalette(p);
    }
    void leaveEvent(QEvent *) override { setAutoFillBackground(false); }

private:
    QWidgetAction *_action;
};
} // namespace

EpisodeMoreMenuButton::EpisodeMoreMenuButton(EpisodeMoreMenuButtonParams params, QWidget *parent)
    : QToolButton(parent) {
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setPopupMode(QToolButton::InstantPopup);
    setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 8px; background: transparent; }"
                                 "QToolButton::menu-indicator { image: none; width: 0; }"));
    _menu = new QMenu(this);
    _menu->setStyleSheet(QStringLiteral("QMenu { background: white; border-radius: 8px; padding: 4px 0; }"));
    setMenu(_menu);
    setParams(std::move(params));
}

void EpisodeMoreMenuButton::setParams(EpisodeMoreMenuButtonParams params) {
    _params = std::move(params);
    const double size = _params.iconSize.value_or(kDefaultIconSize);
    const QColor iconColor = MyTheme::getInstance().themeOf(this).color(ColorRole::onSurfaceVariant);
    setIcon(_params.icon ? *_params.icon
                         : EpisodeIcons::icon(EpisodeIcons::Shape::moreVertical, qRound(size), iconColor));
    setIconSize(QSize(qRound(size), qRound(size)));
    setFixedSize(qRound(size) + 16, qRound(size) + 16);
    const std::pair<bool, QString> entries{_params.showDeleteOption, _params.deleteLabel.value_or(defaultDeleteLabel)};
    if (_entriesFor != entries) {
        _entriesFor = entries;
        _rebuildMenu();
    }
}

void EpisodeMoreMenuButton::_rebuildMenu() {
    _menu->clear();
    const ThemeData &theme = MyTheme::getInstance().themeOf(this);
    const auto add = [this](EpisodeIcons::Shape shape, const QString &label, const QColor &color,
                            EpisodeMenuAction action) {
        auto *entry = new QWidgetAction(_menu);
        entry->setText(label);
        entry->setDefaultWidget(new MenuEntry(shape, label, color, entry));
        connect(entry, &QAction::triggered, this, [this, action] {
            _menu->close();
            _handleMenuAction(action);
        });
        _menu->addAction(entry);
    };
    add(EpisodeIcons::Shape::share, shareLabel, theme.color(ColorRole::onSurface), EpisodeMenuAction::share);
    if (_params.showDeleteOption) {
        add(EpisodeIcons::Shape::deleteOutline, _params.deleteLabel.value_or(defaultDeleteLabel),
            theme.color(ColorRole::error), EpisodeMenuAction::delete_);
    }
}

QStringList EpisodeMoreMenuButton::entryLabels() const {
    QStringList labels;
    for (const QAction *action : _menu->actions())
        labels << action->text();
    return labels;
}

void EpisodeMoreMenuButton::choose(EpisodeMenuAction action) {
    const int index = action == EpisodeMenuAction::share ? 0 : 1;
    const QList<QAction *> actions = _menu->actions();
    if (index < actions.size())
        actions[index]->trigger();
}

void EpisodeMoreMenuButton::_handleMenuAction(EpisodeMenuAction action) {
    // The button's own handling comes first; removal is entirely the caller's.
    if (action == EpisodeMenuAction::share)
        _shareEpisode();
    // A copy: the callback may rebind or delete this button.
    const auto callback = _params.onMenuAction;
    if (callback)
        callback(action);
}

void EpisodeMoreMenuButton::_shareEpisode() {
    const std::optional<QRect> rect = ShareService::getShareButtonRect(QPointer<QWidget>(this));
    ShareService &service = ShareService::instance();
    if (_params.episode.episodeType == EpisodeTypeEnum::video)
        startDetached(service.shareVideoEpisode(_params.episode, _params.albumId, rect));
    else
        startDetached(service.shareEpisode(_params.episode, _params.albumId, rect));
}
