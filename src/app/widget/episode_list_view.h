#pragma once

#include "widget/episode_item_widget.h"
#include "widget/virtual_list_view.h"

#include <QList>

#include <optional>

// A long list of episode rows, built only in view and recycled as it scrolls (see VirtualListView). Row heights
// come from each entry's style and options.
class EpisodeListView : public VirtualListView {
    Q_OBJECT
public:
    explicit EpisodeListView(QWidget *parent = nullptr);

    void setRows(QList<EpisodeItemData> rows);
    const QList<EpisodeItemData> &rows() const { return _rows; }
    int rowCount() const override { return int(_rows.size()); }

    // Marks as playing the rows whose episode id is this one (none: the entries' own flags stand). Applied to
    // built rows at once and to others as they are built.
    void setPlayingEpisodeId(std::optional<QString> episodeId);

    // The rows built, in list order, with their indexes.
    QList<EpisodeItemWidget *> builtRows() const;
    EpisodeItemWidget *builtRow(int index) const { return static_cast<EpisodeItemWidget *>(builtRowWidget(index)); }

protected:
    int measureRow(int index, int width, bool landscape) const override;
    QWidget *createRow(int index) override;
    void bindRow(QWidget *row, int index) override;

private:
    EpisodeItemData _entry(int index) const;

    QList<EpisodeItemData> _rows;
    std::optional<QString> _playingEpisodeId;
};
