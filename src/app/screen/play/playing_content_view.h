#pragma once

#include <QScrollArea>

class CommentThread;
class EpisodeCommentsPanel;
class QVBoxLayout;

// The scrollable content of a player page: the page's sections in order, then the episode's comments. It
// always scrolls and never refreshes by pulling down.
//
// On the audio page, while the thread may have more comments, reaching the end of the content asks for the
// next comment page: by the wheel, by the scroll bar (dragging it down, its arrow, a click below the handle) or by
// the keys (Down, Page Down, End), also when the content is already at its end or shorter than the view. The read
// is started without waiting for it and nothing is held open: each further reach of the end asks again, and the
// thread joins a request while the previous one runs. The video page reads no further pages.
class PlayingContentView : public QScrollArea {
    Q_OBJECT
public:
    explicit PlayingContentView(CommentThread *thread, QWidget *parent = nullptr);

    // Adds one of the page's sections above the comments, after those added before.
    void addSection(QWidget *section);
    EpisodeCommentsPanel *commentsPanel() const { return _panel; }

    // Whether reaching the end asks for further comments now.
    bool pullUpEnabled() const;

protected:
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void onScrollAction(int action);
    void pullUp();

    CommentThread *_thread;
    EpisodeCommentsPanel *_panel;
    QVBoxLayout *_sections;
};
