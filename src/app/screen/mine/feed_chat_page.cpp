/*
 * Runs the feedback chat: a message list that fills the body, with an input bar laid over its
 * lower end. Typed text goes to the view model, which works out the input's height; its changed
 * signal then leads to render and a delayed scroll to the end. Text the view model replaces comes
 * back through inputTextReplaced. Sending a picture is a chain of awaited steps, from choosing
 * through compressing and confirming to the reply, and each step checks that the page still exists
 * before it goes on. The thread itself is requested on the first show.
 */
#include "screen/mine/feed_chat_page.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "design/my_theme.h"
#include "dialog/carme_gallery_dialog.h"
#include "dialog/normal_loading_dialog.h"
#include "route/page_stack.h"
#include "route/router.h"
#include "screen/mine/feed_chat_parts.h"
#include "utils/app_clock.h"
#include "utils/app_utils.h"
#include "utils/guarded_context.h"
#include "utils/iso_date_time.h"
#include "utils/screen_metrics.h"
#include "vm/mine/feed_chat_view_model.h"
#include "widget/page_title_bar.h"

#include <QEasingCurve>
#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

namespace {
const QColor kChatPageBackground(0xF5, 0xF6, 0xF8);
const QColor kChatInputGrey(0xF2, 0xF3, 0xF5);

QString twoDigitNumber(int value) {
    // Pads with a zero, so 7 becomes 07 and 12 stays as it is.
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// The ease-out curve of the scroll: fast at first, settling at the end.
QEasingCurve chatEaseOut() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // The segment has to end at (1, 1), which is where an easing curve finishes.
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}
} // namespace

FeedChatPage::FeedChatPage(QVariantMap arguments, QWidget *parent)
    : QWidget(parent), _viewModel(new FeedChatViewModel(this)) {
    setObjectName(QStringLiteral("FeedChatPage"));
    setAutoFillBackground(true);
    QPalette page = palette();
    page.setColor(QPalette::Window, kChatPageBackground);
    setPalette(page);

    // Read once: a sign-in or a profile change while the chat is open is not reflected.
    _viewModel->myAvatar = UserData::instance().getStringValue(PrefKeys::avatar);
    _viewModel->myUserId = UserData::instance().getStringValue(PrefKeys::id);
    const QVariant root = arguments.value(QStringLiteral("data"));
    // Only a real string is taken as the id. A number or a missing entry gives an empty id instead
    // of being converted.
    _viewModel->rootCommentId = root.metaType() == QMetaType::fromType<QString>() ? root.toString() : QString();

    auto *bar = new PageTitleBar(QStringLiteral("反馈"), nullptr, this);
    bar->setObjectName(QStringLiteral("feedChatAppBar"));
    _back = bar->backButton();

    _body = new QWidget(this);
    _body->setObjectName(QStringLiteral("feedChatBody"));
    _list = new FeedChatListView(_viewModel, &FeedChatPage::_formatTime, _body);
    // The viewport paints its Base colour: grey, so that support's white bubbles stand out.
    QPalette listPalette = _list->viewport()->palette();
    listPalette.setColor(QPalette::Window, kChatPageBackground);
    listPalette.setColor(QPalette::Base, kChatPageBackground);
    _list->viewport()->setPalette(listPalette);
    _inputBar = buildInputBar(_body);
    // The list and the bar are in no layout, so the body's resizes are watched and both are placed
    // by hand.
    _body->installEventFilter(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, int(ScreenStatics::bottomInsetHeight()));
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(_body, 1);

    _scrollAnimation = new QPropertyAnimation(_list->verticalScrollBar(), "value", this);
    _scrollAnimation->setEasingCurve(chatEaseOut());

    // The rows are brought up to date before the scroll is set off, so it aims at the new end. Any
    // change scrolls, whatever caused it.
    connect(_viewModel, &FeedChatViewModel::changed, this, [this] {
        render();
        _scrollToBottom();
    });
    connect(_viewModel, &FeedChatViewModel::inputTextReplaced, this, [this](const QString &text) {
        // Setting the text moves the cursor to the start, drops the undo history and triggers the
        // textChanged handler below, so it is skipped when the editor already holds this text.
        if (_input->toPlainText() != text)
            _input->setPlainText(text);
    });
    render();
}

FeedChatPage::~FeedChatPage() = default;

