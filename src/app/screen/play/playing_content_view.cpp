/*
 * Stacks the page's sections and the comments panel in one scrolling column and turns a pull past
 * the end into a request for more comments. The thread's changed signal makes pullUpEnabled run
 * again, so the pull follows the thread's state without the page's help.
 */
#include "screen/play/playing_content_view.h"

#include "cw/custom_classic_footer.h"
#include "cw/pull_to_refresh.h"
#include "screen/play/episode_comments_panel.h"
#include "utils/guarded_context.h"
#include "vm/play/comment_thread.h"

#include <QVBoxLayout>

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
    // Takes the spare height when the content is shorter than the view, so the sections and
    // comments stay at the top.
    layout->addStretch(1);
    setWidget(content);

    _pull = new PullToRefresh(this);
    _pull->setRefreshEnabled(false);
    _pull->setFooter(new CustomClassicFooter);
    _pull->setOnLoad([this] { pullUp(); });
    _pull->setLoadEnabled(pullUpEnabled());
    connect(thread, &CommentThread::changed, this, [this] { _pull->setLoadEnabled(pullUpEnabled()); });
}

void PlayingContentView::addSection(QWidget *section) {
    _sections->addWidget(section);
}

bool PlayingContentView::pullUpEnabled() const {
    return _thread->mode() == CommentThread::Mode::Audio && _thread->hasMoreComments();
}

void PlayingContentView::pullUp() {
    // The condition is read again at the moment of the pull, and finishLoad runs in both cases, so
    // a pull that starts no read still ends.
    if (pullUpEnabled())
        startDetached(_thread->loadMoreDoSomething(this));
    // The read shows its own progress; the pull ends here.
    _pull->finishLoad();
}
