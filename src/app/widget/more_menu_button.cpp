#include "widget/more_menu_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWidgetAction>

const QString MoreMenuButton::tooltip = QStringLiteral("更多");
const QString MoreMenuButton::shareLabel = QStringLiteral("分享");

namespace {
// One menu entry: a 16 px icon, 8 px and a 14 px label, 36 px high, in one colour. A click chooses it.
class MenuEntry : public QWidget {
public:
    MenuEntry(EpisodeIcons::Shape shape, const QString &label, const QColor &color, QWidgetAction *action)
        : _action(action) {
        setFixedHeight(MoreMenuButton::kItemHeight);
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

MoreMenuButton::MoreMenuButton(QWidget *parent) : QToolButton(parent) {
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setPopupMode(QToolButton::InstantPopup);
    _menu = new QMenu(this);
    // Every list row has one of these buttons, and a style sheet costs each widget that carries one a style of its
    // own: the button paints itself, and the menu takes its sheet only when it is first shown.
    connect(_menu, &QMenu::aboutToShow, this, [menu = _menu] {
        if (menu->styleSheet().isEmpty())
            menu->setStyleSheet(kMenuStyleSheet);
    });
    setMenu(_menu);
}

const QString MoreMenuButton::kMenuStyleSheet =
    QStringLiteral("QMenu { background: white; border-radius: 8px; padding: 4px 0; }");

void MoreMenuButton::paintEvent(QPaintEvent *) {
    // The icon alone, centred, without a frame or a menu arrow.
    QPainter painter(this);
    QRect place(QPoint(), iconSize());
    place.moveCenter(rect().center());
    icon().paint(&painter, place, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
}

void MoreMenuButton::setMoreIcon(const std::optional<QIcon> &icon, double size, const QColor &color) {
    const int side = qRound(size);
    setIcon(icon ? *icon : EpisodeIcons::icon(EpisodeIcons::Shape::moreVertical, side, color));
    setIconSize(QSize(side, side));
    setFixedSize(side + 16, side + 16);
}

void MoreMenuButton::clearEntries() {
    _menu->clear();
}

void MoreMenuButton::addEntry(EpisodeIcons::Shape shape, const QString &label, const QColor &color,
                              std::function<void()> chosen) {
    auto *entry = new QWidgetAction(_menu);
    entry->setText(label);
    entry->setDefaultWidget(new MenuEntry(shape, label, color, entry));
    connect(entry, &QAction::triggered, this, [this, chosen = std::move(chosen)] {
        _menu->close();
        // A copy: what the entry does may delete this button, and the connection holding the original with it.
        const std::function<void()> run = chosen;
        run();
    });
    _menu->addAction(entry);
}

QStringList MoreMenuButton::entryLabels() const {
    QStringList labels;
    for (const QAction *action : _menu->actions())
        labels << action->text();
    return labels;
}

void MoreMenuButton::triggerEntry(int index) {
    const QList<QAction *> actions = _menu->actions();
    if (index >= 0 && index < actions.size())
        actions[index]->trigger();
}
