#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class CircularProgressIndicator;
class QAbstractScrollArea;
class QLabel;
class QScrollBar;

// The load-more helper of the hand-paged lists. It watches the owner's vertical scroll bar and asks the owner for
// the next page when the content is scrolled to its very end, keeping a loading flag so that the end is reported
// once per load; and it is the indicator row the owner places after its content: a loading line, the text for the
// end of the list, or the text for an empty list.
//
// The owner hands it its fields whenever it rebuilds (setFields). The flag clears when the owner answers with
// new rows (a new content token), when more pages are ruled out or loading is switched on again, or after
// kSafetyTimeout without an answer; the next end event may then ask again. The owner keeps its own guard against
// overlapping loads. Destroying the refresher cancels its timer and detaches it from the scroll bar.
//
// Rows that do not fill the view give no scroll extent, so their end is never reached by scrolling. An owner that
// sets fillViewport has the next page asked for at once instead, page after page, until the view scrolls or
// nothing more follows; a load that brought no rows is not asked again by itself.
class WebScrollRefresher : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kSafetyTimeout{10000};
    static constexpr int kIndicatorPadding = 20;
    static constexpr int kSpinnerSide = 20;
    static constexpr int kSpinnerGap = 12;

    struct Fields {
        // Asked for the next page; not awaited.
        std::function<void()> onLoadMore;
        bool enableLoadMore = false;
        bool hasMore = false;
        // The row's text when nothing more follows, and when the content has no rows; absent: no row.
        std::optional<QString> noMoreText;
        std::optional<QString> emptyText;
        // The owner's vertical scroll bar; the first one given is kept for the refresher's whole life.
        QScrollBar *scrollController = nullptr;
        bool showIndicator = false;
        // The owner's sections of rows, in order: each one's row count, or nullopt where the owner does not know
        // it. Fixed widgets and headers are not listed: they never make the content non-empty.
        QList<std::optional<int>> rowSections;
        // Changed by the owner whenever it rebuilds its rows.
        quint64 contentToken = 0;
        // Rows shorter than the view ask for the next page by themselves.
        bool fillViewport = false;
    };

    enum class Indicator { none, loading, empty, noMore };

    explicit WebScrollRefresher(QWidget *parent = nullptr);
    ~WebScrollRefresher() override;

    void setFields(Fields fields);
    const Fields &fields() const { return _fields; }

    bool isLoading() const { return _isLoadingMore; }
    QScrollBar *scrollController() const;
    // True unless some row section has rows or an unknown count.
    bool isContentEmpty() const;
    Indicator indicator() const;
    // The text of the row shown now; empty when no row or no text.
    QString indicatorText() const;

signals:
    // The indicator row changed what it shows (and so, perhaps, its height).
    void indicatorChanged();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _attach(QScrollBar *bar);
    void _detach();
    void _onScroll();
    void _handleLoadMore();
    void _clearLoadingNextTurn();
    void _buildIndicatorWidget();
    void _scheduleFillCheck();
    void _fillViewportIfShort();
    std::optional<int> _knownRowCount() const;

    Fields _fields;
    QPointer<QScrollBar> _scrollController;
    // Held as a plain object: it is only compared and given event filters, which stays valid while the area
    // itself is being destroyed (and this refresher with it, as one of its widgets).
    QPointer<QObject> _area;
    QPointer<QWidget> _viewport;
    bool _isLoadingMore = false;
    bool _positionFollowsRange = false;
    bool _fillCheckPending = false;
    // The row count at which the view was last filled by asking for a page.
    std::optional<int> _filledAtRows;
    Indicator _shownIndicator = Indicator::none;
    QString _shownText;
    QTimer _loadMoreTimer;

    CircularProgressIndicator *_spinner;
    QLabel *_label;
};
