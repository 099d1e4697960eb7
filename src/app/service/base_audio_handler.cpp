/*
 * Keeps the last playback state, queue and current item, and hands each new value to the attached
 * session before its signal fires. The button and seek commands are built on the calls a subclass
 * implements, and they read those kept values, so a skip by interval is only as exact as the state
 * and item last set.
 */
#include "base_audio_handler.h"

#include "utils/app_clock.h"

#include <algorithm>

BaseAudioHandler::BaseAudioHandler(QObject *parent) : QObject(parent) {}

BaseAudioHandler::~BaseAudioHandler() = default;

void BaseAudioHandler::setPlaybackState(const MediaPlaybackState &state) {
    _playbackState = state;
    if (_session)
        _session->setPlaybackState(_playbackState);
    emit playbackStateChanged(_playbackState);
}

void BaseAudioHandler::setQueue(const QList<MediaItem> &queue) {
    _queue = queue;
    if (_session)
        _session->setQueue(_queue);
    emit queueChanged(_queue);
}

void BaseAudioHandler::setMediaItem(const std::optional<MediaItem> &item) {
    _mediaItem = item;
    if (_session)
        _session->setMediaItem(_mediaItem);
    emit mediaItemChanged(_mediaItem);
}

void BaseAudioHandler::attachSession(IMediaSession *session) {
    _session = session;
    if (!_session)
        return;
    _session->setQueue(_queue);
    _session->setMediaItem(_mediaItem);
    _session->setPlaybackState(_playbackState);
}

QCoro::Task<> BaseAudioHandler::click(MediaButton button) {
    switch (button) {
    case MediaButton::media:
        if (_playbackState.playing)
            co_await pause();
        else
            co_await play();
        break;
    case MediaButton::next:
        co_await skipToNext();
        break;
    case MediaButton::previous:
        co_await skipToPrevious();
        break;
    }
}

QCoro::Task<> BaseAudioHandler::fastForward() {
    return _seekBy(_seekInterval);
}

QCoro::Task<> BaseAudioHandler::rewind() {
    return _seekBy(-_seekInterval);
}

QCoro::Task<> BaseAudioHandler::_seekBy(std::chrono::milliseconds offset) {
    // Without an item, or with an item of unknown duration, the end is zero, so both directions
    // seek to zero.
    const std::chrono::milliseconds end =
        _mediaItem && _mediaItem->duration ? *_mediaItem->duration : std::chrono::milliseconds(0);
    const std::chrono::milliseconds now = _playbackState.positionAt(AppClock::instance().now());
    // With an interval of 15 s and an item of 200 s, fast-forward at 190 s seeks to 200 s, not 205
    // s, and rewind at 10 s seeks to 0.
    const std::chrono::milliseconds target = std::clamp(now + offset, std::chrono::milliseconds(0), end);
    co_await seek(target);
}
