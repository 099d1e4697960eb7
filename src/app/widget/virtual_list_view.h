#pragma once

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QVector>

// The scrolling part of every long list: it builds only the rows in view plus a margin, and binds recycled
// rows to other entries as it scrolls. A subclass says how many rows there are, how tall each is (from its
// data, at a width and orientation, never by laying out text), and how to make and bind a row widget; the
// whole list is measured without building a row. An optional header (pinned above the rows or scrolling with
// them), a trailer right after the rows and a footer after that frame the rows. To assistive technology it is
// a list whose children are the rows built (and what a subclass adds).
//
// Rows that take the keyboard focus are moved between with Up and Down, which never leave the list; a row
// scrolls fully into view whenever the keyboard gives it the focus. Tab into the list lands on the row
// last focused while it is in view, else on the first row in view. A focused row that scrolls out of reach gives
// the focus to the list, which hands it back with the next Up or Down.
class VirtualListView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit VirtualListView(QWidget *parent = nullptr);

    // Rows are built this far above and below the view, in pixels.
    static constexpr int kBuildMargin = 200;

    // The view takes ownership. A pinned header stays above the rows; otherwise it scrolls with them.
    void setHeader(QWidget *header, bool pinned);
    void setFooter(QWidget *footer);
    QWidget *header() const { return _header; }
    QWidget *footer() const { return _footer; }

    // Where row index starts in the scrolled content, and the content's height.
    int rowTop(int index) const;
    int contentHeight() const;
    void scrollToRow(int index);
    // Scrolls the least that shows the whole row (its top when it is taller than the view).
    void ensureRowVisible(int index);
    // The row that has, or last had, the keyboard focus; -1 for none.
    int focusedRow() const { return _focusRow; }
    // Gives row index the keyboard focus, scrolled into view; false when it cannot take it.
    bool focusRow(int index);
    // The height at the top of the view that a bar floating over the list hides: a row shown for the keyboard
    // is kept below it.
    void setCoveredTop(int height) { _coveredTop = qMax(0, height); }
    // The height of the rows block alone.
    int rowsHeight() const { return _tops.isEmpty() ? 0 : _tops.last(); }

    // The rows built, in list order, with their indexes.
    QList<QWidget *> builtRowWidgets() const;
    QWidget *builtRowWidget(int index) const { return _built.value(index); }
    int builtIndexOf(const QWidget *row) const;

    // What assistive technology sees inside the list, in order: the rows built.
    virtual QList<QWidget *> accessibleChildren() const;

    // Landscape: the window is wider than it is tall.
    bool landscape() const;

    // The rows, the scrolling header, the trailer and the footer keep to a column at most this wide in the middle
    // of the view, while the view itself, its scroll bar at its edge, takes the whole width; 0 for no limit.
    void setMaximumContentWidth(int width);
    int maximumContentWidth() const { return _maxContentWidth; }
    // That column within the viewport: its left edge and its width.
    int contentLeft() const;
    int contentWidth() const;

protected:
    virtual int rowCount() const = 0;
    virtual int measureRow(int index, int width, bool landscape) const = 0;
    // A new row widget for this index, a child of the viewport.
    virtual QWidget *createRow(int index) = 0;
    // Shows entry index on a row made before.
    virtual void bindRow(QWidget *row, int index) = 0;
    // Called after every layout pass, with the rows in view built and placed.
    virtual void rowsLaidOut() {}

    // Rows from index on show other entries, were added or went away: they are measured again, built ones
    // are bound again in place, and those past the end are put aside.
    void rowsChanged(int from);
    // Rows of another kind replace the ones shown: every row widget built or put aside is deleted, and the rows
    // are measured and built anew.
    void rowsReplaced();
    void layoutRows();
    // The rows built, by index.
    const QHash<int, QWidget *> &builtRowMap() const { return _built; }

    // A widget right after the rows (the view does not own it); null for none.
    void setTrailer(QWidget *trailer);
    QWidget *trailer() const { return _trailer; }
    // The trailer's height: its size hint, or its fixed or minimum height when it has no hint.
    virtual int trailerHeight() const;
    // The space an unpinned header takes above the rows.
    int headerSpace() const;

    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    void _measure();
    void _placeFrame();
    // The index of the built row that is or holds widget; -1 when none does.
    int _rowHolding(const QWidget *widget) const;
    void _onFocusChanged(QWidget *now);
    // Before a row is hidden, put aside or deleted: a focus inside it moves to the list instead of on to the next
    // widget of the window.
    void _parkFocusFrom(QWidget *row);
    int _firstRowInView() const;

    QVector<int> _tops;    // _tops[i] = top of row i within the rows block; _tops[n] = its height
    int _measuredRows = 0; // _tops[0.._measuredRows] hold for the measured width and orientation
    QHash<int, QWidget *> _built;
    QList<QWidget *> _spare;
    QPointer<QWidget> _header;
    QPointer<QWidget> _footer;
    QPointer<QWidget> _trailer;
    bool _headerPinned = false;
    int _pinnedRoom = 0; // the top viewport margin the pinned header takes
    int _measuredWidth = -1;
    bool _measuredLandscape = false;
    int _maxContentWidth = 0;
    QPointer<QWidget> _watchedWindow;
    int _focusRow = -1;
    int _coveredTop = 0;
    bool _parking = false;
};