QWidget *FeedChatPage::buildInputBar(QWidget *parent) {
    auto *bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("feedChatInputBar"));
    bar->setAutoFillBackground(true);
    QPalette barPalette = bar->palette();
    barPalette.setColor(QPalette::Window, Qt::white);
    bar->setPalette(barPalette);

    _inputBox = new QWidget(bar);
    _inputBox->setObjectName(QStringLiteral("feedChatInputBox"));
    _inputBox->setAttribute(Qt::WA_StyledBackground);
    // The rule selects by object name, so the name set above and the one in this string must stay
    // the same.
    _inputBox->setStyleSheet(QStringLiteral("#feedChatInputBox { background: %1; border-radius: %2px; }")
                                 .arg(kChatInputGrey.name())
                                 .arg(kInputRadius));

    _input = new QPlainTextEdit(_inputBox);
    _input->setObjectName(QStringLiteral("feedChatInput"));
    _input->setAccessibleName(kInputHint);
    _input->setPlaceholderText(kInputHint);
    // Tab moves on to the next control instead of typing a tab character.
    _input->setTabChangesFocus(true);
    _input->setFrameShape(QFrame::NoFrame);
    // The view model also works out the text's height, so editor and calculation can go by the
    // same font.
    _input->setFont(FeedChatViewModel::inputFont());
    // The document's own margin would add to the padding of the box and take away from the height
    // meant for the text.
    _input->document()->setDocumentMargin(0);
    _input->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _input->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: black; border: none; }"));
    connect(_input, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = _input->toPlainText();
        // Stored before the height is worked out: render reads inputText, so it must be current if
        // that call announces a change.
        _viewModel->inputText = text;
        _viewModel->calculateTextHeight(this, text);
    });

    _addPicture = new QToolButton(_inputBox);
    _addPicture->setObjectName(QStringLiteral("chatAddPictureButton"));
    _addPicture->setAccessibleName(kAddPictureLabel);
    _addPicture->setToolTip(kAddPictureLabel);
    _addPicture->setIcon(QIcon(QStringLiteral(":/images/mine/ic_chat_add.webp")));
    _addPicture->setIconSize(QSize(kPictureIconSide, kPictureIconSide));
    _addPicture->setFixedSize(kPictureIconSide + 12, kPictureIconSide + 12);
    _addPicture->setCursor(Qt::PointingHandCursor);
    _addPicture->setAutoRaise(true);
    connect(_addPicture, &QToolButton::clicked, this, [this] { startDetached(showPicSelectorDialog()); });

    auto *boxRow = new QHBoxLayout(_inputBox);
    // 10 above and below the text: the box is the text's height + 20.
    boxRow->setContentsMargins(12, 10, 8, 10);
    boxRow->setSpacing(4);
    boxRow->addWidget(_input, 1);
    // Keeps the button beside the last line when the box grows.
    boxRow->addWidget(_addPicture, 0, Qt::AlignBottom);

    _publish = new QPushButton(kPublishText, bar);
    _publish->setObjectName(QStringLiteral("chatPublishButton"));
    _publish->setFixedSize(kPublishWidth, kPublishHeight);
    _publish->setCursor(Qt::PointingHandCursor);
    QFont publishFont = lightTheme().font(TextRole::bodyMedium);
    publishFont.setPixelSize(14);
    _publish->setFont(publishFont);
    // It always reacts, also while dimmed: an empty input is answered by a toast.
    connect(_publish, &QPushButton::clicked, this,
            [this] { startDetached(_viewModel->replyPlatformFeedback(this, false)); });

    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(kBarPadding, kBarPadding, kBarPadding, kBarPadding);
    row->setSpacing(8);
    row->addWidget(_inputBox, 1, Qt::AlignVCenter);
    row->addWidget(_publish, 0, Qt::AlignVCenter);
    return bar;
}

QColor FeedChatPage::publishColor() const {
    QColor color = QColor::fromRgb(kPublishBlue);
    if (!_publishActive)
        color.setAlphaF(kIdlePublishOpacity);
    return color;
}

