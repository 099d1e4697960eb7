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

    Fields _fields;
    QPointer<QScrollBar> _scrollController;
    // Held as a plain object: it is only compared and given event filters, which stays valid while the area
    // itself is being destroyed (and this refresher with it, as one of its widgets).
    QPointer<QObject> _area;
    QPointer<QWidget> _viewport;
    bool _isLoadingMore = false;
    bool _positionFollowsRange = false;
    QTimer _loadMoreTimer;

    CircularProgressIndicator *_spinner;
    QLabel *_label;
};
