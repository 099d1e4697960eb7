/*
 * Builds the profile tab and keeps it in step with its view model. The constructor stacks small
 * self-painted widgets in one scrolling column and ties their taps to routes. It then applies the
 * sizes, starts the loads and renders. Data flows one way: loads and sign-in events change the
 * view model's plain fields, and render() copies them into the widgets. Resizing goes through
 * _applyOrientation(), which recomputes the sizes. Both paths meet in _updateAvatar(), which
 * rebuilds the picture only when its inputs differ. Tap handlers are coroutines started detached,
 * so they may outlive the page.
 */
#include "screen/home/home_me_page.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "generated/l10n.h"
#include "navigate/navigate_utils.h"
#include "utils/app_utils.h"
#include "utils/event_bus.h"
#include "utils/guarded_context.h"
#include "utils/image_utils.h"
#include "utils/intl_utils.h"
#include "utils/login_check_utils.h"
#include "utils/orientation_utils.h"
#include "utils/screen_metrics.h"
#include "vm/home/home_me_view_model.h"
#include "widget/accessible_leaf_button.h"
#include "widget/asset_image.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
constexpr int kMeMaxColumnWidth = 720;
constexpr int kMeSideMargin = 15;
constexpr int kCardRadius = 12;
constexpr int kGroupRowHeight = 52;
constexpr int kVersionRowHeight = 55;
// Used for the icon of a group row and for the indent of the divider, so the divider starts where
// the text does.
constexpr int kGroupIcon = 16;
constexpr int kCardIcon = 20;
constexpr int kDot = 12;
const QColor kGradientTop(0x4F, 0x7C, 0xF7);
const QColor kGradientBottom(0x8A, 0x6C, 0xF0);
const QColor kMePageGround(0xF5, 0xF6, 0xF8);
const QColor kRowText(0x22, 0x22, 0x22);
const QColor kVersionGrey(0xAA, 0xAA, 0xAA);
const QColor kMeDivider(0xF0, 0xF0, 0xF0);
const QColor kDotRed(0xF0, 0x3E, 0x3E);
const QString kDefaultAvatar = QStringLiteral(":/images/mine/ic_user_icon_def.webp");
const QString kArrowAsset = QStringLiteral(":/images/mine/ic_arrow_right.webp");

// Runs a load of the tab's start, counted while it runs (the count starts at once: the task starts eagerly).
template <typename T> QCoro::Task<> countedMeLoad(std::shared_ptr<int> counter, QCoro::Task<T> load) {
    // The counter is a shared pointer held in the coroutine's own frame, so a load that outlives
    // the page still has a valid number to count down.
    ++*counter;
    // The guard counts down on a normal end and on an exception alike; a plain decrement after the
    // await would be skipped by a throw and leave the count too high.
    const auto done = qScopeGuard([counter] { --*counter; });
    co_await std::move(load);
}

// Turns "ic_mine_sub" into ":/images/mine/ic_mine_sub.webp".
QString mineAsset(const char *name) {
    return QStringLiteral(":/images/mine/%1.webp").arg(QLatin1String(name));
}

// A text on one line, cut with an ellipsis.
class OneLineText : public QWidget {
public:
    OneLineText(const QColor &color, bool bold, QWidget *parent) : QWidget(parent), _color(color), _bold(bold) {
        // With an ignored horizontal policy a long text cannot widen the header: the widget takes
        // the width the layout has left, and the text is cut to it.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // The header button around it carries the spoken name, set in render(), so the text is not
        // announced a second time.
        hideFromAccessibility(this);
    }
    void setText(const QString &text) {
        _text = text;
        update();
    }
    QString text() const { return _text; }
    // Sets the font and, from its metrics, the fixed height. The order matters: the height has to
    // be measured after the new font is in place.
    void setPixelSize(int size) {
        QFont font = this->font();
        font.setPixelSize(size);
        font.setBold(_bold);
        setFont(font);
        setFixedHeight(fontMetrics().height() + 2);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(_color);
        // The cut is made at paint time for the current width, so text() keeps returning the full
        // string and a wider window shows more of it.
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(_text, Qt::ElideRight, width()));
    }

