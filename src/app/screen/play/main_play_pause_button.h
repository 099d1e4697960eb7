#pragma once

#include "interfaces/audio_player.h"

#include <QAbstractButton>

#include <functional>
#include <optional>

class CircularProgressIndicator;

// What the large play button shows: a spinner that takes no taps, or the pause face, or the play face.
struct MainPlayButtonState {
    bool isLoading = false;
    bool showPause = false;

    bool operator==(const MainPlayButtonState &) const = default;
};

// The button's face from the engine's state. For an episode the spinner shows while it loads or buffers; for a
// livestream buffering never counts, but the spinner shows while the stream is neither playing, nor paused by the
// listener, nor waiting for the network (it is connecting). While a livestream waits for the network the pause
// face shows, so that a tap ends the wait.
MainPlayButtonState mainPlayButtonState(bool isLiveStream, bool livestreamWaitingForNetwork, bool playing,
                                        std::optional<AudioProcessingState> processingState, bool userPausedLivestream);

// The audio page's large round play/pause button, 60 by 60: one accessible button labelled "正在加载" (disabled),
// "暂停" or "播放"; its picture is not a node of its own. A tap runs the host's action.
class MainPlayPauseButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kSize = 60;
    static const QString playImage;  // ":/images/support/ic_playing_audio.webp"
    static const QString pauseImage; // ":/images/support/ic_pause_audio.webp"

    explicit MainPlayPauseButton(QWidget *parent = nullptr);

    MainPlayButtonState state() const { return _state; }
    void setState(MainPlayButtonState state);
    void setOnTap(std::function<void()> onTap) { _onTap = std::move(onTap); }

    // The label the button has in its current state.
    QString label() const;
    QSize sizeHint() const override { return {kSize, kSize}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    MainPlayButtonState _state;
    std::function<void()> _onTap;
    CircularProgressIndicator *_spinner;
};
