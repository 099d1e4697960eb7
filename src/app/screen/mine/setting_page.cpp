/*
 * Builds the settings rows and runs what they start: clearing the cache, opening the scan and
 * account-deletion pages, and signing out. SettingRow paints a label with a trailing text or
 * picture, and SettingPage connects each row's click to a detached task. rebuild() is the one
 * place that shows or hides the rows meant for a signed-in user; it runs at construction, on a
 * view model change, at each show and after a sign-out. Tasks that use the page after waiting hold
 * it through a QPointer, since it may be gone by then.
 */
#include "screen/mine/setting_page.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "design/my_theme.h"
#include "dialog/clean_tips_dialog.h"
#include "dialog/normal_loading_dialog.h"
#include "generated/l10n.h"
#include "navigate/navigate_utils.h"
#include "route/page_stack.h"
#include "utils/app_clock.h"
#include "utils/app_utils.h"
#include "utils/event_bus.h"
#include "utils/guarded_context.h"
#include "utils/intl_utils.h"
#include "utils/log_utils.h"
#include "utils/login_check_utils.h"
#include "vm/mine/setting_view_model.h"
#include "widget/accessible_leaf_button.h"
#include "widget/content_max_width.h"
#include "widget/line_icons.h"
#include "widget/page_title_bar.h"
#include "widget/round_ink_button.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>
#include <exception>

using namespace std::chrono_literals;

namespace {
constexpr int kRowPadding = 16;
constexpr int kSettingListMaxWidth = 720;
const QColor kRed(0xE5, 0x39, 0x35);
const QColor kTrailingGrey(0x99, 0x99, 0x99);
const QColor kRowDivider(0xEE, 0xEE, 0xEE);

// A QR code inside the four corners of a scanner's frame.
QPixmap qrScannerIcon(const QColor &color, int side) {
    // Holds twice the pixels in each direction and says so through the device pixel ratio: a side
    // of 22 gives 44 by 44 pixels that still lay out as 22.
    const qreal ratio = 2;
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap's contents are undefined, so it is cleared before drawing.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The shapes below are given on a 24-unit grid; at a side of 22 each unit is about 0.92 px, so
    // the frame's far edge at 21 lands on 19.25.
    painter.scale(side / 24.0, side / 24.0);
    painter.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The frame's corners.
    painter.drawPolyline(QPolygonF({QPointF(3, 8), QPointF(3, 3), QPointF(8, 3)}));
    painter.drawPolyline(QPolygonF({QPointF(16, 3), QPointF(21, 3), QPointF(21, 8)}));
    painter.drawPolyline(QPolygonF({QPointF(21, 16), QPointF(21, 21), QPointF(16, 21)}));
    painter.drawPolyline(QPolygonF({QPointF(8, 21), QPointF(3, 21), QPointF(3, 16)}));
    // Three finder squares and a few modules.
    painter.setPen(QPen(color, 1.4));
    // The squares take three corners of the code and leave the lower right one for the modules.
    for (const QPointF &corner : {QPointF(6.5, 6.5), QPointF(13, 6.5), QPointF(6.5, 13)})
        painter.drawRect(QRectF(corner, QSizeF(4.5, 4.5)));
    // Without a pen the modules keep their exact 1.8 units: one ends at 15.3 and the next starts
    // at 16, so an outline would close the gap.
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    for (const QPointF &module : {QPointF(13.5, 13.5), QPointF(16, 16), QPointF(13.5, 16), QPointF(16, 13.5)})
        painter.drawRect(QRectF(module, QSizeF(1.8, 1.8)));
    return pixmap;
}

QWidget *rowDivider(QWidget *parent) {
    auto *line = new QWidget(parent);
    line->setObjectName(QStringLiteral("settingDivider"));
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, kRowDivider);
    line->setPalette(palette);
    return line;
}

} // namespace