private:
    QString _text;
    QColor _color;
    bool _bold;
};

// The profile header: texts at the left, the avatar at the right; one button.
class ProfileHeader : public QAbstractButton {
public:
    explicit ProfileHeader(QWidget *parent) : QAbstractButton(parent) {
        makeAccessibleLeafButton(this);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    // Nothing is painted at rest, so the gradient behind shows through. The texts and the avatar
    // are child widgets and appear above the press tint and the focus ring.
    void paintEvent(QPaintEvent *) override {
        if (!hasFocus() && !isDown())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isDown())
            painter.fillRect(rect(), QColor(255, 255, 255, 24));
        if (hasFocus()) {
            painter.setPen(QPen(QColor(255, 255, 255, 200), 1.5));
            painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 8, 8);
        }
    }
};

// A white card with rounded corners.
class MeCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Only the rounded shape is filled, so the corners outside it show whatever lies beneath the
    // card.
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(rect()), kCardRadius, kCardRadius);
    }
};

// The scrolling column over the gradient, which spans the full width with rounded bottom corners.
class MeContent : public QWidget {
public:
    using QWidget::QWidget;
    // A plain field with no setter: whoever changes it must also call update(), as
    // _applyOrientation() does.
    double gradientHeight = 330;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(rect(), kMePageGround);
        // The area takes the width of this widget, not of the limited column inside it, so the
        // gradient reaches both window edges on wide windows too.
        const QRectF area(0, 0, width(), gradientHeight);
        QLinearGradient gradient(area.topLeft(), area.bottomRight());
        gradient.setColorAt(0, kGradientTop);
        gradient.setColorAt(1, kGradientBottom);
        QPainterPath shape;
        const double r = 20;
        shape.moveTo(area.topLeft());
        shape.lineTo(area.topRight());
        shape.lineTo(area.right(), area.bottom() - r);
        // The corner itself is the control point of the curve. With a height of 330 and r = 20 the
        // right side runs straight down to y = 310, then bends to meet the bottom edge 20 px in
        // from the right.
        shape.quadTo(area.bottomRight(), QPointF(area.right() - r, area.bottom()));
        shape.lineTo(area.left() + r, area.bottom());
        shape.quadTo(area.bottomLeft(), QPointF(area.left(), area.bottom() - r));
        shape.closeSubpath();
        painter.fillPath(shape, gradient);
    }
};

// Returns a holder one pixel high with the coloured line inside it, indented by 15 + 16 + 12 = 43
// px. That is the text start HomeMeEntry::paintEvent() computes for a group row, so the two have
// to change together.
QWidget *dividerLine(QWidget *parent) {
    auto *line = new QWidget(parent);
    line->setFixedHeight(1);
    // A plain QWidget does not paint its palette's window colour by itself; without this the line
    // would be invisible.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, kMeDivider);
    line->setPalette(palette);
    auto *holder = new QWidget(parent);
    auto *layout = new QHBoxLayout(holder);
    layout->setContentsMargins(kMeSideMargin + kGroupIcon + 12, 0, 0, 0);
    layout->addWidget(line);
    holder->setFixedHeight(1);
    return holder;
}
} // namespace

HomeMeSizes HomeMeSizes::of(bool landscape, double windowHeight, double topInset) {
    // The values are matched by position, so their order must follow the declaration. Landscape
    // uses only the window height: 800 gives 800 * 0.32 = 256 as the first value. Portrait uses
    // only the top inset: 0 gives 165 and 15 as the second and third values, 24 gives 189 and 39.
    if (landscape)
        return {windowHeight * 0.32, 70 + 5 + 10, 5 + 10, 45, 16, 12, 70, 30, 2, 11};
    return {330, int(150 + 15 + topInset), int(15 + topInset), 80, 18, 14, 120, 44, 5, 14};
}

// ---- HomeMeEntry ----

