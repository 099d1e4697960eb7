#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "screen/play/audio_playing_layout.h"

#include <functional>

class CircularProgressIndicator;
class MainPlayPauseButton;
class QLabel;
class QVariantAnimation;

// The painted controls of the audio page. Each button is one accessible node named by its label; the pictures
// inside are painted, never nodes of their own.
namespace AudioPlayingParts {

// A round-ink button showing one picture (an SVG asset, or a filled star), a spinner while busy, or a text pill.
class IconButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Face { picture, pixmap, filledStar, pill };

    IconButton(const QString &objectName, QWidget *parent = nullptr);

    void setPicture(const QString &assetPath, int pictureSize);
    void setPixmap(const QPixmap &pixmap, int pictureSize);
    void setFilledStar(const QColor &color, int pictureSize);
    // A rounded pill with text: filled with fill (white text), or white with a border and text in accent.
    void setPill(const QString &text, bool filled, const QColor &accent);
    // The label, also the tooltip.
    void setLabel(const QString &label);
    void setBusy(bool busy);
    bool isBusy() const { return _busy; }
    void setTouchSize(QSize size);

    QString picture() const { return _picture; }
    Face face() const { return _face; }
    int pictureSize() const { return _pictureSize; }
    QString pillText() const { return _pillText; }
    bool pillFilled() const { return _pillFilled; }

    QSize sizeHint() const override { return _touch; }
    QSize minimumSizeHint() const override { return _touch; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    virtual void paintExtras(QPainter &) {}

private:
    Face _face = Face::picture;
    QString _picture;
    QPixmap _pixmap;
    int _pictureSize = 24;
    QColor _starColor;
    QString _pillText;
    bool _pillFilled = false;
    QColor _accent;
    bool _busy = false;
    QSize _touch{48, 48};
    CircularProgressIndicator *_spinner;
};

// The sleep timer button: its picture with an optional badge on the bottom edge.
class TimerButton : public IconButton {
    Q_OBJECT
public:
    explicit TimerButton(QWidget *parent = nullptr);
    void setBadge(const std::optional<QString> &badge);
    QString badge() const { return _badge.value_or(QString()); }

protected:
    void paintExtras(QPainter &painter) override;

private:
    std::optional<QString> _badge;
};

// The progress bar: a track with the played part in the primary colour and a thumb. While the thumb is held it
// shows the held value, not the player's; the value is reported when it is let go.
class ProgressSlider : public QWidget {
    Q_OBJECT
public:
    explicit ProgressSlider(QWidget *parent = nullptr);
    double value() const { return _dragging ? _dragValue : _value; }
    // The player's value; ignored while the thumb is held.
    void setValue(double value);
    bool isDragging() const { return _dragging; }

    QSize sizeHint() const override { return {200, 32}; }

signals:
    void changeEnd(double value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    double valueAt(double x) const;

    double _value = 0;
    double _dragValue = 0;
    bool _dragging = false;
};

// The round cover: the album picture clipped to a circle inside a white ring with a soft shadow, turned by the
// rotation, with a dark veil and a white spinner while the player loads.
class CoverView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kTurnsPerCycle = 1.57079635;

    explicit CoverView(QWidget *parent = nullptr);
    void setDiameter(double diameter);
    double diameter() const { return _diameter; }
    void setPictureUrl(const QString &url);
    QString pictureUrl() const { return _url; }
    void setLoading(bool loading);
    bool isLoading() const { return _loading; }
    // The rotation: runs in 30 s cycles from 0 to 1; stopping keeps the angle.
    void setSpinning(bool spinning);
    bool isSpinning() const;
    double rotationValue() const { return _rotation; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<> load(QString url);

    double _diameter = 200;
    QString _url;
    QImage _image;
    bool _failed = true; // no address yet: the failure picture
    bool _loading = false;
    double _rotation = 0;
    QVariantAnimation *_animation;
    CircularProgressIndicator *_spinner;
};

// The livestream's badge: a pulsing red dot, "直播中" in red and the item's title on one line.
class LiveIndicator : public QWidget {
    Q_OBJECT
public:
    explicit LiveIndicator(QWidget *parent = nullptr);
    void setTitle(const QString &title);
    QString title() const { return _titleText; }
    double dotOpacity() const { return _opacity; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();

    QWidget *_dot;
    QLabel *_badge;
    QLabel *_title;
    QString _titleText;
    double _opacity = 1.0;
    QVariantAnimation *_pulse;
};

// The transport row: play mode, previous, back 10 s, the main button, forward 10 s, next and the play list, with
// even gaps from the width it is given; in livestream mode the main button alone. Centred.
class TransportRow : public QWidget {
    Q_OBJECT
public:
    TransportRow(MainPlayPauseButton *mainButton, QWidget *parent = nullptr);

    IconButton *modeButton() const { return _mode; }
    IconButton *previousButton() const { return _previous; }
    IconButton *backButton() const { return _back; }
    IconButton *forwardButton() const { return _forward; }
    IconButton *nextButton() const { return _next; }
    IconButton *playListButton() const { return _playList; }
    MainPlayPauseButton *mainButton() const { return _main; }
    QList<QAbstractButton *> visibleButtons() const;

    void setLiveMode(bool live);
    bool liveMode() const { return _live; }
    void setAlbumLoading(bool loading);
    AudioPlayingLayout::TransportMetrics metrics() const { return _metrics; }

    QSize sizeHint() const override { return {320, 64}; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void relayout();

    MainPlayPauseButton *_main;
    IconButton *_mode;
    IconButton *_previous;
    IconButton *_back;
    IconButton *_forward;
    IconButton *_next;
    IconButton *_playList;
    CircularProgressIndicator *_playListSpinner;
    bool _live = false;
    AudioPlayingLayout::TransportMetrics _metrics;
};

// The translucent top bar: back at the left, share at the right; its background is white with the view model's
// opacity.
class AppBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 48;

    explicit AppBar(QWidget *parent = nullptr);
    IconButton *backButton() const { return _back; }
    IconButton *shareButton() const { return _share; }
    void setAlpha(int alpha);
    int alpha() const { return _alpha; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    IconButton *_back;
    IconButton *_share;
    int _alpha = 0;
};

} // namespace AudioPlayingParts
