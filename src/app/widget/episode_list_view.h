#pragma once

#include "widget/episode_item_widget.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QVector>

#include <optional>

// A long list of episode rows that builds only the rows in view plus a margin, and binds recycled rows to other
// entries as it scrolls. Row heights come from each entry's style and options, so the whole list is measured
// without building a row. An optional header (pinned above the rows or scrolling with them) and footer frame
// the rows. To assistive technology it is a list whose children are the rows built.
class EpisodeListView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit EpisodeListView(QWidget *parent = nullptr);

    // Rows are built this far above and below the view, in pixels.
    static constexpr int kBuildMargin = 200;

    void setRows(QList<EpisodeItemData> rows);
    const QList<EpisodeItemData> &rows() const { return _rows; }
    int rowCount() const { return int(_rows.size()); }

    // The view takes ownership. A pinned header stays above the rows; otherwise it scrolls with them.
    void setHeader(QWidget *header, bool pinned);
    void setFooter(QWidget *footer);
    QWidget *header() const { return _header; }
    QWidget *footer() const { return _footer; }

    // Marks as playing the rows whose episode id is this one (none: the entries' own flags stand). Applied to
    // built rows at once and to others as they are built.
    void setPlayingEpisodeId(std::optional<QString> episodeId);

    // Where row index starts in the scrolled content, and the content's height.
    int rowTop(int index) const;
    int contentHeight() const;
    void scrollToRow(int index);

    // The rows built, in list order, with their indexes.
    QList<EpisodeItemWidget *> builtRows() const;
    EpisodeItemWidget *builtRow(int index) const { return _built.value(index); }
    int builtIndexOf(const EpisodeItemWidget *row) const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void _measure();
    void _layoutRows();
    void _placeFrame();
    EpisodeItemData _entry(int index) const;
    bool _landscape() const;

    QList<EpisodeItemData> _rows;
    QVector<int> _tops; // _tops[i] = top of row i within the rows block; _tops[n] = its height
    QHash<int, EpisodeItemWidget *> _built;
    QList<EpisodeItemWidget *> _spare;
    QPointer<QWidget> _header;
    QPointer<QWidget> _footer;
    bool _headerPinned = false;
    std::optional<QString> _playingEpisodeId;
    int _measuredWidth = -1;
    bool _measuredLandscape = false;
    QPointer<QWidget> _watchedWindow;
};
