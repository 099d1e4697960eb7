#pragma once

#include "interfaces/audio_player.h"
#include "interfaces/media_item.h"

#include <QAbstractButton>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <optional>

class AudioPlayerService;
class MiniPlayPauseButton;
class QLabel;
class StateBotPlayWidget;

// A repeating turn on the app clock: value() runs from 0 to 1 once per period while running and keeps its value
// while stopped, so a stop freezes the turn where it is and the next start goes on from there.
class RotationController : public QObject {
    Q_OBJECT
public:
    explicit RotationController(std::chrono::milliseconds period, QObject *parent = nullptr);

    double value() const;
    bool isAnimating() const { return _runningSinceMs.has_value(); }
    // Starts turning from the current value.
    void repeat();
    void stop();

signals:
    void tick();

private:
    std::chrono::milliseconds _period;
    double _base = 0;
    std::optional<qint64> _runningSinceMs;
    QTimer _frames;
};

// The persistent mini player bar: a thin progress line, the turning album picture, the title and subtitle, the
// play/pause button, the 10-second skips (gone in livestream mode) and the play-list button. A press anywhere else
// on it opens the audio player page. It follows the playback engine held by AppUtils and keeps no copy of its
// state; without an engine it shows "暂无播放" and its buttons do nothing.
class BotPlayWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBarHeight = 90;
    static constexpr int kShadowHeight = 6;
    static constexpr std::chrono::milliseconds kTurn{30000};

    explicit BotPlayWidget(QWidget *parent = nullptr);
    ~BotPlayWidget() override;

    StateBotPlayWidget *state() const { return _state; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    // The soft shadow above the bar.
    void paintEvent(QPaintEvent *event) override;

private:
    StateBotPlayWidget *_state;
};

// The bar's state and views. Public so tests and hosts can reach its parts.
class StateBotPlayWidget : public QAbstractButton {
    Q_OBJECT
public:
    explicit StateBotPlayWidget(BotPlayWidget *owner);

    // Texts of the bar for a media item: its title; its artist, else its album, else "".
    static QString titleOf(const std::optional<MediaItem> &item);
    static QString subtitleOf(const std::optional<MediaItem> &item);
    // The accessibility label for the texts and the playing flag.
    static QString barLabel(const QString &title, const QString &subtitle, bool playing);
    // The progress line's value: whole seconds of the position over whole seconds of the duration; 0 when the
    // duration is absent or under one second.
    static double progressValue(std::chrono::milliseconds position, std::optional<std::chrono::milliseconds> duration);

    AudioPlayerService *engine() const;
    RotationController *rotationController() const { return _rotationController; }
    double progress() const { return _progress; }
    QLabel *titleLabel() const { return _title; }
    QLabel *subtitleLabel() const { return _subtitle; }
    QWidget *icon() const { return _icon; }
    MiniPlayPauseButton *playPauseButton() const { return _playPause; }
    QWidget *skip10sRow() const { return _skip10s; }
    QAbstractButton *skipBack10sButton() const { return _skipBack; }
    QAbstractButton *skipForward10sButton() const { return _skipForward; }
    QAbstractButton *playListButton() const { return _playList; }

    // Opens the play list sheet over the window, not full-height, and ignores its result.
    void showPlayListDialog();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    void bind(AudioPlayerService *engine);
    void contentWidget();
    void otherWidget();
    void progressWidget();
    void playPauseWidget();
    void skip10sWidget();
    void iconWidget();

    QPointer<AudioPlayerService> _engine;
    RotationController *_rotationController;
    double _progress = 0;
    std::optional<std::chrono::milliseconds> _lastDuration;
    QString _iconUrl;
    QLabel *_title;
    QLabel *_subtitle;
    QWidget *_icon;
    MiniPlayPauseButton *_playPause;
    QWidget *_skip10s;
    QAbstractButton *_skipBack;
    QAbstractButton *_skipForward;
    QAbstractButton *_playList;
};
