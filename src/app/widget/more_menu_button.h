#pragma once

#include "widget/episode_icons.h"

#include <QColor>
#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>
#include <QToolButton>

#include <functional>
#include <optional>

class QAction;
class QMenu;

// The "更多" button of the list rows: a borderless tool button that pops up a menu of entries, each a 16 px icon,
// 8 px and a 14 px label on a 36 px line in one colour. The episode and album menus are made of it; each says
// which entries it has and what choosing one does. The menu opens under the button, leftwards from its right edge
// where it would pass the window's right edge.
class MoreMenuButton : public QToolButton {
    Q_OBJECT
public:
    static const QString tooltip;
    static const QString shareLabel;
    static constexpr double kDefaultIconSize = 20;
    static constexpr int kItemHeight = 36;

    explicit MoreMenuButton(QWidget *parent = nullptr);

    // The menu's entries as shown, in order.
    QStringList entryLabels() const;
    // The menu with its entries in it: they go in when it first shows, so a row that is never opened costs none.
    QMenu *builtMenu();

    // A popup menu of this look, for a menu opened elsewhere (a row's context menu).
    static QMenu *makeMenu(QWidget *parent);
    // Adds an entry of this look to such a menu; choosing it closes the menu, then runs chosen while context lives.
    static QAction *addMenuEntry(QMenu *menu, EpisodeIcons::Shape shape, const QString &label, const QColor &color,
                                 QObject *context, std::function<void()> chosen);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The button's picture: the given icon, else the vertical three dots in the colour; the button is the icon
    // with 8 px around it.
    void setMoreIcon(const std::optional<QIcon> &icon, double size, const QColor &color);
    void clearEntries();
    // Adds an entry; choosing it closes the menu, then runs chosen.
    void addEntry(EpisodeIcons::Shape shape, const QString &label, const QColor &color, std::function<void()> chosen);
    // Chooses the entry at the index as a click on it would; nothing when there is none.
    void triggerEntry(int index);

private:
    struct Entry {
        EpisodeIcons::Shape shape;
        QString label;
        QColor color;
        std::function<void()> chosen;
    };
    // Puts the entries in the menu, once it is needed.
    void _buildMenu();

    static const QString kMenuStyleSheet;
    QMenu *_menu = nullptr;
    QList<Entry> _entries;
    bool _menuBuilt = false;
};