HomeMeEntry::HomeMeEntry(Kind kind, const QString &text, const QString &iconAsset, QWidget *parent)
    : QAbstractButton(parent), _kind(kind), _icon(iconAsset) {
    makeAccessibleLeafButton(this);
    setText(text);
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // For a shortcut this is only a starting value, replaced through setShortcutSizes() when the
    // page applies its sizes.
    _iconSize = kind == Kind::shortcut ? 44 : kGroupIcon;
    // Rows and the version row get a fixed height here. A shortcut gets none: its height comes
    // from sizeHint(), which follows its icon, gap and label sizes.
    if (kind == Kind::version)
        setFixedHeight(kVersionRowHeight);
    else if (kind == Kind::row)
        setFixedHeight(kGroupRowHeight);
}

// The version and the dot are only painted, so the accessible name has to spell them out. Version
// 1.2.0 with a newer one available gives the row's text followed by ",1.2.0,有新版本".
void HomeMeEntry::setVersion(const QString &version, bool newVersion) {
    _version = version;
    _newVersion = newVersion;
    QString label = text() + QStringLiteral(",") + version;
    if (newVersion)
        label += QStringLiteral(",有新版本");
    setAccessibleName(label);
    update();
}

// The single-card rows use this too, but for them only the icon size has an effect: the gap and
// label size are read by the shortcut branches alone.
void HomeMeEntry::setShortcutSizes(int icon, int gap, int labelSize) {
    _iconSize = icon;
    _gap = gap;
    _labelSize = labelSize;
    // The size hints depend on these values, so the layout has to be told to ask again; update()
    // alone would only repaint at the old size.
    updateGeometry();
    update();
}

// For a shortcut with icon 44, gap 5 and label 14 the preferred height is 44 + 5 + 14 + 12 = 75,
// and minimumSizeHint() allows 67.
QSize HomeMeEntry::sizeHint() const {
    if (_kind == Kind::shortcut)
        return {qMax(_iconSize, fontMetrics().horizontalAdvance(text())) + 16, _iconSize + _gap + _labelSize + 12};
    return {200, _kind == Kind::version ? kVersionRowHeight : kGroupRowHeight};
}

QSize HomeMeEntry::minimumSizeHint() const {
    if (_kind == Kind::shortcut)
        return {_iconSize + 8, _iconSize + _gap + _labelSize + 4};
    return {120, _kind == Kind::version ? kVersionRowHeight : kGroupRowHeight};
}

void HomeMeEntry::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (isDown())
        painter.fillRect(rect(), QColor(0, 0, 0, 14));
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 8, 8);
    }
    QFont font = this->font();
    if (_kind == Kind::shortcut) {
        font.setPixelSize(_labelSize);
        const QFontMetrics metrics(font);
        // Icon, gap and label are centred as one block. With a height of 75, an icon of 44, a gap
        // of 5 and a label line of 20, the total is 69 and the icon starts at 3.
        const double total = _iconSize + _gap + metrics.height();
        const double top = (height() - total) / 2.0;
        // The size asked for is twice the drawn one; drawImage() then fits the picture into the
        // icon's square, which is where the smooth transform hint set above counts.
        const QImage icon = AssetImage::sharedPicture(_icon, QSize(_iconSize, _iconSize) * 2);
        painter.drawImage(QRectF((width() - _iconSize) / 2.0, top, _iconSize, _iconSize), icon);
        painter.setFont(font);
        painter.setPen(kRowText);
        painter.drawText(QRectF(0, top + _iconSize + _gap, width(), metrics.height()), Qt::AlignHCenter | Qt::AlignTop,
                         text());
        // A shortcut is finished here; what follows paints the wide rows and the version row.
        return;
    }
    font.setPixelSize(15);
    painter.setFont(font);
    const double iconTop = (height() - _iconSize) / 2.0;
    if (!_icon.isEmpty())
        painter.drawImage(QRectF(kMeSideMargin, iconTop, _iconSize, _iconSize),
                          AssetImage::sharedPicture(_icon, QSize(_iconSize, _iconSize) * 2));
    // The icon's room is kept even when there is no icon, so texts stay in line. A group row
    // starts its text at 15 + 16 + 12 = 43, a single-card row with its 20 px icon at 47.
    const double textLeft = kMeSideMargin + _iconSize + 12;
    // The running right limit: each item drawn from the right moves it left, and the label gets
    // what remains. In a row 400 px wide it starts at 385, the arrow covers 369 to 385, and the
    // limit drops to 361, leaving 318 px for a text starting at 43.
    double right = width() - kMeSideMargin;
    if (_kind == Kind::row) {
        const int arrow = 16;
        painter.drawImage(QRectF(right - arrow, (height() - arrow) / 2.0, arrow, arrow),
                          AssetImage::sharedPicture(kArrowAsset, QSize(arrow, arrow) * 2));
        right -= arrow + 8;
    } else {
        // The dot is drawn first, at the outer edge, so the version number shifts left by 22 px
        // when the dot is there and sits at the margin when it is not.
        if (_newVersion) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(kDotRed);
            painter.drawEllipse(QRectF(right - kDot, (height() - kDot) / 2.0, kDot, kDot));
            right -= kDot + 10;
        }
        QFont small = font;
        small.setPixelSize(14);
        painter.setFont(small);
        painter.setPen(kVersionGrey);
        painter.drawText(QRectF(textLeft, 0, right - textLeft, height()), Qt::AlignRight | Qt::AlignVCenter, _version);
        // The width is measured with the smaller font the version was drawn in; the label's larger
        // font would give a different limit.
        right -= QFontMetrics(small).horizontalAdvance(_version) + 8;
        // Back to the 15 px font, since the label below is elided with that font's metrics and has
        // to be drawn with it as well.
        painter.setFont(font);
    }
    painter.setPen(kRowText);
    // A long version in a narrow row can push the limit left of the text start; the clamp then
    // makes the width 0 instead of negative.
    painter.drawText(QRectF(textLeft, 0, qMax(0.0, right - textLeft), height()), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(font).elidedText(text(), Qt::ElideRight, int(qMax(0.0, right - textLeft))));
}