// Brings the list, the box's height and the publish button in line with the view model. It runs
// once from the constructor and then on each changed signal, so the steps have to be harmless when
// repeated.
void FeedChatPage::render() {
    _list->syncMessages();
    // Rounded once and used for both the box and the list's bottom space, so the two cannot differ
    // by a pixel: 40.6 gives 41 in both.
    const int inputHeight = qRound(_viewModel->inputHeight);
    _inputBox->setFixedHeight(inputHeight);
    // The bar covers the lower end of the list; this space lets the last message scroll clear of
    // it.
    _list->setBottomSpace(inputHeight + kBottomRoom);
    const bool active = !_viewModel->inputText.isEmpty();
    // The style is set again only when the input turns empty or stops being empty. The second test
    // covers the first call, when the state may already match but no style has been set.
    if (active != _publishActive || _publish->styleSheet().isEmpty()) {
        // Must precede publishColor, which reads this field to choose between the full and the
        // dimmed blue.
        _publishActive = active;
        const QColor fill = publishColor();
        _publish->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 6px; color: white;"
                                               " background: rgba(%1, %2, %3, %4); }"
                                               "QPushButton:focus { border: 2px solid %5; }")
                                    .arg(fill.red())
                                    .arg(fill.green())
                                    .arg(fill.blue())
                                    .arg(fill.alphaF())
                                    .arg(QColor::fromRgb(kPublishBlue).darker(140).name()));
    }
    // The box's height may have changed, and the bar's own height follows from it.
    placeInputBar();
}

// The list takes the whole body and the bar its lower end: in a body 600 high, a bar of 64 stands
// at y = 536 and grows upward as the text does.
void FeedChatPage::placeInputBar() {
    const int height = _inputBar->sizeHint().height();
    _list->setGeometry(_body->rect());
    _inputBar->setGeometry(0, _body->height() - height, _body->width(), height);
    _inputBar->raise();
}

// Only watches: the event is passed on, so the body still handles its own resize.
bool FeedChatPage::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _body && event->type() == QEvent::Resize)
        placeInputBar();
    return QWidget::eventFilter(watched, event);
}

// True once the thread is loaded and the list shows as many messages as the view model holds. A
// thread with messages also needs at least one row widget built; an empty one counts as drawn
// without any.
bool FeedChatPage::threadDrawn() const {
    return _viewModel->threadLoaded() && _list->shownCount() == _viewModel->messages.size() &&
           (_viewModel->messages.isEmpty() || !_list->builtRowWidgets().isEmpty());
}

void FeedChatPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (_started)
        return;
    _started = true;
    // Started once the page stands in its stack, so the replies' loader has a window to show in.
    startDetached(_viewModel->queryCommentInfoList(this));
}

// Waits before reading the scroll bar, which gives the list time to lay out new rows and so extend
// its range. Each call sets its own timer; when several follow closely, each later one restarts
// the scroll from wherever it stands.
void FeedChatPage::_scrollToBottom() {
    const QPointer<FeedChatPage> self(this);
    AppClock::instance().singleShot(std::chrono::milliseconds(kScrollDelayMs), this, [self] {
        if (self)
            self->animateToEnd();
    });
}

void FeedChatPage::animateToEnd() {
    QScrollBar *bar = _list->verticalScrollBar();
    // Everything fits, so there is nowhere to scroll.
    if (bar->maximum() <= bar->minimum())
        return;
    // A scroll may still be running from an earlier change; it is stopped before its duration and
    // end points are replaced.
    _scrollAnimation->stop();
    _scrollAnimation->setDuration(
        int(AppClock::instance().realDuration(std::chrono::milliseconds(kScrollAnimationMs)).count()));
    _scrollAnimation->setStartValue(bar->value());
    // The end is fixed at this moment. Rows added while the scroll runs are reached by the call
    // their own change sets off.
    _scrollAnimation->setEndValue(bar->maximum());
    _scrollAnimation->start();
}

