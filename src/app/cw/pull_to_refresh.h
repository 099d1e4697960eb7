#pragma once

#include <QMargins>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>

class QKeyEvent;
class QWheelEvent;

class PullToRefreshHeader;
class QAbstractScrollArea;
class QScrollBar;
class QShortcut;

// Where a load at the end of a list stands, as a load footer shows it.
enum class LoadStatus {
    idle,    // pulled, not yet far enough; also the outcome of a load after which more may follow
    canLoad, // pulled far enough: letting go loads
    loading,
    noMore,
    failed,
};
QString toString(LoadStatus status);
Q_DECLARE_METATYPE(LoadStatus)

// What a list shows under its content while the user pulls past its end and while a load runs. The control
// lays it out; the footer only draws the status it is given.
class LoadFooter : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    virtual LoadStatus status() const = 0;
    virtual void setStatus(LoadStatus status) = 0;
    // The room the footer takes while a load runs.
    virtual int extent() const = 0;
};

// The pull-to-refresh control of the app's lists, attached to a scroll area.
//
// At the top: F5, or the wheel pushed kPullDistance past the top, refreshes at once; a spinner header holds
// kHeaderExtent while the refresh runs, until the owner calls finishRefresh().
//
// At the end: the wheel pushed past the end reveals the load footer in the room it opens (idle below
// kPullDistance, can load from there); the wheel resting for kReleaseDelay counts as letting go, which loads
// when the footer said "can load" and otherwise gives the room back. End, Page Down, or Down at the very end load
// at once. From the start of a load the footer holds its extent; finishLoad() shows the outcome for
// kCompletionDelay, then the room is given back. After a "no more" outcome a pull shows that status and loads
// nothing until setLoadEnabled() turns loading on again.
//
// Home and End move the content to its ends. The room is taken from the scroll area's viewport, so the content
// is pushed aside rather than covered. The control is a child of the scroll area and goes with it.
class PullToRefresh : public QObject {
    Q_OBJECT
public:
    // How far (wheel units: 120 a notch, or pixels from a touchpad) the wheel must push past an edge.
    static constexpr int kPullDistance = 240;
    static constexpr std::chrono::milliseconds kReleaseDelay{300};
    static constexpr std::chrono::milliseconds kCompletionDelay{300};
    static constexpr int kHeaderExtent = 60;

    explicit PullToRefresh(QAbstractScrollArea *area);
    ~PullToRefresh() override;
    // The pull of a list page that reloads from its first page: F5 within shortcutScope or a pull runs reload,
    // and the refresh is over at once (the list's own first-page views show the reload).
    static PullToRefresh *reloading(QAbstractScrollArea *area, QWidget *shortcutScope, std::function<void()> reload);

    QAbstractScrollArea *area() const { return _area; }

    // Pulling down and F5 refresh while a refresh action is set and refreshing is on (the default).
    void setOnRefresh(std::function<void()> action);
    void setRefreshEnabled(bool enabled);
    // Pulling up loads while a load action is set and loading is on (the default); turning it on again forgets
    // a "no more" outcome.
    void setOnLoad(std::function<void()> action);
    void setLoadEnabled(bool enabled);
    // The control takes the footer over; without one, pulling up shows nothing and loads nothing.
    void setFooter(LoadFooter *footer);
    LoadFooter *footer() const { return _footer; }
    // The widget within which F5 refreshes (the scroll area unless told); it acts only while the list is shown.
    // Two controls that can refresh must not share a scope: the key would be ambiguous and do nothing.
    void setShortcutScope(QWidget *scope);

    // Starts a refresh as F5 does.
    void refresh();
    // The owner's refresh has ended: the header gives its room back.
    void finishRefresh();
    // The owner's load has ended: idle (more may follow), noMore or failed.
    void finishLoad(LoadStatus outcome = LoadStatus::idle);

    bool isRefreshing() const { return _refreshing; }
    bool isLoading() const { return _loading; }
    LoadStatus loadStatus() const { return _status; }
    // The room the header and the footer take from the viewport now.
    int headerRoom() const { return _headerRoom; }
    int footerRoom() const { return _footerRoom; }
    QWidget *header() const;

signals:
    void loadStatusChanged(LoadStatus status);
    void refreshingChanged(bool refreshing);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Edge { none, top, end };

    void _updateRefreshKey();
    bool _canPullDown() const;
    bool _canPullUp() const;
    bool _onWheel(const QWheelEvent *event);
    bool _onKey(const QKeyEvent *event);
    void _pull(Edge edge, int amount);
    void _release();
    void _springBack();
    void _beginRefresh();
    void _beginLoad();
    void _giveFooterRoomBack();
    void _setStatus(LoadStatus status);
    void _setRooms(int header, int footer);
    void _placeRooms();

    QAbstractScrollArea *_area;
    QWidget *_viewport; // the area's viewport, watched for wheel turns and moves
    QScrollBar *_bar;
    std::function<void()> _onRefresh;
    std::function<void()> _onLoad;
    bool _refreshEnabled = true;
    bool _loadEnabled = true;

    QWidget *_headerBox;
    PullToRefreshHeader *_header;
    QWidget *_footerBox;
    QPointer<LoadFooter> _footer;
    QPointer<QShortcut> _refreshKey;

    Edge _edge = Edge::none;
    int _overscroll = 0;
    LoadStatus _status = LoadStatus::idle;
    bool _refreshing = false;
    bool _loading = false;
    bool _completing = false;
    bool _noMore = false;
    int _headerRoom = 0;
    int _footerRoom = 0;
    QMargins _applied; // the part of the viewport's margins that is ours
    QTimer _releaseTimer;
    QTimer _completionTimer;
};