// Assistive tools read the label and the trailing text as one name, because the row paints both
// itself and has no child labels.
SettingRow::SettingRow(const QString &label, const QString &trailingText, const QColor &trailingColor, QWidget *parent)
    : QAbstractButton(parent), _trailingText(trailingText), _trailingColor(trailingColor) {
    setText(label);
    setAccessibleName(label + QStringLiteral("，") + trailingText);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont font = lightTheme().font(TextRole::bodyLarge);
    setFont(font);
    makeAccessibleLeafButton(this);
}

// The empty text and the invalid colour are never painted while a picture is set, since
// paintEvent() returns after drawing the picture.
SettingRow::SettingRow(const QString &label, const QPixmap &trailingPicture, QWidget *parent)
    : SettingRow(label, QString(), QColor(), parent) {
    _trailingPicture = trailingPicture;
}

QSize SettingRow::sizeHint() const {
    // A pixmap's width counts device pixels, so it is divided by the ratio: the 44 pixel icon
    // takes 22 px of the row.
    const int trailing = _trailingPicture.isNull()
                             ? fontMetrics().horizontalAdvance(_trailingText)
                             : int(_trailingPicture.width() / _trailingPicture.devicePixelRatio());
    return {kRowPadding * 3 + fontMetrics().horizontalAdvance(text()) + trailing, kMinHeight};
}

// Counts only the side paddings, so a long label doesn't keep the list from narrowing with the
// window.
QSize SettingRow::minimumSizeHint() const {
    return {kRowPadding * 2, kMinHeight};
}

// Draws from back to front: the tint, the focus ring, then the label and its trailing item. A
// pressed row takes the darker tint even though the pointer is also over it.
void SettingRow::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        painter.fillRect(rect(), QColor(0, 0, 0, 20));
    else if (_hovered)
        painter.fillRect(rect(), QColor(0, 0, 0, 10));
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 6, 6);
    }
    const QRect inner = rect().adjusted(kRowPadding, 0, -kRowPadding, 0);
    painter.setFont(font());
    painter.setPen(QColor(0x22, 0x22, 0x22));
    painter.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, text());
    if (!_trailingPicture.isNull()) {
        const QSizeF size = _trailingPicture.deviceIndependentSize();
        // QRect::right() is one less than the true edge, hence the + 1. In a row 360 px wide the
        // inner area ends at 344, so a 22 px icon starts at 322.
        painter.drawPixmap(QPointF(inner.right() + 1 - size.width(), (height() - size.height()) / 2), _trailingPicture);
        return;
    }
    // A copy of the row's font, so the smaller size applies to the trailing text alone.
    QFont trailing = font();
    trailing.setPixelSize(14);
    painter.setFont(trailing);
    painter.setPen(_trailingColor);
    painter.drawText(inner, Qt::AlignRight | Qt::AlignVCenter, _trailingText);
}

// paintEvent() reads the flag for the hover tint, and update() is what makes the change appear.
void SettingRow::enterEvent(QEnterEvent *event) {
    QAbstractButton::enterEvent(event);
    _hovered = true;
    update();
}

void SettingRow::leaveEvent(QEvent *event) {
    QAbstractButton::leaveEvent(event);
    _hovered = false;
    update();
}

