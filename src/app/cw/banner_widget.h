#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>

class QTimer;
class QVariantAnimation;

// A row of pages that swipes sideways and turns by itself at a fixed interval. It pauses while the pages are
// dragged and for 3 s after, stops while the application is not in the foreground, may draw a row of page
// indicators, and reports a click with the index of the page shown. It knows nothing of what its pages show.
//
// Every timer runs on the app clock. A mouse drag swipes (past half a page, or a quick flick, turns it); a
// horizontal wheel turns one page.
class BannerWidget : public QWidget {
    Q_OBJECT
public:
    struct Options {
        bool showIndicator = true;
        double indicatorWidth = 16;
        double indicatorHeight = 4;
        double indicatorSpacing = 4;
        int intervalSeconds = 3; // 0 or less: no turning by itself
        std::chrono::milliseconds pageAnimationDuration{400};
    };
    static constexpr std::chrono::milliseconds restartDelay{3000};

    BannerWidget(QSize size, QList<QWidget *> pages, std::function<void(int)> onTap, Options options,
                 QWidget *parent = nullptr);
    ~BannerWidget() override;

    int currentIndex() const { return _currentIndex; }
    int pageCount() const { return int(_pages.size()); }
    const Options &options() const { return _options; }
    bool isUserInteracting() const { return _userInteracting; }
    bool isAutoScrolling() const { return _autoScrolling; }
    bool isTimerRunning() const;
    // The horizontal position of the pages, in pixels from the first page.
    double pageOffset() const { return _offset; }

    QSize sizeHint() const override { return _size; }

signals:
    void currentIndexChanged(int index);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _startTimer();
    void _releaseTimer();
    void _tick();
    void _onUserInteractionStart();
    void _onUserInteractionEnd();
    void _onPageChanged(int index);
    void _onPageClicked();
    void _onLifecycle(int state);
    void _setOffset(double offset);
    // Moves the pages to index; a user move ends the interaction when it settles.
    void _animateTo(int index, std::chrono::milliseconds duration, bool byUser);
    void _layoutPages();

    QSize _size;
    QList<QWidget *> _pages;
    std::function<void(int)> _onTap;
    Options _options;
    int _currentIndex = 0;
    double _offset = 0;
    QTimer *_timer = nullptr;
    QVariantAnimation *_pageAnimation;
    QWidget *_track;
    QWidget *_indicators = nullptr;
    bool _userInteracting = false;
    bool _autoScrolling = false;
    // A press that may become a drag.
    bool _pressed = false;
    bool _dragging = false;
    QPoint _pressAt;
    double _offsetAtPress = 0;
    QElapsedTimer _sinceLastMove;
    double _lastMoveX = 0;
    double _velocity = 0; // px per ms, positive to the right
    friend class BannerIndicatorRow;
};
