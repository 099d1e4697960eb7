#pragma once

#include <QCoroTask>
#include <QList>

#include <chrono>

class QWidget;
struct MediaItem;
struct PlayHistoryBean;

// Replays one entry of the listener's play history where it was left, with a queue around it: the entry's album
// when it belongs to one, else the history list it was picked from, else the entry alone. A video entry opens the
// video page instead.
class PlayHistoryUtils {
public:
    // Errors of the navigation and of playing the entry alone reach the caller.
    static QCoro::Task<> playHistoryItem(QWidget *context, PlayHistoryBean entry, QList<PlayHistoryBean> list);

private:
    static QCoro::Task<> _playAlbumHistory(QWidget *context, PlayHistoryBean entry, MediaItem item,
                                           std::chrono::milliseconds start, QList<PlayHistoryBean> list);
    static QCoro::Task<> _playSingleAudioHistory(PlayHistoryBean entry, MediaItem item, std::chrono::milliseconds start,
                                                 QList<PlayHistoryBean> list);
};
