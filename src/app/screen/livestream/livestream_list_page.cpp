/*
 * Shows a list of livestreams in a body that switches between four stacked views: spinner, error
 * with a retry button, empty text and rows. The view model holds the livestreams, the loading flag
 * and the error; its changed signal leads to _render, which asks body() for the state and rebinds
 * the rows before showing them. The first load waits until the page has painted once, the retry
 * button runs the same load again, and a pull runs the view model's refresh. The row widgets in
 * _rows keep the same order as the view model's livestreams, and both are matched by index.
 */
#include "screen/livestream/livestream_list_page.h"

#include "after_first_paint.h"
#include "cw/pull_to_refresh.h"
#include "design/my_theme.h"
#include "generated/l10n.h"
#include "utils/channel_navigation_utils.h"
#include "utils/guarded_context.h"
#include "utils/intl_utils.h"
#include "vm/livestream/livestream_list_view_model.h"
#include "widget/circular_progress_indicator.h"
#include "widget/favorite_livestream_row.h"
#include "widget/page_title_bar.h"
#include "widget/text_label.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
constexpr int kListVerticalPadding = 8;
constexpr int kErrorGap = 12;
const QColor kListDivider(0xEE, 0xEE, 0xEE);

QWidget *livestreamListDivider(QWidget *parent) {
    auto *line = new QWidget(parent);
    line->setObjectName(QStringLiteral("livestreamDivider"));
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, kListDivider);
    line->setPalette(palette);
    return line;
}

// Runs detached, so the page may be destroyed while it waits. The arguments are guarded pointers
// copied into the coroutine, and pull is tested only after the wait, when it may have become null.
QCoro::Task<> refreshLivestreamList(QPointer<LivestreamListViewModel> model, QPointer<PullToRefresh> pull) {
    if (model) {
        QCoro::Task<> refreshing = model->refresh();
        co_await std::move(refreshing);
    }
    if (pull)
        pull->finishRefresh();
}
} // namespace

LivestreamListPage::LivestreamListPage(QWidget *parent) : QWidget(parent), _vm(new LivestreamListViewModel(this)) {
    setObjectName(QStringLiteral("LivestreamListPage"));
    setAutoFillBackground(true);
    QPalette page = palette();
    page.setColor(QPalette::Window, Qt::white);
    setPalette(page);
    const std::shared_ptr<const S> texts = IntlUtils::localizations();

    _body = new QStackedWidget(this);
    _loadingView = new QWidget(_body);
    _loadingView->setObjectName(QStringLiteral("livestreamListLoading"));
    auto *spinner = new CircularProgressIndicator(lightPrimary(), 3, _loadingView);
    spinner->setFixedSize(36, 36);
    auto *centred = new QVBoxLayout(_loadingView);
    centred->addWidget(spinner, 0, Qt::AlignCenter);
    _body->addWidget(_loadingView);

    _errorView = new QWidget(_body);
    _errorView->setObjectName(QStringLiteral("livestreamListError"));
    {
        auto *column = new QVBoxLayout(_errorView);
        // Equal stretches here and below the button keep the message and the button together in
        // the vertical middle.
        column->addStretch(1);
        auto *message = makePlainLabel(texts->livestreamListError(), _errorView);
        message->setObjectName(QStringLiteral("livestreamListErrorText"));
        message->setAlignment(Qt::AlignCenter);
        column->addWidget(message);
        column->addSpacing(kErrorGap);
        auto *retry = new QPushButton(texts->livestreamRetry(), _errorView);
        retry->setObjectName(QStringLiteral("livestreamRetry"));
        retry->setMinimumSize(88, 40);
        connect(retry, &QPushButton::clicked, this, [this] { startDetached(_vm->load()); });
        column->addWidget(retry, 0, Qt::AlignHCenter);
        column->addStretch(1);
    }
    _body->addWidget(_errorView);

    _emptyView = makePlainLabel(texts->livestreamListEmpty(), _body);
    _emptyView->setObjectName(QStringLiteral("livestreamListEmpty"));
    // The member is held as a plain QWidget, so the cast is needed to reach the label's alignment.
    static_cast<QLabel *>(_emptyView)->setAlignment(Qt::AlignCenter);
    _body->addWidget(_emptyView);

    _list = new QScrollArea(_body);
    _list->setObjectName(QStringLiteral("livestreamList"));
    _list->setFrameShape(QFrame::NoFrame);
    // The rows box follows the viewport's width, so the rows fill the list and no horizontal
    // scroll bar is needed.
    _list->setWidgetResizable(true);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _rowsBox = new QWidget(_list);
    _rowsBox->setObjectName(QStringLiteral("livestreamRows"));
    auto *rowsColumn = new QVBoxLayout(_rowsBox);
    rowsColumn->setContentsMargins(0, kListVerticalPadding, 0, kListVerticalPadding);
    rowsColumn->setSpacing(0);
    _list->setWidget(_rowsBox);
    _pull = new PullToRefresh(_list);
    _pull->setOnRefresh([this] { startDetached(refreshLivestreamList(_vm, _pull)); });
    _body->addWidget(_list);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new PageTitleBar(texts->livestreamListTitle(), nullptr, this));
    layout->addWidget(_body, 1);

    connect(_vm, &LivestreamListViewModel::changed, this, &LivestreamListPage::_render);
    // Rendered once by hand, before any signal: with no rows and no load started, body() gives
    // loading, so the first frame already shows the spinner.
    _render();
    AfterFirstPaint::schedule(this, [this] {
        // Set before the load starts. Without it body() would go on reporting loading after a load
        // that brought no livestreams, and the empty or error view would not appear.
        _loadStarted = true;
        startDetached(_vm->load());
    });
}

