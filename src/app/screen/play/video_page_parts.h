#pragma once

// The pieces the video page is drawn with: painted icon buttons, the black video area with its spinners and
// control bars, the title and author bands and the bottom bar. They only draw and forward taps; the page keeps
// the state.

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QWidget>

class CircularProgressIndicator;
class CommentInputBox;
class PlaybackProgressSemantics;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSlider;
class VideoPlayingPage;
class VideoPlayingViewModel;

namespace video_page {

enum class Glyph {
    play,
    pause,
    volumeUp,
    volumeOff,
    fullScreen,
    exitFullScreen,
    back,
    share,
    comment,
    star,
    starFilled
};

// A button drawn as one glyph; its tooltip is also its accessible name.
class GlyphButton : public QAbstractButton {
    Q_OBJECT
public:
    GlyphButton(Glyph glyph, int glyphSize, QColor colour, QWidget *parent = nullptr);
    void setGlyph(Glyph glyph);
    Glyph glyph() const { return _glyph; }
    void setLabel(const QString &label);
    void setColour(const QColor &colour);
    // A filled circle behind the glyph.
    void setDisc(const QColor &colour) {
        _disc = colour;
        update();
    }
    // A red count on the top right corner; 0 hides it.
    void setBadge(int count) {
        _badge = count;
        update();
    }
    int badge() const { return _badge; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Glyph _glyph;
    int _glyphSize;
    QColor _colour;
    QColor _disc = Qt::transparent;
    int _badge = 0;
};

// One row of controls on black at 54 % opacity: the inline bar of the normal layout, or the full-screen bar with
// the position and the duration on both sides of the slider.
class ControlBar : public QWidget {
    Q_OBJECT
public:
    ControlBar(VideoPlayingPage *page, bool fullScreenBar, QWidget *parent = nullptr);
    void sync();
    QSlider *slider() const { return _slider; }
    PlaybackProgressSemantics *progress() const { return _progress; }
    GlyphButton *playButton() const { return _play; }
    GlyphButton *muteButton() const { return _mute; }
    GlyphButton *fullScreenButton() const { return _fullScreen; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    VideoPlayingPage *_page;
    bool _fullScreenBar;
    GlyphButton *_play;
    QSlider *_slider;
    PlaybackProgressSemantics *_progress;
    QLabel *_positionText = nullptr;
    QLabel *_durationText = nullptr;
    QLabel *_timeText = nullptr;
    GlyphButton *_mute;
    GlyphButton *_fullScreen;
    bool _dragging = false;
};

// The black area of the video: the picture, the loading text, the buffering spinner, the big play button, the
// control bars and, in full screen, the layer that shows and hides the controls.
class VideoArea : public QWidget {
    Q_OBJECT
public:
    explicit VideoArea(VideoPlayingPage *page, QWidget *parent = nullptr);
    void setView(QWidget *view);
    void sync();
    ControlBar *inlineBar() const { return _inlineBar; }
    ControlBar *fullBar() const { return _fullBar; }
    QAbstractButton *tapLayer() const { return _tapLayer; }
    GlyphButton *centrePlay() const { return _centrePlay; }
    QLabel *loadingLabel() const { return _loadingText; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void relayout();

    VideoPlayingPage *_page;
    QPointer<QWidget> _view;
    QWidget *_loadingBox;
    CircularProgressIndicator *_loadingSpinner;
    QLabel *_loadingText;
    CircularProgressIndicator *_bufferSpinner;
    GlyphButton *_centrePlay;
    QAbstractButton *_tapLayer;
    ControlBar *_inlineBar;
    ControlBar *_fullBar;
};

// The white band with the title and the artist.
class TitleBand : public QWidget {
    Q_OBJECT
public:
    explicit TitleBand(QWidget *parent = nullptr);
    void sync(const QString &title, const QString &artist);
    QLabel *titleLabel() const { return _title; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QString _fullTitle;
    QLabel *_title;
    QLabel *_artist;
};

// The white band with the author's picture, name, listener count and the follow pill; a skeleton while the
// details load.
class AuthorBand : public QWidget {
    Q_OBJECT
public:
    AuthorBand(VideoPlayingViewModel *model, QWidget *parent = nullptr);
    void sync(bool loadingDetails);
    QPushButton *followPill() const { return _pill; }
    bool showsSkeleton() const { return _skeleton; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    VideoPlayingViewModel *_model;
    bool _skeleton = true;
    QWidget *_row;
    QWidget *_picture = nullptr;
    QString _pictureUrl;
    QLabel *_name;
    QLabel *_listeners;
    QPushButton *_pill;
    CircularProgressIndicator *_pillSpinner;
};

// The bar under the content: the comment box when the podcast allows comments, then the comment, favourite and
// share buttons.
class BottomBar : public QWidget {
    Q_OBJECT
public:
    BottomBar(VideoPlayingPage *page, VideoPlayingViewModel *model, QWidget *parent = nullptr);
    void sync();
    GlyphButton *commentButton() const { return _comment; }
    GlyphButton *favouriteButton() const { return _favourite; }
    GlyphButton *shareButton() const { return _share; }
    CommentInputBox *commentBox() const { return _box; }
    bool favouriteBusy() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    VideoPlayingPage *_page;
    VideoPlayingViewModel *_model;
    QHBoxLayout *_row;
    CommentInputBox *_box;
    QWidget *_group;
    GlyphButton *_comment;
    GlyphButton *_favourite;
    CircularProgressIndicator *_favouriteSpinner;
    GlyphButton *_share;
};

} // namespace video_page