// ---- HomeMePage ----

HomeMePage::HomeMePage(HomeMeViewModel *viewModel, QWidget *parent)
    : QWidget(parent), _viewModel(viewModel), _sizes(HomeMeSizes::of(false, 800, 0)) {
    setObjectName(QStringLiteral("HomeMePage"));
    const std::shared_ptr<const S> texts = IntlUtils::localizations();

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("homeMeScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content follow the viewport's width; the horizontal scroll bar is off, so content
    // wider than the viewport could not be reached.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new MeContent(scroll);
    _content = content;
    auto *centred = new QHBoxLayout(content);
    centred->setContentsMargins(0, 0, 0, 0);
    auto *columnWidget = new QWidget(content);
    // The column takes all the width up to 720 px and the two stretches share the rest: a viewport
    // of 1000 px leaves 140 px on each side.
    columnWidget->setMaximumWidth(kMeMaxColumnWidth);
    centred->addStretch(0);
    centred->addWidget(columnWidget, 1);
    centred->addStretch(0);
    auto *column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(0, 0, 0, 24);
    column->setSpacing(12);

    // 1. The profile header.
    _header = new ProfileHeader(columnWidget);
    _header->setObjectName(QStringLiteral("meProfileHeader"));
    auto *headerRow = new QHBoxLayout(_header);
    headerRow->setContentsMargins(kMeSideMargin + 5, 0, kMeSideMargin + 5, 0);
    headerRow->setSpacing(12);
    auto *textColumn = new QVBoxLayout;
    _headerLayout = textColumn;
    textColumn->setSpacing(6);
    auto *title = new OneLineText(Qt::white, true, _header);
    title->setObjectName(QStringLiteral("meHeaderTitle"));
    auto *subtitle = new OneLineText(QColor(255, 255, 255, 178), false, _header);
    subtitle->setObjectName(QStringLiteral("meHeaderSubtitle"));
    _title = title;
    _subtitle = subtitle;
    // This stretch and the one after the subtitle keep the two texts vertically centred in
    // whatever height the header is given.
    textColumn->addStretch(1);
    textColumn->addWidget(title);
    textColumn->addWidget(subtitle);
    textColumn->addStretch(1);
    headerRow->addLayout(textColumn, 1);
    // A lasting holder for a picture that _updateAvatar() deletes and recreates, so the header's
    // own layout never has to be rebuilt.
    _avatarSlot = new QWidget(_header);
    _avatarSlot->setObjectName(QStringLiteral("meAvatarSlot"));
    auto *slotLayout = new QHBoxLayout(_avatarSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(_avatarSlot, 0, Qt::AlignVCenter);
    // A click handler cannot await, so the coroutine is started detached and runs on by itself.
    connect(_header, &QAbstractButton::clicked, this, [this] { startDetached(_onIconAreaTap()); });
    column->addWidget(_header);

    // 2. The shortcuts.
    _shortcutCard = new MeCard(columnWidget);
    _shortcutCard->setObjectName(QStringLiteral("meShortcutCard"));
    auto *shortcutRow = new QHBoxLayout(_shortcutCard);
    shortcutRow->setContentsMargins(8, 0, 8, 0);
    shortcutRow->setSpacing(0);
    const struct {
        QString text;
        const char *icon;
        QString accessible;
        std::function<void()> tap;
    } shortcuts[] = {
        {texts->homeSubscription(), "ic_mine_sub", QString(),
         [this] { startDetached(_push(QStringLiteral("/mine/subscription"))); }},
        {texts->collectStr(), "ic_mine_collect", QString(),
         [this] { startDetached(_push(QStringLiteral("/mine/collect"))); }},
        {texts->mineFeedbackStr(), "ic_mine_feedback", QStringLiteral("反馈记录"),
         [this] {
             // The route is pushed only when the login check returns true; otherwise the tap does
             // nothing more here.
             if (LoginCheckUtils::instance().checkLoginForFeedback(this))
                 startDetached(_push(QStringLiteral("/mine/feedbackHistory")));
         }},
    };
    for (const auto &shortcut : shortcuts) {
        auto *entry =
            new HomeMeEntry(HomeMeEntry::Kind::shortcut, shortcut.text, mineAsset(shortcut.icon), _shortcutCard);
        // Two buttons on this page show the same feedback text. The separate names tell a screen
        // reader which opens the records and which submits a new one.
        if (!shortcut.accessible.isEmpty())
            entry->setAccessibleName(shortcut.accessible);
        // The connection keeps its own copy of the function, so the local table may go out of
        // scope when the constructor ends.
        connect(entry, &QAbstractButton::clicked, this, shortcut.tap);
        shortcutRow->addWidget(entry, 1);
        _shortcuts << entry;
    }
    auto *cards = new QVBoxLayout;
    cards->setContentsMargins(kMeSideMargin, 0, kMeSideMargin, 0);
    cards->setSpacing(12);
    cards->addWidget(_shortcutCard);

    // 3 and 4. Recently played and the download manager, a card each.
    const auto singleCard = [&](const QString &text, const char *icon, const QString &route) {
        // The helper captures by reference, which holds because it is called only inside this
        // constructor. The click handler outlives it and therefore copies the route.
        auto *card = new MeCard(columnWidget);
        auto *layout = new QVBoxLayout(card);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *entry = new HomeMeEntry(HomeMeEntry::Kind::row, text, mineAsset(icon), card);
        // Rows start with the 16 px icon of the group; this raises it to 20 for the entries that
        // have a card to themselves.
        entry->setShortcutSizes(kCardIcon, 0, 15);
        connect(entry, &QAbstractButton::clicked, this, [this, route] { startDetached(_push(route)); });
        layout->addWidget(entry);
        cards->addWidget(card);
        return entry;
    };
    _recently = singleCard(texts->recentlyPlay(), "ic_mine_recently", QStringLiteral("/mine/recently"));
    _recently->setObjectName(QStringLiteral("meRecentlyPlayed"));
    _download = singleCard(texts->downloadManagerStr(), "ic_mine_download", QStringLiteral("/mine/downloadManager"));
    _download->setObjectName(QStringLiteral("meDownloadManager"));

    // 5 and 6. The entry group, ending in the version row.
    auto *group = new MeCard(columnWidget);
    group->setObjectName(QStringLiteral("meEntryGroup"));
    auto *groupLayout = new QVBoxLayout(group);
    groupLayout->setContentsMargins(0, 0, 0, 0);
    groupLayout->setSpacing(0);
    // Takes a pointer to the view model's field, not its present value. The addresses are loaded
    // after these handlers are made, so the field is read at the moment of the tap.
    const auto web = [this](QString title, QString HomeMeViewModel::*address) {
        return [this, title, address] {
            startDetached(_push(QStringLiteral("/web"), QVariantMap{{QStringLiteral("webTitle"), title},
                                                                    {QStringLiteral("webUrl"), _viewModel->*address}}));
        };
    };
    const struct {
        QString text;
        const char *icon;
        QString accessible;
        std::function<void()> tap;
    } entries[] = {
        {texts->settingStr(), "ic_mine_setting", QString(),
         [this] { startDetached(_push(QStringLiteral("/mine/setting"))); }},
        {texts->mineServiceStr(), "ic_mine_service", QString(),
         [this] { startDetached(_push(QStringLiteral("/mine/service"))); }},
        {QStringLiteral("分享应用"), "ic_mine_share", QString(),
         [this] { startDetached(_push(QStringLiteral("/mine/shareApp"))); }},
        {texts->mineAboutUsStr(), "ic_mine_about", QString(),
         web(texts->mineAboutUsStr(), &HomeMeViewModel::aboutUsUrl)},
        {texts->mineQuestionStr(), "ic_mine_question", QString(),
         web(texts->mineQuestionStr(), &HomeMeViewModel::faqUrl)},
        {texts->mineFeedbackStr(), "ic_mine_feedback", QStringLiteral("提交反馈"),
         [this] {
             if (LoginCheckUtils::instance().checkLoginForFeedback(this))
                 startDetached(_push(QStringLiteral("/mine/feedback")));
         }},
    };
    for (const auto &item : entries) {
        auto *entry = new HomeMeEntry(HomeMeEntry::Kind::row, item.text, mineAsset(item.icon), group);
        if (!item.accessible.isEmpty())
            entry->setAccessibleName(item.accessible);
        connect(entry, &QAbstractButton::clicked, this, item.tap);
        groupLayout->addWidget(entry);
        // Every entry gets a divider, the last one included, because the version row follows it in
        // the same card.
        groupLayout->addWidget(dividerLine(group));
        _entries << entry;
    }
    // The number and the dot are filled in by setVersion(), which render() calls.
    _version = new HomeMeEntry(HomeMeEntry::Kind::version, texts->appVersion(),
                               QStringLiteral(":/images/support/ic_app_version.webp"), group);
    _version->setObjectName(QStringLiteral("meVersionRow"));
    connect(_version, &QAbstractButton::clicked, this, [this] { startDetached(_onVersionTap()); });
    groupLayout->addWidget(_version);
    cards->addWidget(group);
    column->addLayout(cards);
    column->addStretch(1);
    scroll->setWidget(content);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    // Connected before the loads start below, so a change announced while they start already
    // reaches render().
    connect(_viewModel, &HomeMeViewModel::changed, this, &HomeMePage::render);
    // The order counts. The sizes come first because they set the fonts and the avatar size. The
    // user data comes next because it sets or clears the user id, and render() chooses between
    // guest and signed-in texts by that id.
    _applyOrientation();
    _initializeUserData();
    _listenToLogoutEvents();
    render();
}

QString HomeMePage::headerTitle() const {
    // The cast relies on the constructor having stored a OneLineText here. The result is the full
    // text, not the shortened one on screen.
    return static_cast<OneLineText *>(_title)->text();
}

QString HomeMePage::headerSubtitle() const {
    return static_cast<OneLineText *>(_subtitle)->text();
}

int HomeMePage::avatarSize() const {
    // 0 as long as no avatar has been made.
    return _avatar ? _avatar->width() : 0;
}

// Runs at construction and again on each sign-in or sign-out event. It sets the id or clears the
// user fields at once and only starts the loads, so a caller that wants the new state shown must
// call render() itself.
void HomeMePage::_initializeUserData() {
    ++_initializations;
    HomeMeViewModel *model = _viewModel;
    const UserData &data = UserData::instance();
    if (!data.getStringValue(PrefKeys::token).isEmpty()) {
        model->userId = data.getStringValue(PrefKeys::id);
        // A stored token with an empty id starts no user query, and the page shows the guest
        // header, because the views go by the id and not by the token.
        if (!model->userId.isEmpty())
            startDetached(countedMeLoad(_loadsInFlight, model->queryUserInfo()));
    } else {
        // The view model outlives a sign-out, so the previous user's name and picture have to be
        // emptied by hand.
        model->userId.clear();
        model->userName.clear();
        model->userAvatar.clear();
    }
    // These three run for guests too: the version row and the web entries do not depend on a user.
    startDetached(countedMeLoad(_loadsInFlight, model->queryAppVersion()));
    startDetached(countedMeLoad(_loadsInFlight, model->querySettingWebUrlData()));
    startDetached(countedMeLoad(_loadsInFlight, model->queryNewAppVersion()));
}

void HomeMePage::_refreshUserData() {
    _initializeUserData();
    // The fields were assigned directly, without the changed signal, so the header is redrawn here
    // at once instead of waiting for a load to finish.
    render();
}

void HomeMePage::_listenToLogoutEvents() {
    // Both connections go with the page. Sign-out announces itself twice, and each time the start runs again.
    connect(&EventBus::instance(), &EventBus::logout, this, [this] { _refreshUserData(); });
    connect(&EventBus::instance(), &EventBus::loginStateChanged, this, [this] { _refreshUserData(); });
}

// Route and arguments are taken by value so that the coroutine's frame owns them while it is
// suspended. After the await no member is touched, so the page may be gone by then.
QCoro::Task<> HomeMePage::_push(QString route, QVariant arguments) {
    QCoro::Task<QVariant> pushing = NavigatorProxy::instance().pushNamed(std::move(route), std::move(arguments));
    co_await std::move(pushing);
}

QCoro::Task<> HomeMePage::_onIconAreaTap() {
    // The page or the model can be destroyed while another screen is open. After each await only
    // this local pointer is used, and it turns null when the model is deleted.
    const QPointer<HomeMeViewModel> model(_viewModel);
    if (!_viewModel->userId.isEmpty()) {
        QCoro::Task<QVariant> editing = NavigatorProxy::instance().pushNamed(QStringLiteral("/mine/editProfile"));
        co_await std::move(editing);
        // The profile may have been edited on that screen, so the user data is queried again
        // whatever result it returned.
        if (model)
            co_await model->queryUserInfo();
        co_return;
    }
    QCoro::Task<QVariant> signingIn = NavigatorProxy::instance().pushNamed(QStringLiteral("/login/main"));
    const QVariant result = co_await std::move(signingIn);
    // Only a real bool true counts as signed in. Checking the type matters because
    // QVariant::toBool() also gives true for most non-empty strings, while closing the screen
    // without a result gives an invalid value.
    if (model && result.typeId() == QMetaType::Bool && result.toBool())
        co_await model->queryUserInfo();
}

QCoro::Task<> HomeMePage::_onVersionTap() {
    const QPointer<HomeMePage> self(this);
    const QPointer<HomeMeViewModel> model(_viewModel);
    // A version already known to be newer goes straight to the dialog, without another query.
    if (_viewModel->hasNewVersion) {
        co_await _viewModel->showUpdateDialog(this);
        co_return;
    }
    AppUtils::instance().showToast(QStringLiteral("正在检查更新..."));
    QCoro::Task<bool> checking = _viewModel->queryNewAppVersion();
    const bool answered = co_await std::move(checking);
    // Both are needed below: the page as the dialog's parent and the model for the result. If
    // either went away during the check, the answer is dropped silently.
    if (!self || !model)
        co_return;
    // A failed check is said as such: it does not tell that the app is up to date.
    if (!answered)
        AppUtils::instance().showToast(QStringLiteral("检查更新失败，请稍后重试"));
    else if (model->hasNewVersion)
        co_await model->showUpdateDialog(self);
    else
        AppUtils::instance().showToast(QStringLiteral("已是最新版本"));
}

void HomeMePage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    _applyOrientation();
}

void HomeMePage::_applyOrientation() {
    const bool landscape = OrientationUtils::isLandscape(this);
    // The height is the window's, since the page itself may be smaller than the window; its own
    // height serves only when there is no window.
    const QWidget *win = window();
    // The recorded top inset is 0 on the desktop; it is taken all the same, as the shell records it.
    const HomeMeSizes sizes =
        HomeMeSizes::of(landscape, win ? win->height() : height(), ScreenStatics::statusBarHeight());
    // Resizes arrive often, so the work below is skipped unless it matters. In portrait the
    // gradient height is always 330 and a new window height changes nothing; in landscape 800 to
    // 900 moves it from 256 to 288. A shown avatar size of 0 means nothing was applied yet and
    // forces the first pass.
    const bool changed =
        landscape != _landscape || sizes.gradientHeight != _sizes.gradientHeight || _avatarShownSize == 0;
    _landscape = landscape;
    // Stored before the work below, because _updateAvatar() reads the avatar size from here.
    _sizes = sizes;
    if (!changed)
        return;
    static_cast<MeContent *>(_content)->gradientHeight = sizes.gradientHeight;
    _header->setFixedHeight(sizes.headerHeight);
    // The margin pushes the header's content down inside its fixed height; a top space of 15 gives
    // a margin of 5.
    _header->setContentsMargins(0, sizes.headerTopSpace - 10, 0, 0);
    static_cast<OneLineText *>(_title)->setPixelSize(sizes.titleSize);
    static_cast<OneLineText *>(_subtitle)->setPixelSize(sizes.subtitleSize);
    _shortcutCard->setFixedHeight(sizes.shortcutRowHeight);
    for (HomeMeEntry *entry : _shortcuts)
        entry->setShortcutSizes(sizes.shortcutIcon, sizes.shortcutGap, sizes.shortcutLabelSize);
    _updateAvatar();
    _content->update();
}

void HomeMePage::_updateAvatar() {
    const bool guest = _viewModel->userId.isEmpty();
    const QString url = guest ? QString() : _viewModel->userAvatar;
    const int size = _sizes.avatar;
    // render() runs on each change of the model, so an avatar with the same state, address and
    // size is kept; rebuilding it each time would throw away a picture already shown.
    if (_avatar && guest == _avatarIsDefault && url == _avatarUrl && size == _avatarShownSize)
        return;
    // Deleting the widget also takes it out of the slot's layout. On the first call the pointer is
    // null and the delete does nothing.
    delete _avatar;
    QWidget *avatar = guest ? new AssetImage(kDefaultAvatar, QSize(size, size))
                            : ImageUtils::getInstance().normalImageWidget(url, size, size, size);
    avatar->setObjectName(guest ? QStringLiteral("meDefaultAvatar") : QStringLiteral("meAvatar"));
    avatar->setFixedSize(size, size);
    hideFromAccessibility(avatar);
    // Adding it to the layout makes the slot its parent, so the slot owns it from here on.
    _avatarSlot->layout()->addWidget(avatar);
    _avatarSlot->setFixedSize(size, size);
    _avatar = avatar;
    // These three values are what the next call compares against, so they must be updated together
    // with the widget.
    _avatarIsDefault = guest;
    _avatarUrl = url;
    _avatarShownSize = size;
}

// Copies the model's whole state each time instead of tracking what changed, so it can be called
// repeatedly and in any order with the loads.
void HomeMePage::render() {
    const std::shared_ptr<const S> texts = IntlUtils::localizations();
    const HomeMeViewModel &model = *_viewModel;
    const bool guest = model.userId.isEmpty();
    auto *title = static_cast<OneLineText *>(_title);
    auto *subtitle = static_cast<OneLineText *>(_subtitle);
    if (guest) {
        title->setText(texts->mineLoginNow());
        subtitle->setText(texts->mineLoginTips());
        // The texts inside are hidden from assistive technology, so the button's name has to
        // change together with them.
        _header->setAccessibleName(texts->mineLoginNow());
    } else {
        title->setText(model.userName);
        subtitle->setText(texts->mineEditProfile());
        _header->setAccessibleName(model.userName + QStringLiteral(",") + texts->mineEditProfile());
    }
    // Needed on each render: signing in or out, or a new picture address, changes the avatar
    // without any resize.
    _updateAvatar();
    _version->setVersion(model.currentVersion, model.hasNewVersion);
}