SettingPage::SettingPage(QWidget *parent) : QWidget(parent), _viewModel(new SettingViewModel(this)) {
    setObjectName(QStringLiteral("SettingPage"));
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette page = palette();
    page.setColor(QPalette::Window, Qt::white);
    setPalette(page);
    const std::shared_ptr<const S> texts = IntlUtils::localizations();

    // The bar: back at the left, the bold title centred on the whole bar.
    auto *bar = new PageTitleBar(texts->settingStr(), nullptr, this);
    bar->setObjectName(QStringLiteral("settingAppBar"));
    _back = bar->backButton();

    // The rows are made without a parent; adding them to the column below gives them to the list
    // widget.
    _cleanCache = new SettingRow(texts->cleanCacheStr(), texts->cleanAll(), kRed);
    _cleanCache->setObjectName(QStringLiteral("cleanCacheRow"));
    connect(_cleanCache, &QAbstractButton::clicked, this, [this] { startDetached(showCleanTipsDialog()); });
    _networkStability = new SettingRow(QStringLiteral("提高网络稳定性"), qrScannerIcon(QColor(0x66, 0x66, 0x66), 22));
    _networkStability->setObjectName(QStringLiteral("networkStabilityRow"));
    // Replaces the name made by the constructor, which had only an empty trailing text to join to
    // the label, and says what the picture shows.
    _networkStability->setAccessibleName(QStringLiteral("提高网络稳定性，扫码配置"));
    connect(_networkStability, &QAbstractButton::clicked, this, [this] { startDetached(openNetworkStability()); });
    _deleteAccount = new SettingRow(texts->deleteAccountStr(), QStringLiteral("删除"), kRed);
    _deleteAccount->setObjectName(QStringLiteral("deleteAccountRow"));
    connect(_deleteAccount, &QAbstractButton::clicked, this, [] {
        // Not waited for: the page has nothing to do with the result.
        startDetached(NavigatorProxy::instance().pushNamed(QStringLiteral("/mine/account-deletion")));
    });
    _logout = new SettingRow(texts->logoutStr(), texts->exitStr(), kTrailingGrey);
    _logout->setObjectName(QStringLiteral("logoutRow"));
    connect(_logout, &QAbstractButton::clicked, this, [this] { startDetached(logout()); });

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settingList"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("settingRows"));
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_cleanCache);
    column->addWidget(_networkStability);
    column->addWidget(rowDivider(list));
    column->addWidget(_deleteAccount);
    // Kept as a member, unlike the divider above it, because it separates the two signed-in rows
    // and has to disappear with them.
    _accountDivider = rowDivider(list);
    column->addWidget(_accountDivider);
    column->addWidget(_logout);
    column->addStretch(1);
    // On a wide window the rows keep a readable width, centred, so a label and its trailing item stay together.
    scroll->setWidget(new ContentMaxWidth(kSettingListMaxWidth, list));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(scroll, 1);
    // rebuild() touches the account rows and their divider, so it is connected and first called
    // only once they all exist.
    connect(_viewModel, &SettingViewModel::changed, this, &SettingPage::rebuild);
    rebuild();
}

// isHidden() tells what rebuild() chose for a row; isVisible() would also be false for every row
// while the page itself is off screen.
QList<SettingRow *> SettingPage::visibleRows() const {
    QList<SettingRow *> rows;
    for (SettingRow *row : {_cleanCache, _networkStability, _deleteAccount, _logout}) {
        if (!row->isHidden())
            rows << row;
    }
    return rows;
}

// Asks for the sign-in state each time and keeps no copy, so it can be called at any moment and as
// often as needed.
void SettingPage::rebuild() {
    const bool signedIn = LoginCheckUtils::instance().isUserLoggedIn();
    _deleteAccount->setVisible(signedIn);
    _accountDivider->setVisible(signedIn);
    _logout->setVisible(signedIn);
}

void SettingPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Back from a sign-in opened on top, the signed-in rows are there.
    rebuild();
}

// Without a PageStack as its parent the page counts as not mounted, and the refreshes that follow
// a sign-out are then skipped.
bool SettingPage::isMounted() const {
    const auto *stack = qobject_cast<const PageStack *>(parentWidget());
    return stack && stack->holds(this);
}

QCoro::Task<> SettingPage::showCleanTipsDialog() {
    const QPointer<SettingPage> self(this);
    QCoro::Task<QVariant> asking = CleanTipsDialog::show(this);
    const QVariant answer = co_await std::move(asking);
    // The page may have closed while the dialog was open, and only a true boolean is consent; any
    // other answer leaves the cache alone.
    if (!self || answer.typeId() != QMetaType::Bool || !answer.toBool())
        co_return;
    // Opened before the clearing starts, so that it is there to be closed when the clearing ends.
    self->showProgressDialog();
    QCoro::Task<> cleaning = self->_viewModel->cleanCacheFile();
    // Nothing after this wait uses the page, so it needs no second check.
    co_await std::move(cleaning);
}

