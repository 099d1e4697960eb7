#include "widget/more_menu_button.h"

#include "widget/text_label.h"

#include <QEvent>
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
        auto *icon = makePlainLabel(this);
        icon->setPixmap(EpisodeIcons::pixmap(shape, 16, color, devicePixelRatioF()));
        auto *text = makePlainLabel(label, this);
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
    _menu = makeMenu(this);
    // The entries go in as the menu first shows: most rows' menus are never opened.
    connect(_menu, &QMenu::aboutToShow, this, &MoreMenuButton::_buildMenu);
    _menu->installEventFilter(this);
    setMenu(_menu);
}

const QString MoreMenuButton::kMenuStyleSheet = QStringLiteral(
    "QMenu { background: white; border: 1px solid #E0E0E0; border-radius: 8px; padding: 4px 0; }");

void MoreMenuButton::paintEvent(QPaintEvent *) {
    // The icon alone, centred, without a frame or a menu arrow.
    QPainter painter(this);
    QRect place(QPoint(), iconSize());
    place.moveCenter(rect().center());
    icon().paint(&painter, place, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
}

bool MoreMenuButton::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _menu && event->type() == QEvent::Show && window()) {
        // The buttons stand at the right end of their rows: a menu that would stick out of the window opens
        // leftwards instead, its right edge under the button's.
        const int windowRight = window()->mapToGlobal(QPoint(window()->width(), 0)).x();
        if (_menu->geometry().right() >= windowRight) {
            const QPoint buttonRight = mapToGlobal(QPoint(width(), 0));
            _menu->move(buttonRight.x() - _menu->width(), _menu->y());
        }
    }
    return QToolButton::eventFilter(watched, event);
}

QMenu *MoreMenuButton::makeMenu(QWidget *parent) {
    auto *menu = new QMenu(parent);
    // Every list row has one of these buttons, and a style sheet costs each widget that carries one a style of its
    // own: the button paints itself, and the menu takes its sheet only when it is first shown.
    connect(menu, &QMenu::aboutToShow, menu, [menu] {
        if (menu->styleSheet().isEmpty())
            menu->setStyleSheet(kMenuStyleSheet);
    });
    return menu;
}

QAction *MoreMenuButton::addMenuEntry(QMenu *menu, EpisodeIcons::Shape shape, const QString &label, const QColor &color,
                                      QObject *context, std::function<void()> chosen) {
    auto *entry = new QWidgetAction(menu);
    entry->setText(label);
    entry->setDefaultWidget(new MenuEntry(shape, label, color, entry));
    connect(entry, &QAction::triggered, context, [menu, chosen = std::move(chosen)] {
        menu->close();
        // A copy: what the entry does may delete the menu's owner, and the connection holding the original with it.
        const std::function<void()> run = chosen;
        run();
    });
    menu->addAction(entry);
    return entry;
}

void MoreMenuButton::setMoreIcon(const std::optional<QIcon> &icon, double size, const QColor &color) {
    const int side = qRound(size);
    setIcon(icon ? *icon : EpisodeIcons::icon(EpisodeIcons::Shape::moreVertical, side, color));
    setIconSize(QSize(side, side));
    setFixedSize(side + 16, side + 16);
}

void MoreMenuButton::clearEntries() {
    _entries.clear();
    if (_menuBuilt)
        _menu->clear();
    _menuBuilt = false;
}

void MoreMenuButton::addEntry(EpisodeIcons::Shape shape, const QString &label, const QColor &color,
                              std::function<void()> chosen) {
    if (_menuBuilt)
        _menu->clear();
    _menuBuilt = false;
    _entries.append({shape, label, color, std::move(chosen)});
}

void MoreMenuButton::_buildMenu() {
    if (_menuBuilt)
        return;
    _menuBuilt = true;
    for (const Entry &entry : std::as_const(_entries))
        addMenuEntry(_menu, entry.shape, entry.label, entry.color, this, entry.chosen);
}

QStringList MoreMenuButton::entryLabels() const {
    QStringList labels;
    for (const Entry &entry : _entries)
        labels << entry.label;
    return labels;
}

QMenu *MoreMenuButton::builtMenu() {
    _buildMenu();
    return _menu;
}

void MoreMenuButton::triggerEntry(int index) {
    _buildMenu();
    const QList<QAction *> actions = _menu->actions();
    if (index >= 0 && index < actions.size())
        actions[index]->trigger();
}
