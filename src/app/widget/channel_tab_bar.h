#pragma once

#include <QAbstractButton>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QPropertyAnimation;
class QScrollArea;
class QToolButton;

// One tab of the strip: "" stands for a missing id or name.
struct ChannelTabItem {
    QString id;
    QString name;

    bool operator==(const ChannelTabItem &) const = default;
};

// One drawn tab: the name on one line, elided, and under it a short bar in the primary colour while selected.
class ChannelTabButton : public QAbstractButton {
    Q_OBJECT
public:
    ChannelTabButton(ChannelTabItem item, QWidget *parent = nullptr);

    const ChannelTabItem &item() const { return _item; }
    bool isSelectedTab() const { return _selected; }
    void setSelectedTab(bool selected);
    void setMaxTabWidth(int width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // Left or Right was pressed on the tab: move the focus by step.
    void focusStep(int step);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QFont nameFont() const;

    ChannelTabItem _item;
    bool _selected = false;
    int _maxWidth = 240;
};

// The strip of top tabs of the recommend tab. It keeps no selection of its own: the owner passes the selected
// id in and is told of taps through onSelected. It keeps the selected tab in the middle of the strip, lets a
// mouse drag or the wheel move the strip, announces a new selection, and can end with an entry that lists all
// channels in a bottom sheet.
class ChannelTabBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int minTabWidth = 96;
    static constexpr int maxTabWidthLimit = 240;
    static constexpr int stripPadding = 6;
    static constexpr int scrollDurationMs = 250;

    explicit ChannelTabBar(QWidget *parent = nullptr);

    // What the owner draws the bar with; it may call this on every rebuild.
    void setTabs(const QList<ChannelTabItem> &tabs, const QString &selectedId, bool showAllEntry);
    std::function<void(const QString &id)> onSelected;

    // 0.6 of the available width, kept within [96, 240].
    static int maxTabWidthFor(int available);
    int maxTabWidth() const { return maxTabWidthFor(width()); }

    const QList<ChannelTabItem> &tabs() const { return _tabs; }
    QString selectedId() const { return _selectedId; }
    QList<ChannelTabButton *> tabButtons() const { return _buttons; }
    QAbstractButton *allEntry() const;
    QScrollArea *strip() const { return _strip; }
    // The strip's offset that shows the selected tab in the middle, within the strip's range.
    int centredOffsetOfSelected() const;
    bool isAnimating() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void _select(const QString &id);
    void _scrollToSelected(bool animate);
    void _scheduleScrollToSelected(bool animate);
    QCoro::Task<> _openAll();
    void _applyMaxWidth();

    QList<ChannelTabItem> _tabs;
    QString _selectedId;
    bool _showAllEntry = false;
    QList<ChannelTabButton *> _buttons;
    QScrollArea *_strip;
    QWidget *_row;
    QHBoxLayout *_rowLayout;
    QToolButton *_allEntry;
    QPropertyAnimation *_animation;
    bool _started = false;
    bool _scrollScheduled = false;
    bool _scheduledAnimate = false;
};

// A bottom sheet listing every tab, the selected one marked; completes with the chosen id, or none when it is
// closed without a choice.
QCoro::Task<std::optional<QString>> showAllChannelsSheet(QWidget *context, QString selectedId,
                                                         QList<ChannelTabItem> tabs);
