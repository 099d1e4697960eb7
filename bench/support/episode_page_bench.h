#pragma once

// What the benches of the episode pages (the podcast page, the album page) share: their episodes as the service
// sends them, the rows the shared episode list shows for them, and the scroll frames both are timed over.
#include "frame_timing.h"

#include "widget/episode_item_widget.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollBar>
#include <QWheelEvent>

#include "json/json.h"

#include <string>
#include <vector>

// Episode i of podcast "p1" and album "a1": an audio episode of ten minutes and more with a long title.
inline qy::ordered_json benchPageEpisode(int i) {
    return {{"id", "e" + std::to_string(i)},
            {"podcastId", "p1"},
            {"albumId", "a1"},
            {"name", "第" + std::to_string(i + 1) + "期：城市醒来的声音，和路上遇到的人"},
            {"episodeType", 1},
            {"duration", 600 + i},
            {"size", 4000000},
            {"playedCountStr", "1.2万"},
            {"publishDate", "2024-03-05T08:00:00Z"}};
}

// The row the shared episode list draws for the episode at index of count, in a style.
inline EpisodeItemData benchPageRow(const AudioBean &episode, int index, int count, EpisodeItemStyle style) {
    EpisodeItemData row;
    row.episode = episode;
    row.style = style;
    row.showMoreMenu = true;
    row.isLast = index + 1 == count;
    row.showDivider = !row.isLast;
    return row;
}

// Scroll frames over a long list from its top: wheel turns, page steps and jumps of the scroll bar.
inline std::vector<double> benchPageScrollFrames(QAbstractScrollArea &view) {
    static constexpr double kJumps[] = {0.37, 0.81, 0.12, 0.64, 0.93, 0.25};
    std::vector<double> frames;
    QWidget *viewport = view.viewport();
    QScrollBar *bar = view.verticalScrollBar();
    bar->setValue(0);
    QApplication::processEvents();
    for (int i = 0; i < 16; ++i) {
        frames.push_back(timeFrame(view, [&] {
            const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
            QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport, &wheel);
        }));
    }
    for (int i = 0; i < 8; ++i)
        frames.push_back(timeFrame(view, [&] { bar->triggerAction(QAbstractSlider::SliderPageStepAdd); }));
    for (double at : kJumps)
        frames.push_back(timeFrame(view, [&] { bar->setValue(int(bar->maximum() * at)); }));
    return frames;
}
