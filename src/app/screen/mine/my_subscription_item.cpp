/*
 * Draws a subscription row and its toggle, and turns taps, keys and assistive actions into signals
 * that carry the bound subscription. The row paints its texts itself, while the cover, badge and
 * toggle are child widgets placed by hand. bind() is the one entry for new data: it stores the
 * subscription, renews the cover if its address changed, sets badge and toggle, then places the
 * children and repaints. The toggle never changes its own look on a tap; it reports the look it
 * had, and a later bind() shows the outcome. The accessible node reads that same look, so role,
 * state and actions follow it.
 */
#include "screen/mine/my_subscription_item.h"

#include "design/my_theme.h"
#include "utils/image_utils.h"
#include "widget/accessible_factory.h"
#include "widget/accessible_leaf_button.h"
#include "widget/accessible_widget_list.h"
#include "widget/circular_progress_indicator.h"
#include "widget/line_icons.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

const QString SubscriptionToggleButton::processingLabel = QStringLiteral("正在处理");
const QString SubscriptionToggleButton::subscribeLabel = QStringLiteral("未订阅,点击订阅");
const QString SubscriptionToggleButton::unsubscribeLabel = QStringLiteral("已订阅,点击取消");
const QColor MySubscriptionItem::badgeColor(0xEC, 0x55, 0x55);
const QColor MySubscriptionItem::oneWordColor(0xAA, 0xAA, 0xAA);

namespace {
constexpr int kSubscriptionRowInset = 16;
constexpr int kSubscriptionTextGap = 12;
constexpr int kSubscriptionBadgeHeight = 16;
constexpr int kSubscriptionSpinnerSide = 18;
const QColor kSubscriptionNameColor(0x33, 0x33, 0x33);

// Takes the family and other traits from the theme and fixes size and weight here. paintEvent()
// uses this one font for measuring, eliding and drawing, so the three agree.
QFont subscriptionRowNameFont() {
    QFont font = lightTheme().font(TextRole::bodyLarge);
    font.setPixelSize(16);
    font.setWeight(QFont::Bold);
    return font;
}

QFont subscriptionRowOneWordFont() {
    QFont font = lightTheme().font(TextRole::bodyMedium);
    font.setPixelSize(13);
    font.setWeight(QFont::Normal);
    return font;
}

QFont subscriptionRowBadgeFont() {
    QFont font = lightTheme().font(TextRole::labelSmall);
    font.setPixelSize(10);
    font.setWeight(QFont::DemiBold);
    return font;
}

// The new-episode count over the cover's trailing edge: white text on a red pill with a thin white border.
class SubscriptionRowBadge : public QWidget {
public:
    explicit SubscriptionRowBadge(QWidget *parent) : QWidget(parent) {
        setObjectName(QStringLiteral("subscriptionUpdateBadge"));
        // The badge lies over the cover inside the row, so a press on it has to fall through to
        // the row and open the podcast.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hideFromAccessibility(this);
    }
    // The widget is sized by hand, not by a layout, so a new text has to resize it here. The
    // explicit update() covers a new text of the same width, where resize() changes nothing and
    // causes no repaint.
    void setText(const QString &text) {
        _text = text;
        resize(sizeHint());
        update();
    }
    const QString &text() const { return _text; }
    QSize sizeHint() const override {
        // Five pixels of room on either side of the text, but never narrower than high. A text 5
        // px wide gives max(16, 15) = 16, a circle; one 20 px wide gives 30, a pill.
        const int textWidth = QFontMetrics(subscriptionRowBadgeFont()).horizontalAdvance(_text);
        return {qMax(kSubscriptionBadgeHeight, textWidth + 10), kSubscriptionBadgeHeight};
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A 1 px pen is centred on the path, so the half-pixel inset keeps the whole border inside
        // the widget instead of cutting off its outer half.
        const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(Qt::white, 1));
        painter.setBrush(MySubscriptionItem::badgeColor);
        painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
        painter.setFont(subscriptionRowBadgeFont());
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, _text);
    }

private:
    QString _text;
};

// The toggle to assistive technology: a toggle button while it takes taps, a busy indicator while its request
// runs.
class SubscriptionToggleAccessible : public QAccessibleWidget {
public:
    explicit SubscriptionToggleAccessible(SubscriptionToggleButton *toggle)
        : QAccessibleWidget(toggle, QAccessible::Button) {}

