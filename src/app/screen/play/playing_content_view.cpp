#include "screen/play/playing_content_view.h"

#include "screen/play/episode_comments_panel.h"
#include "utils/guarded_context.h"
#include "vm/play/comment_thread.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

PlayingContentView::PlayingContentView(CommentThread *thread, QWidget *parent) : QScrollArea(parent), _thread(thread) {
    setObjectName(QStringLiteral("playingContentView"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("playingContent"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _sections = new QVBoxLayout;
    _sections->setContentsMargins(0, 0, 0, 0);
    _sections->setSpacing(0);
    layout->addLayout(_sections);
    _panel = new EpisodeCommentsPanel(thread, content);
    layout->addWidget(_panel);
    layout->addStretch(1);
    setWidget(content);

    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, &PlayingContentView::onScrollAction);
}

void PlayingContentView::addSection(QWidget *section) {
    _sections->addWidget(section);
}

bool PlayingContentView::pullUpEnabled() const {
    return _thread->mode() == CommentThread::Mode::Audio && _thread->hasMoreComments();
}

void PlayingContentView::onScrollAction(int action) {
    // Called before the move is applied: sliderPosition() is where it goes, value() where it was.
    const QScrollBar *bar = verticalScrollBar();
    if (bar->sliderPosition() < bar->maximum())
        return;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
    case QAbstractSlider::SliderPageStepAdd:
    case QAbstractSlider::SliderToMaximum:
        pullUp();
        break;
    case QAbstractSlider::SliderMove:
        // A drag or a wheel turn that arrives at the end; one that stays there is the wheel's to judge.
        if (bar->sliderPosition() > bar->value())
            pullUp();
        break;
    default:
        break;
    }
}

void PlayingContentView::wheelEvent(QWheelEvent *event) {
    const QScrollBar *bar = verticalScrollBar();
    const int before = bar->value();
    QScrollArea::wheelEvent(event);
    // Turning on downwards where the content cannot move any further.
    const int down = event->pixelDelta().y() != 0 ? -event->pixelDelta().y() : -event->angleDelta().y();
    if (down > 0 && bar->value() == before && before >= bar->maximum() && pullUpEnabled()) {
        event->accept();
        pullUp();
    }
}

void PlayingContentView::keyPressEvent(QKeyEvent *event) {
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::ControlModifier) {
        if (event->key() == Qt::Key_End) {
            verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
            event->accept();
            return;
        }
        if (event->key() == Qt::Key_Home) {
            verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
            event->accept();
            return;
        }
    }
    QScrollArea::keyPressEvent(event);
}

void PlayingContentView::pullUp() {
    if (!pullUpEnabled())
        return;
    startDetached(_thread->loadMoreDoSomething(this));
}
