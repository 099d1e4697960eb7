#pragma once

#include <QPointer>
#include <QWidget>

class CommentThread;
class QLabel;
class QPushButton;
class QTextEdit;

// The box in which a player page's listener writes a comment or a reply: a rounded grey field that starts at one
// line and grows with its text. The Return key sends rather than breaking the line: the box gives up the focus,
// and the thread sends a reply while a reply target is set, else a new comment.
//
// On the video page the box is at most half as wide as the window and, while the thread asks for it, a hint
// lies over the field ("写留言, 参与互动", or "回复:" and the target's name); pressing it puts the hint away and
// the focus into the field. The box is hidden while the podcast does not allow comments.
class CommentInputBox : public QWidget {
    Q_OBJECT
public:
    explicit CommentInputBox(CommentThread *thread, QWidget *parent = nullptr);

    QTextEdit *field() const;
    // The video page's hint over the field; null on the audio page.
    QPushButton *hint() const { return _hint; }

    void setCommentsEnabled(bool enabled);
    bool commentsEnabled() const { return _commentsEnabled; }

    // What the Return key does.
    void submit();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void sync();
    void fitToWindow();
    bool isVideo() const;

    CommentThread *_thread;
    bool _commentsEnabled = false;
    QTextEdit *_field = nullptr;
    QPushButton *_hint = nullptr;
    QLabel *_hintText = nullptr;
    QPointer<QWidget> _window;
};