    QAccessible::Role role() const override {
        return toggle()->look() == SubscriptionToggleButton::Look::processing ? QAccessible::ProgressBar
                                                                              : QAccessible::Button;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return toggle()->accessibleName();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        // While processing, the state is just busy on top of the base state; returning here leaves
        // out the checkable, checked and pressed values set below for a toggle.
        if (toggle()->look() == SubscriptionToggleButton::Look::processing) {
            state.busy = true;
            return state;
        }
        state.checkable = true;
        state.checked = toggle()->look() == SubscriptionToggleButton::Look::subscribed;
        state.pressed = toggle()->isDown();
        return state;
    }
    // Reporting no children keeps the spinner, a real child widget, out of the accessible tree;
    // the busy state already tells what it shows.
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QStringList actionNames() const override {
        if (toggle()->look() == SubscriptionToggleButton::Look::processing)
            return {};
        return {QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::toggleAction()};
    }
    // The name is checked against the current actions, so a press asked for while processing does
    // nothing. Otherwise click() takes the same path as a mouse tap and ends in the clicked
    // handler of the toggle.
    void doAction(const QString &name) override {
        if (actionNames().contains(name))
            toggle()->click();
    }

private:
    // The cast holds because the constructor accepts nothing but a SubscriptionToggleButton.
    SubscriptionToggleButton *toggle() const { return static_cast<SubscriptionToggleButton *>(widget()); }
};
} // namespace

// Toggle

SubscriptionToggleButton::SubscriptionToggleButton(QWidget *parent)
    : QAbstractButton(parent), _spinner(new CircularProgressIndicator(lightPrimary(), 2, this)) {
    installAccessibleNode<SubscriptionToggleButton, SubscriptionToggleAccessible>();
    setObjectName(QStringLiteral("subscriptionToggle"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Checkable gives the button an on/off state, but the empty nextCheckState() keeps clicks from
    // flipping it; setLook() is what sets it.
    setCheckable(true);
    setFixedSize(kWidth, kHeight);
    // Centres the spinner: (60 - 18) / 2 = 21 from the left and (28 - 18) / 2 = 5 from the top.
    // The button's size is fixed, so this is done once.
    _spinner->setGeometry((kWidth - kSubscriptionSpinnerSide) / 2, (kHeight - kSubscriptionSpinnerSide) / 2,
                          kSubscriptionSpinnerSide, kSubscriptionSpinnerSide);
    _spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    _spinner->hide();
    connect(this, &QAbstractButton::clicked, this, [this] {
        // The spinner takes no taps.
        if (_look != Look::processing)
            emit tappedInLook(_look);
    });
    _look = Look::unsubscribed; // so that setLook() below applies every part of the look
    setLook(Look::subscribed);
}

// Setting the current look again is a no-op, so rebinding a row while scrolling announces no name
// change. _look is stored first because the accessible node derives role and state from it, and
// the calls that follow can notify listeners at once. The name is set before the tooltip, which
// copies it.
void SubscriptionToggleButton::setLook(Look look) {
    if (look == _look)
        return;
    _look = look;
    setChecked(look == Look::subscribed);
    _spinner->setVisible(look == Look::processing);
    setCursor(look == Look::processing ? Qt::ArrowCursor : Qt::PointingHandCursor);
    switch (look) {
    case Look::processing:
        setAccessibleName(processingLabel);
        break;
    case Look::unsubscribed:
        setAccessibleName(subscribeLabel);
        break;
    case Look::subscribed:
        setAccessibleName(unsubscribeLabel);
        break;
    }
    setToolTip(look == Look::processing ? QString() : accessibleName());
    QAccessibleEvent named(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
    update();
}

void SubscriptionToggleButton::paintEvent(QPaintEvent *) {
    if (_look == Look::processing)
        return; // the spinner draws itself
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = lightPrimary();
    // The 60 x 28 button leaves a pill of 58 x 26, hence a radius of 13. The pixel around it is
    // where the focus ring goes.
    const QRectF pill = QRectF(rect()).adjusted(1, 1, -1, -1);
    const double radius = pill.height() / 2;
    const int iconSide = 16;
    const QRect iconRect((width() - iconSide) / 2, (height() - iconSide) / 2, iconSide, iconSide);
    if (_look == Look::subscribed) {
        painter.setPen(Qt::NoPen);
        // Since the look does not change on a press, the darker fill is the feedback while the
        // button is held down.
        painter.setBrush(isDown() ? primary.darker(115) : primary);
        painter.drawRoundedRect(pill, radius, radius);
        painter.drawPixmap(iconRect,
                           LineIcons::pixmap(LineIcons::Shape::check, iconSide, Qt::white, devicePixelRatioF()));
    } else {
        painter.setPen(QPen(primary, 1));
        QColor fill = primary;
        // Alpha 0 leaves just the outline; held down, the pill gets a faint tint of the primary
        // colour.
        fill.setAlpha(isDown() ? 40 : 0);
        painter.setBrush(fill);
        painter.drawRoundedRect(pill, radius, radius);
        painter.drawPixmap(iconRect, LineIcons::pixmap(LineIcons::Shape::add, iconSide, primary, devicePixelRatioF()));
    }
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight).darker(130), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius + 1, radius + 1);
    }
}

