/*
 * Feeds a recycling list with episode rows. The entries are kept as the caller gave them; _entry
 * copies one and lays the current playing id over it, and both new and re-bound rows are filled
 * from that copy.
 */
#include "widget/episode_list_view.h"

EpisodeListView::EpisodeListView(QWidget *parent) : VirtualListView(parent) {}

// The playing id is left alone, so a mark set earlier carries over to the new entries.
void EpisodeListView::setRows(QList<EpisodeItemData> rows) {
    _rows = std::move(rows);
    // Every built row shows another entry now.
    rowsChanged(0);
}

void EpisodeListView::setPlayingEpisodeId(std::optional<QString> episodeId) {
    _playingEpisodeId = std::move(episodeId);
    const QHash<int, QWidget *> &built = builtRowMap();
    for (auto it = built.cbegin(); it != built.cend(); ++it) {
        auto *row = static_cast<EpisodeItemWidget *>(it.value());
        EpisodeItemData entry = _entry(it.key());
        // Only rows whose mark flips are bound again; the rest keep their state and layout.
        if (entry.isPlaying != row->data().isPlaying)
            row->bind(std::move(entry));
    }
}

EpisodeItemData EpisodeListView::_entry(int index) const {
    EpisodeItemData entry = _rows[index];
    if (_playingEpisodeId) {
        const QString id = EpisodeItemValues::resolve(entry).episodeId;
        // Once an id is set it overrules the entry's own flag both ways. An entry without an id
        // never matches, even against an empty playing id.
        entry.isPlaying = !id.isEmpty() && id == *_playingEpisodeId;
    }
    return entry;
}

int EpisodeListView::measureRow(int index, int width, bool landscape) const {
    // Read through a const view: the caller usually still shares the list, and a non-const access would copy
    // every row.
    return EpisodeItemWidget::rowHeight(std::as_const(_rows)[index], width, landscape);
}

QWidget *EpisodeListView::createRow(int index) {
    return new EpisodeItemWidget(_entry(index), viewport());
}

void EpisodeListView::bindRow(QWidget *row, int index) {
    static_cast<EpisodeItemWidget *>(row)->bind(_entry(index));
}

QList<EpisodeItemWidget *> EpisodeListView::builtRows() const {
    QList<EpisodeItemWidget *> rows;
    for (QWidget *row : builtRowWidgets())
        rows << static_cast<EpisodeItemWidget *>(row);
    return rows;
}