// The order of the tests decides. The first three all require an empty list, so 20 rows with a
// reload running, or with an error set, still give rows. With no rows, a finished load gives error
// when the error is set and empty when it is not.
LivestreamListPage::Body LivestreamListPage::body() const {
    // Until the first load starts (after the first frame) the list is not known to be empty.
    if ((_vm->isLoading || !_loadStarted) && _vm->livestreams.isEmpty())
        return Body::loading;
    // Tested after loading, so an error left from an earlier attempt does not cover the spinner
    // while a retry runs.
    if (_vm->error && _vm->livestreams.isEmpty())
        return Body::error;
    if (_vm->livestreams.isEmpty())
        return Body::empty;
    return Body::rows;
}

void LivestreamListPage::_render() {
    switch (body()) {
    case Body::loading:
        _body->setCurrentWidget(_loadingView);
        break;
    case Body::error:
        _body->setCurrentWidget(_errorView);
        break;
    case Body::empty:
        _body->setCurrentWidget(_emptyView);
        break;
    case Body::rows:
        // The rows are bound before the switch, so the list does not come to the front with the
        // previous content.
        _rebuildRows();
        _body->setCurrentWidget(_list);
        break;
    }
}

// Makes the row widgets match the view model's livestreams. With 20 rows built and 20 livestreams
// delivered, the widgets are kept and only get new content; with 18 delivered, all of them are
// deleted and 18 new ones are built.
void LivestreamListPage::_rebuildRows() {
    const QList<LivestreamBean> &livestreams = _vm->livestreams;
    // The rows built are bound again; only another count builds the column anew.
    if (_rows.size() != livestreams.size()) {
        auto *column = static_cast<QVBoxLayout *>(_rowsBox->layout());
        // Each item is taken from index 0 because the others move down. takeAt hands over
        // ownership of the item but leaves the widget alive, so both are deleted here; the closing
        // stretch has no widget, and deleting null does nothing.
        while (QLayoutItem *item = column->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        // The pointers refer to widgets deleted just above, so they must go before new rows are
        // added.
        _rows.clear();
        for (qsizetype i = 0; i < livestreams.size(); ++i) {
            // Dividers stand only between rows: 3 livestreams give 3 rows and 2 dividers. The
            // dividers stay out of _rows, so that index i there still means livestream i.
            if (i > 0)
                column->addWidget(livestreamListDivider(_rowsBox));
            auto *row = new FavoriteLivestreamRow(_rowsBox);
            // The callback takes the livestream from its argument instead of capturing an id, so
            // it stays valid when the row is later bound to another livestream.
            row->setOnTap(
                [this](const LivestreamBean &livestream) { _onRowTapped(livestream.id.value_or(QString())); });
            column->addWidget(row);
            _rows << row;
        }
        // Takes up the spare height, so a few rows stay at the top instead of spreading over the
        // page.
        column->addStretch(1);
    }
    // Runs for new and kept rows alike; by now both lists have the same length, so the index is in
    // range for each.
    for (qsizetype i = 0; i < livestreams.size(); ++i)
        _rows[i]->bind(livestreams[i], false);
}

void LivestreamListPage::_onRowTapped(const QString &id) {
    // A row without an id leads nowhere.
    if (id.isEmpty())
        return;
    ChannelNavigationUtils::openLivestream(this, id);
}