// Row

MySubscriptionItem::MySubscriptionItem(QWidget *parent) : QWidget(parent) {
    installAccessibleNode<MySubscriptionItem, AccessiblePressableRow<MySubscriptionItem>>();
    setObjectName(QStringLiteral("mySubscriptionItem"));
    setFixedHeight(kHeight);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    _toggle = new SubscriptionToggleButton(this);
    connect(_toggle, &SubscriptionToggleButton::tappedInLook, this, [this](SubscriptionToggleButton::Look look) {
        // A copy: what the page does may rebind this row.
        const SubPodcastBean subscription = _subscription;
        if (look == SubscriptionToggleButton::Look::unsubscribed)
            emit subscribeRequested(subscription);
        else
            emit unsubscribeRequested(subscription);
    });
    _badge = new SubscriptionRowBadge(this);
    _badge->hide();
    // An empty first bind creates the cover, which _placeChildren() uses without a null check on
    // each resize. It has to come last, since bind() itself needs the toggle and the badge.
    bind(SubPodcastBean{}, false);
}

void MySubscriptionItem::bind(const SubPodcastBean &subscription, bool processing) {
    _subscription = subscription;
    const QString url = coverUrl();
    // Rows are rebound often, so the cover widget is kept while its address stays the same. The
    // null test matters for the first bind: an empty subscription has the address "", equal to the
    // initial _coverUrl, and the comparison alone would create no cover.
    if (!_cover || url != _coverUrl) {
        delete _cover;
        _coverUrl = url;
        // A radius of the whole side draws the same circle and, for a podcast without a cover, the same round
        // fallback as the home page's subscription strip.
        _cover = ImageUtils::getInstance().normalImageWidget(url, kCoverSide, kCoverSide, kCoverSide);
        _cover->setParent(this);
        _cover->setObjectName(QStringLiteral("subscriptionCover"));
        _cover->setAttribute(Qt::WA_TransparentForMouseEvents);
        hideFromAccessibility(_cover);
        // A child added to a parent that is already visible stays hidden until it is shown, which
        // is the case whenever a row on screen gets a new cover.
        _cover->show();
    }
    auto *badge = static_cast<SubscriptionRowBadge *>(_badge);
    const qint64 count = subscription.episodeRecentUpdatedCount;
    badge->setText(count != 0 ? QString::number(count) : QString());
    badge->setVisible(count != 0);
    // A running request wins over the stored state: a subscription with unSubscribed set still
    // shows the spinner while processing is true.
    if (processing)
        _toggle->setLook(SubscriptionToggleButton::Look::processing);
    else if (subscription.unSubscribed)
        _toggle->setLook(SubscriptionToggleButton::Look::unsubscribed);
    else
        _toggle->setLook(SubscriptionToggleButton::Look::subscribed);
    // Comes after the badge's text and visibility are set, as the placement depends on both.
    _placeChildren();
    update();
}

// A subscription without a podcast and a podcast without a name both give "", so callers need not
// tell them apart.
QString MySubscriptionItem::name() const {
    return _subscription.podcast ? _subscription.podcast->name.value_or(QString()) : QString();
}

QString MySubscriptionItem::oneWord() const {
    return _subscription.podcast ? _subscription.podcast->oneWord.value_or(QString()) : QString();
}

QString MySubscriptionItem::coverUrl() const {
    return _subscription.podcast ? _subscription.podcast->logoFullUrl.value_or(QString()) : QString();
}

// isVisibleTo(this) asks whether the badge would show if the row did, so the answer is right even
// while the row or its page is hidden; isVisible() would then be false.
QString MySubscriptionItem::badgeText() const {
    return _badge->isVisibleTo(this) ? static_cast<SubscriptionRowBadge *>(_badge)->text() : QString();
}

