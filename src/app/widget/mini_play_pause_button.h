#pragma once

#include "interfaces/audio_player.h"

#include <QAbstractButton>

#include <functional>
#include <optional>

// What a tap on the mini player's play/pause button leads to.
enum class MiniPlayTap { pause, play, none };
QString toString(MiniPlayTap tap);

// What the host hands the mini player's play/pause button.
struct MiniPlayPauseValues {
    bool isLiveStream = false;
    bool playing = false;
    std::optional<AudioProcessingState> processingState;
    std::function<bool()> userPausedLivestream;
    std::function<void()> onPlay;
    std::function<void()> onPause;
};

// The mini player's round play/pause button. It shows what its host hands it and runs the host's actions: the
// pause face while playing, the play face otherwise. A tap while paused plays only when the player is ready, or
// when a livestream was paused by the listener; while loading, buffering, idle or completed it does nothing.
class MiniPlayPauseButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kSide = 44;
    static constexpr int kIconSize = 32;

    using Values = MiniPlayPauseValues;

    explicit MiniPlayPauseButton(Values values = {}, QWidget *parent = nullptr);

    void setValues(Values values);
    const Values &values() const { return _values; }

    // The outcome of a tap for the values.
    static MiniPlayTap tapOutcome(bool isLiveStream, bool playing, std::optional<AudioProcessingState> processingState,
                                  const std::function<bool()> &userPausedLivestream);
    // Runs the outcome's action and announces it ("已暂停", "播放中"); returns the outcome.
    MiniPlayTap handleTap();

    QSize sizeHint() const override { return {kSide, kSide}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    void refreshLabel();

    Values _values;
};