// Turns a message's creation time into its label: the clock alone, the word for yesterday, a
// weekday, or month and day, depending on how long ago it was. Text that cannot be parsed gives an
// empty label.
QString FeedChatPage::_formatTime(const QString &creationTime) {
    const std::optional<IsoDateTime> parsed = parseIsoDateTime(creationTime);
    if (!parsed)
        return QString();
    QDate date = parsed->date;
    QTime time = parsed->time;
    QDateTime instant;
    // The date is taken from the converted value too, as it can shift: 02:00 at an offset of
    // +08:00 prints as 18:00 and belongs to the day before.
    if (parsed->offsetSeconds) {
        // A zoned time prints in UTC.
        instant = parsed->toUtc();
        date = instant.date();
        time = instant.time();
    } else {
        // An unzoned time is printed as written and counts as local time.
        instant = QDateTime(parsed->date, parsed->time, Qt::LocalTime);
    }
    const QString clock = twoDigitNumber(time.hour()) + QLatin1Char(':') + twoDigitNumber(time.minute());
    // Whole 24-hour spans, truncated toward zero: negative for times more than a day ahead.
    const qint64 days = instant.msecsTo(AppClock::instance().now()) / (24LL * 3600 * 1000);
    // The count goes by elapsed hours, not by calendar days: 20 hours ago gives 0 and the clock
    // alone, even with midnight in between, and 30 hours ago gives 1.
    if (days == 0)
        return clock;
    if (days == 1)
        return QStringLiteral("昨天 ") + clock;
    // Covers 2 to 6, and the negative counts as well: 50 hours ahead gives -2 and so a weekday.
    if (days < 7) {
        static const QStringList weekdays{QStringLiteral("周一"), QStringLiteral("周二"), QStringLiteral("周三"),
                                          QStringLiteral("周四"), QStringLiteral("周五"), QStringLiteral("周六"),
                                          QStringLiteral("周日")};
        // Qt numbers the days from 1 for Monday to 7 for Sunday, while the list starts at 0.
        return weekdays.at(date.dayOfWeek() - 1) + QLatin1Char(' ') + clock;
    }
    // Month and day are not padded and the year is left out; only the clock always has two digits
    // each.
    return QString::number(date.month()) + QStringLiteral("月") + QString::number(date.day()) + QStringLiteral("日 ") +
           clock;
}

// The first step of sending a picture. Nothing has been stored when the dialog ends without a
// path, so returning is enough.
QCoro::Task<> FeedChatPage::showPicSelectorDialog() {
    const QPointer<FeedChatPage> self(this);
    QCoro::Task<QVariant> picking = CarmeGalleryDialog::open(this);
    const QVariant answer = co_await std::move(picking);
    if (!self)
        co_return;
    const std::optional<QString> path = CarmeGalleryDialog::pickedPath(answer);
    if (!path)
        co_return;
    QCoro::Task<> confirming = _compressImageAndShowConfirm(*path);
    co_await std::move(confirming);
}

// Compresses the picture behind a spinner, then asks for confirmation. Page, router and spinner
// can each be destroyed during the wait, independently of one another, so each is held by a
// guarded pointer. The path is taken by value so that it outlives the caller's string.
QCoro::Task<> FeedChatPage::_compressImageAndShowConfirm(QString path) {
    const QPointer<FeedChatPage> self(this);
    const QPointer<Router> router = Router::of(this);
    QPointer<NormalLoadingDialog> spinner;
    // Without a navigator there is nowhere to show a spinner; the compression goes ahead all the
    // same.
    if (router && router->navigator()) {
        spinner = new NormalLoadingDialog;
        spinner->setObjectName(QStringLiteral("chatCompressSpinner"));
        // Not awaited, so the compression starts while the spinner is up.
        startDetached(router->showDialog(spinner, false));
    }
    QCoro::Task<std::optional<QString>> compressing = AppUtils::instance().compressAppImage(path);
    const std::optional<QString> compressed = co_await std::move(compressing);
    // The spinner is ours to close, wherever it stands now; a page closed meanwhile leaves nothing else to do.
    if (spinner && router && router->navigator())
        router->navigator()->removeOverlay(spinner);
    if (!self) {
        // Nobody will send it.
        if (compressed)
            QFile::remove(*compressed);
        co_return;
    }
    if (!compressed) {
        AppUtils::instance().showToast(QStringLiteral("图片处理失败"));
        co_return;
    }
    // Stored before the question is asked. If the answer is no, the next step clears it again; if
    // yes, the reply is sent as a picture.
    _viewModel->pendingPicturePath = *compressed;
    QCoro::Task<> confirming = _showImageConfirmDialog(*compressed);
    co_await std::move(confirming);
}

QCoro::Task<> FeedChatPage::_showImageConfirmDialog(QString path) {
    const QPointer<FeedChatPage> self(this);
    QCoro::Task<bool> asking = ChatImageConfirmDialog::ask(this, path);
    // A destroyed page ends the task whatever the answer was, as both branches below need the view
    // model, which belongs to the page.
    const bool send = co_await std::move(asking);
    if (!self)
        co_return;
    if (!send) {
        _viewModel->clearPendingPicture();
        co_return;
    }
    // True marks the reply as a picture, where the publish button passes false for text. It is
    // awaited, so the whole chain from the picture button ends only when the reply is done.
    QCoro::Task<> sending = _viewModel->replyPlatformFeedback(this, true);
    co_await std::move(sending);
}