// Name "A", intro "B", count 3 and subscribed give "A,B,3 条新更新,已订阅". Missing parts keep their
// commas: no podcast and count 0 give ",,已订阅".
QString MySubscriptionItem::accessibleLabelFor(const SubPodcastBean &subscription) {
    const std::optional<PodcastBean> &podcast = subscription.podcast;
    QString label = podcast ? podcast->name.value_or(QString()) : QString();
    label += QLatin1Char(',');
    label += podcast ? podcast->oneWord.value_or(QString()) : QString();
    if (subscription.episodeRecentUpdatedCount >= 1)
        label +=
            QLatin1Char(',') + QString::number(subscription.episodeRecentUpdatedCount) + QStringLiteral(" 条新更新");
    label += QLatin1Char(',');
    label += subscription.unSubscribed ? QStringLiteral("未订阅") : QStringLiteral("已订阅");
    return label;
}

QList<QWidget *> MySubscriptionItem::shownButtons() const {
    return {_toggle};
}

void MySubscriptionItem::tap() {
    // The signal passes a reference, and a slot may rebind the row while it runs; the copy keeps
    // the value steady for the slots.
    const SubPodcastBean subscription = _subscription;
    emit openRequested(subscription);
}

void MySubscriptionItem::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    _placeChildren();
}

// With the 80 px height the cover sits at x 16, y 12. A badge 16 px wide then goes to x 16 + 56 -
// 8 = 64, y 10, and the toggle to y 26. Only the toggle depends on the row's width, so a resize
// moves it alone.
void MySubscriptionItem::_placeChildren() {
    const int coverTop = (height() - kCoverSide) / 2;
    _cover->setGeometry(kSubscriptionRowInset, coverTop, kCoverSide, kCoverSide);
    if (_badge->isVisibleTo(this)) {
        // Centred on the cover's trailing edge, level with its top.
        const QSize badge = _badge->sizeHint();
        _badge->setGeometry(kSubscriptionRowInset + kCoverSide - badge.width() / 2, coverTop - 2, badge.width(),
                            badge.height());
        // bind() may have just created a new cover, which as the youngest child lies on top of the
        // badge; raising puts the badge above it again.
        _badge->raise();
    }
    _toggle->move(width() - kSubscriptionRowInset - _toggle->width(), (height() - _toggle->height()) / 2);
}

void MySubscriptionItem::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (_pressed)
        painter.fillRect(rect(), QColor(0, 0, 0, 12));
    // The texts get what is left between cover and toggle. At a row width of 360 the toggle starts
    // at 284, so left is 84, right 272 and the width 188; a very narrow row is held at 0 instead
    // of going negative.
    const int left = kSubscriptionRowInset + kCoverSide + kSubscriptionTextGap;
    const int right = _toggle->x() - kSubscriptionTextGap;
    const int textWidth = qMax(0, right - left);
    const QFont nameFont = subscriptionRowNameFont();
    const QFont oneWordFont = subscriptionRowOneWordFont();
    const QFontMetricsF nameMetrics(nameFont);
    const QFontMetricsF oneWordMetrics(oneWordFont);
    const double gap = 4;
    // Both lines and the gap are centred as one block, so the pair stays in the middle whatever
    // the heights of the fonts.
    const double block = nameMetrics.height() + gap + oneWordMetrics.height();
    const double top = (height() - block) / 2;
    painter.setFont(nameFont);
    painter.setPen(kSubscriptionNameColor);
    painter.drawText(QRectF(left, top, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     nameMetrics.elidedText(name(), Qt::ElideRight, textWidth));
    painter.setFont(oneWordFont);
    painter.setPen(oneWordColor);
    painter.drawText(QRectF(left, top + nameMetrics.height() + gap, textWidth, oneWordMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, oneWordMetrics.elidedText(oneWord(), Qt::ElideRight, textWidth));
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 6, 6);
    }
}

// Other buttons go to the base class, which leaves the event to the parent. Accepting the left
// press makes this row the one that receives the matching release.
void MySubscriptionItem::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    _pressed = true;
    update();
    event->accept();
}

void MySubscriptionItem::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || !_pressed) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Cleared before tap(), whose slots may rebind the row or open another page, and cleared as
    // well when the release falls outside. Dragging off the row thus cancels the tap but still
    // removes the highlight.
    _pressed = false;
    update();
    event->accept();
    if (rect().contains(event->position().toPoint()))
        tap();
}

// Gives the focused row the same action as a tap; other keys go on to the base class, so they
// still reach the parents.
void MySubscriptionItem::keyPressEvent(QKeyEvent *event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        tap();
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}