void SettingPage::showProgressDialog() {
    // Not waited for: the clearing closes it.
    startDetached(NormalLoadingDialog::show(this));
}

QCoro::Task<> SettingPage::openNetworkStability() {
    // The wait can last as long as the scan page stays open, so this page is looked at again only
    // through the guard.
    const QPointer<SettingPage> self(this);
    QCoro::Task<QVariant> pushing =
        NavigatorProxy::instance().pushNamed(QStringLiteral("/scan/improve_network_stability"));
    const QVariant result = co_await std::move(pushing);
    // That page confirms a scanned route itself and closes without a value; a value would be a new kind of answer.
    if (self && result.isValid() && !result.isNull())
        AppUtils::instance().showToast(QStringLiteral("配置成功"));
}

// Signs out in a fixed order: reset the session, empty the token, put the consent back, announce
// it, go home. An exception at any step skips the rest of them and ends in the failure toast.
QCoro::Task<> SettingPage::logout() {
    // A second tap while one runs would wipe and navigate again and send two more events.
    if (_loggingOut)
        co_return;
    _loggingOut = true;
    // The page is gone by the end: after the navigation home nothing here may touch it unguarded.
    const QPointer<SettingPage> self(this);
    // Carries the error out of the catch block, so the flag below is released in one place for
    // both outcomes.
    std::exception_ptr failure;
    try {
        AppUtils::instance().showToast(QStringLiteral("正在退出登录..."));
        // Read before the reset and written back after it, so the listener's answer to the
        // agreement outlives the sign-out. A value that was never stored counts as agreed.
        QCoro::Task<std::optional<bool>> reading = UserData::instance().getBoolValue(PrefKeys::agreeProtocol);
        const bool agreed = (co_await std::move(reading)).value_or(true);
        QCoro::Task<> resetting = SettingViewModel::resetLocalSession();
        co_await std::move(resetting);
        QCoro::Task<bool> clearingToken = UserData::instance().setStringValueChecked(PrefKeys::token, QString());
        SettingViewModel::requireStored(co_await std::move(clearingToken), PrefKeys::token);
        QCoro::Task<std::optional<bool>> keepingConsent =
            UserData::instance().setBoolValue(PrefKeys::agreeProtocol, agreed);
        // A write that gives no answer counts as failed.
        SettingViewModel::requireStored((co_await std::move(keepingConsent)).value_or(false), PrefKeys::agreeProtocol);
        co_await AppClock::instance().delay(500ms);
        AppUtils::instance().showToast(QStringLiteral("已退出登录"));
        // Sent before the navigation, so listeners on the pages about to be removed can still hear
        // it.
        EventBus::instance().emit_(LogoutEvent{});
        // The whole stack is replaced by home.
        QCoro::Task<> goingHome = NavigatorProxy::instance().pushNamedAndRemoveUntil(QStringLiteral("/"));
        co_await std::move(goingHome);
        if (self && self->isMounted())
            self->rebuild();
    } catch (...) {
        failure = std::current_exception();
    }
    // Released after a failure too; otherwise the row would ignore every later tap.
    if (self)
        self->_loggingOut = false;
    // Returns before the timers are set, so the late refresh and the second event follow only a
    // sign-out that went through.
    if (failure) {
        AppUtils::instance().showToast(QStringLiteral("退出登录失败: ") + LogUtils::errorText(failure));
        co_return;
    }
    // The application is the timer's context because it outlives the page; the guard inside
    // decides whether there is still something to refresh. Both timers count from here, so this
    // one fires about 200 ms before the second event.
    AppClock::instance().singleShot(300ms, QCoreApplication::instance(), [self] {
        if (self && self->isMounted())
            self->rebuild();
    });
    // The page is gone by now, so the application carries the second announcement.
    AppClock::instance().singleShot(500ms, QCoreApplication::instance(),
                                    [] { EventBus::instance().emit_(LogoutEvent{}); });
}
