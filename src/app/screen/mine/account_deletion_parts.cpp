/*
 * Supplies the building blocks of the account deletion screens: small factories for styled
 * widgets, the complete status view, a check box that wraps its text and two dialogs. statusView()
 * turns a request record into cards, taking colour and wording from lookOf() and dates from
 * formatDate(). The factories share no state; their results are found again by object name, and
 * some style sheets depend on those names. The dialogs hand their answer to whoever opened them by
 * popping themselves with a value, and do so only while they are on top.
 */
#include "screen/mine/account_deletion_parts.h"

#include "design/my_theme.h"
#include "navigate/navigate_utils.h"
#include "route/page_stack.h"
#include "route/router.h"
#include "utils/app_utils.h"
#include "widget/text_label.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace AccountDeletionParts {

namespace {
// Mixes the colour with white: a share of 0 gives white, 1 the colour itself. A channel of 0.2 at
// a share of 0.35 becomes 1 - 0.8 * 0.35 = 0.72. The result is opaque whatever the alpha of the
// input.
QColor tint(const QColor &colour, double share) {
    return QColor::fromRgbF(1 - (1 - colour.redF()) * share, 1 - (1 - colour.greenF()) * share,
                            1 - (1 - colour.blueF()) * share);
}

// The card of the status view: white, rounded, with a faint outline.
QWidget *card(QWidget *parent) {
    auto *box = new QWidget(parent);
    // The style sheet below selects by this name, so renaming a card would take away its
    // background and outline.
    box->setObjectName(QStringLiteral("deletionCard"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#deletionCard { background: white; border: 1px solid #E0E0E0;"
                                      " border-radius: 12px; }"));
    return box;
}

// One line of caption and value. The name also goes into the row's object name, which tells the
// rows of a card apart.
QWidget *infoRow(const QString &name, const QString &value, QWidget *parent) {
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("infoRow:") + name);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 4);
    line->setSpacing(0);
    QLabel *caption = label(name + QStringLiteral("："), 14, kGrey, false, row);
    caption->setObjectName(QStringLiteral("infoLabel"));
    // The same width in every row lines the values up in one column. label() switches wrapping on,
    // so it is switched off again to keep the caption on one line.
    caption->setFixedWidth(kInfoLabelWidth);
    caption->setWordWrap(false);
    QLabel *shown = label(value, 14, kInk, false, row);
    shown->setObjectName(QStringLiteral("infoValue"));
    // Both fill the row and centre their line: the digits of a date and the CJK caption sit on one line.
    caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    shown->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    line->addWidget(caption);
    // The value takes the rest of the width and may wrap, which a long deletion reason needs.
    line->addWidget(shown, 1);
    return row;
}
} // namespace

// Colour and default wording for a status. With no default branch, compilers that check switches
// can point out an enumerator added later.
StatusLook lookOf(AccountDeletionStatus status) {
    switch (status) {
    case AccountDeletionStatus::pending:
        return {kOrange, QStringLiteral("删除请求已提交"),
                QStringLiteral("您的账户将在指定日期后删除，在此之前您可以取消请求。")};
    case AccountDeletionStatus::processing:
        return {kBlue, QStringLiteral("正在处理删除"), QStringLiteral("系统正在处理您的删除请求，请稍候。")};
    case AccountDeletionStatus::completed:
        return {kRed, QStringLiteral("账户已删除"), QStringLiteral("您的账户及所有相关数据已被永久删除。")};
    case AccountDeletionStatus::cancelled:
        return {kGreen, QStringLiteral("删除请求已取消"), QStringLiteral("删除请求已成功取消，您的账户保持正常状态。")};
    case AccountDeletionStatus::failed:
        // Leaves the switch for the shared return, so a value outside the listed ones gets the
        // look of a failure as well.
        break;
    }
    return {kGrey, QStringLiteral("删除失败"), QStringLiteral("删除过程中发生错误，请联系客服。")};
}

// A missing and an invalid date read the same. The time of day is dropped, so two moments on one
// date give equal text, also in the key the page compares.
QString formatDate(const std::optional<QDateTime> &dateTime) {
    if (!dateTime || !dateTime->isValid())
        return QStringLiteral("未知");
    // The date in the offset the service wrote, not in the device's zone.
    return dateTime->date().toString(QStringLiteral("yyyy-MM-dd"));
}

// The result is the part of the grace period that has passed: 0 with all days left, 1 with none. A
// third of the days left gives about 0.67. A missing count is taken as the full period and gives
// 0; counts below zero or above the period are clamped to 1 and 0.
double remainingShare(const std::optional<qint64> &remainingDays) {
    const double days = double(remainingDays.value_or(kGraceDays));
    return std::clamp((kGraceDays - days) / kGraceDays, 0.0, 1.0);
}

// Wraps by default, so a caller that needs a single line must turn that off. The colour goes
// through the palette, where WindowText is the role QLabel draws its text with.
QLabel *label(const QString &text, int pixelSize, const QColor &colour, bool bold, QWidget *parent) {
    auto *shown = makePlainLabel(text, parent);
    shown->setWordWrap(true);
    QFont font = lightTheme().font(TextRole::bodyMedium);
    font.setPixelSize(pixelSize);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    shown->setFont(font);
    QPalette palette = shown->palette();
    palette.setColor(QPalette::WindowText, colour);
    shown->setPalette(palette);
    return shown;
}

QLabel *symbol(LineIcons::Shape shape, int size, const QColor &colour, QWidget *parent) {
    auto *shown = makePlainLabel(parent);
    shown->setPixmap(LineIcons::pixmap(shape, size, colour));
    shown->setFixedSize(size, size);
    // The picture is decoration beside or above a text that says the same, so it gets no name of
    // its own.
    shown->setAccessibleName(QString());
    return shown;
}

// The fill uses 8 percent of the colour and the outline 35. The object name is what the style
// sheet selects by, so callers mark a box with the "role" property instead of renaming it.
QWidget *tintedBox(const QColor &colour, QWidget *parent) {
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("tintedBox"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#tintedBox { background: %1; border: 1px solid %2; border-radius: 12px; }")
                           .arg(tint(colour, 0.08).name(), tint(colour, 0.35).name()));
    return box;
}

// The object name is more than a label here: the page looks up the cancel button by it.
QAbstractButton *filledButton(const QString &text, const QColor &colour, const QString &objectName, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(48);
    QFont font = lightTheme().font(TextRole::labelLarge);
    font.setPixelSize(16);
    font.setWeight(QFont::Bold);
    button->setFont(font);
    // A pressed button is usually hovered too, and of two equally specific rules the later wins,
    // so pressed must stay after hover. darker(108) divides the brightness by 1.08: 216 becomes
    // 200, and 180 with darker(120).
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 10px; padding: 10px 16px;"
                                         " background: %1; color: white; }"
                                         "QPushButton:hover { background: %2; }"
                                         "QPushButton:pressed { background: %3; }"
                                         "QPushButton:disabled { background: #E0E0E0; color: #9E9E9E; }")
                              .arg(colour.name(), colour.darker(108).name(), colour.darker(120).name()));
    return button;
}

QLineEdit *passwordLine(const QString &objectName, const QString &hint, const QString &accessibleName,
                        QWidget *parent) {
    auto *field = new QLineEdit(parent);
    field->setObjectName(objectName);
    field->setPlaceholderText(hint);
    field->setAccessibleName(accessibleName);
    field->setEchoMode(QLineEdit::Password);
    // Tells input methods to keep the text hidden, not to store it and not to offer predictions
    // for it.
    field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    field->setMinimumHeight(46);
    // The lock takes the leading side, which leaves the trailing side to callers such as the
    // deletion form with its tick.
    field->addAction(QIcon(LineIcons::pixmap(LineIcons::Shape::lock, 20, kGrey)), QLineEdit::LeadingPosition);
    field->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid #D0D0D0; border-radius: 10px;"
                                        " padding: 0 8px; background: white; font-size: 15px; color: #333333; }"
                                        "QLineEdit:focus { border: 1px solid %1; }")
                             .arg(lightTheme().color(ColorRole::primary).name()));
    return field;
}

QPlainTextEdit *reasonField(const QString &objectName, const QString &hint, const QString &accessibleName, int lines,
                            QWidget *parent) {
    auto *field = new QPlainTextEdit(parent);
    field->setObjectName(objectName);
    field->setPlaceholderText(hint);
    field->setAccessibleName(accessibleName);
    // Tab moves on to the next field instead of typing a tab character, so the form can be walked
    // through by keyboard.
    field->setTabChangesFocus(true);
    field->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid #D0D0D0; border-radius: 10px;"
                                        " padding: 6px; background: white; font-size: 15px; color: #333333; }"
                                        "QPlainTextEdit:focus { border: 1px solid %1; }")
                             .arg(lightTheme().color(ColorRole::primary).name()));
    QFont font = field->font();
    // The font is set here as well because the height below is measured from it. The size must
    // match the one in the style sheet, or the field would fit a different number of lines than
    // asked for.
    font.setPixelSize(15);
    field->setFont(font);
    const int lineHeight = QFontMetrics(font).lineSpacing();
    // Room for the given number of lines, the padding of 6 above and below, and 16 more. Three
    // lines with a spacing of 20 give 60 + 12 + 16 = 88. Longer text scrolls inside the field.
    field->setFixedHeight(lines * lineHeight + 2 * 6 + 2 * 8);
    return field;
}

// Builds a static picture of one record; nothing in it updates later, so a changed record needs a
// new view. Without a parent the caller owns the result. The cancel button is left unconnected for
// the caller.
QWidget *statusView(const AccountDeletionRequestBean &request, QWidget *parent) {
    // A record without a status is treated as pending, the same default the page uses in its key.
    const AccountDeletionStatus status = request.status.value_or(AccountDeletionStatus::pending);
    const StatusLook look = lookOf(status);
    auto *view = new QWidget(parent);
    view->setObjectName(QStringLiteral("deletionStatusView"));
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);

    // 1. The status card.
    QWidget *statusCard = card(view);
    auto *statusColumn = new QVBoxLayout(statusCard);
    statusColumn->setContentsMargins(20, 20, 20, 20);
    statusColumn->setSpacing(8);
    // Indexed by the numeric value of the status, so the order must follow the enumerators:
    // pending, processing, completed, cancelled, failed. A new enumerator needs its icon at the
    // matching place.
    static const LineIcons::Shape shapes[] = {LineIcons::Shape::clock, LineIcons::Shape::refresh,
                                              LineIcons::Shape::checkCircle, LineIcons::Shape::cancelCircle,
                                              LineIcons::Shape::errorCircle};
    statusColumn->addWidget(symbol(shapes[int(status)], 56, look.colour, statusCard), 0, Qt::AlignHCenter);
    QLabel *title = label(look.title, 18, kInk, true, statusCard);
    title->setObjectName(QStringLiteral("statusTitle"));
    title->setAlignment(Qt::AlignHCenter);
    statusColumn->addWidget(title);
    // The service's description wins even when it is empty; the built-in text steps in only when
    // there is none.
    QLabel *description = label(request.statusDescription.value_or(look.description), 13, kGrey, false, statusCard);
    description->setObjectName(QStringLiteral("statusDescription"));
    description->setAlignment(Qt::AlignHCenter);
    statusColumn->addWidget(description);
    // Only a pending request has a waiting period to show; in the other states the bar and the day
    // count are left out.
    if (status == AccountDeletionStatus::pending) {
        statusColumn->addSpacing(8);
        auto *bar = new QProgressBar(statusCard);
        bar->setObjectName(QStringLiteral("remainingBar"));
        bar->setRange(0, 1000);
        // A thousand steps keep the bar smooth: with a third of the days left, 0.6667 becomes 667.
        // The bar fills as the deletion comes closer.
        bar->setValue(int(std::lround(remainingShare(request.remainingDays) * 1000)));
        bar->setTextVisible(false);
        bar->setFixedHeight(8);
        bar->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 4px; }"
                                          "QProgressBar::chunk { background: %2; border-radius: 4px; }")
                               .arg(kTrackGrey.name(), kRed.name()));
        statusColumn->addWidget(bar);
        // The number is shown as it came, without the limits that apply to the bar; a missing one
        // reads as the full period.
        QLabel *remaining =
            label(QStringLiteral("剩余 ") + QString::number(request.remainingDays.value_or(kGraceDays)) +
                      QStringLiteral(" 天"),
                  13, kGrey, false, statusCard);
        remaining->setObjectName(QStringLiteral("remainingDays"));
        remaining->setAlignment(Qt::AlignHCenter);
        statusColumn->addWidget(remaining);
    }
    column->addWidget(statusCard);

    // 2. The information card.
    QWidget *infoCard = card(view);
    auto *infoColumn = new QVBoxLayout(infoCard);
    infoColumn->setContentsMargins(16, 12, 16, 12);
    infoColumn->setSpacing(0);
    infoColumn->addWidget(infoRow(QStringLiteral("请求时间"), formatDate(request.requestedAt), infoCard));
    infoColumn->addWidget(infoRow(QStringLiteral("预定删除时间"), formatDate(request.scheduledDeletionAt), infoCard));
    // A missing and an empty reason both leave the row out instead of showing a caption with
    // nothing behind it.
    if (request.deletionReason && !request.deletionReason->isEmpty())
        infoColumn->addWidget(infoRow(QStringLiteral("删除原因"), *request.deletionReason, infoCard));
    column->addWidget(infoCard);

    // 3. The cancel card, while the request may still be taken back.
    if (status == AccountDeletionStatus::pending && request.canCancel.value_or(false)) {
        QWidget *cancelCard = tintedBox(kGreen, view);
        cancelCard->setProperty("role", QStringLiteral("cancelCard"));
        auto *cancelColumn = new QVBoxLayout(cancelCard);
        cancelColumn->setContentsMargins(16, 16, 16, 16);
        cancelColumn->setSpacing(8);
        auto *heading = new QHBoxLayout;
        heading->setSpacing(8);
        heading->addWidget(symbol(LineIcons::Shape::info, 22, kGreen, cancelCard));
        QLabel *line = label(QStringLiteral("您可以随时取消删除请求"), 15, kGreen.darker(130), true, cancelCard);
        heading->addWidget(line, 1);
        cancelColumn->addLayout(heading);
        QLabel *hint =
            label(QStringLiteral("如果您改变主意，点击下方按钮即可恢复账户。"), 13, kGrey, false, cancelCard);
        hint->setAlignment(Qt::AlignHCenter);
        cancelColumn->addWidget(hint);
        // AccountDeletionPage::render() finds the button by this name to connect it; with another
        // name it would still show but do nothing.
        QAbstractButton *cancel = filledButton(QStringLiteral("取消删除请求，保留我的账户"), kGreen,
                                               QStringLiteral("cancelDeletionButton"), cancelCard);
        cancel->setIcon(QIcon(LineIcons::pixmap(LineIcons::Shape::history, 20, Qt::white)));
        cancelColumn->addWidget(cancel);
        column->addWidget(cancelCard);
    }
    // The scroll area stretches the view to at least its own height; the spare room goes here and
    // not between the cards.
    column->addStretch(1);
    return view;
}

} // namespace AccountDeletionParts

namespace {
// Measuring and painting both use these two, so the text starts at 18 + 10 = 28 in either case.
constexpr int kBoxSide = 18;
constexpr int kBoxGap = 10;
} // namespace

TermsCheckBox::TermsCheckBox(const QString &text, QWidget *parent) : QCheckBox(text, parent) {
    QFont shown = font();
    shown.setPixelSize(14);
    setFont(shown);
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // A widget without a layout is asked for its heightForWidth() only when its policy says so.
    // Without this flag, wrapped text would be cut off at the height of one line.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The area of the wrapped text beside the box. A width of 328 leaves 300 for the text; below 48
// the text still gets 20, so there is always something to wrap into. The 10000 is just a height no
// text reaches.
QRect TermsCheckBox::textRect(int width) const {
    const int left = kBoxSide + kBoxGap;
    return fontMetrics().boundingRect(QRect(left, 0, std::max(20, width - left), 10000), Qt::TextWordWrap, text());
}

// Four pixels above and four below the text, matching the offset in paintEvent(). Text 40 high
// gives 48, and a shorter one never goes below 26, which the box needs.
int TermsCheckBox::heightForWidth(int width) const {
    return std::max(kBoxSide + 8, textRect(width).height() + 8);
}

QSize TermsCheckBox::sizeHint() const {
    // The width at which the text fits on one line; the 2 extra pixels keep rounding from forcing
    // a break.
    const int width = kBoxSide + kBoxGap + fontMetrics().horizontalAdvance(text()) + 2;
    return {width, heightForWidth(width)};
}

// Lets the layout squeeze the box to a width of 88, far below one line of text, which then wraps.
QSize TermsCheckBox::minimumSizeHint() const {
    return {kBoxSide + kBoxGap + 60, kBoxSide + 8};
}

// Draws box, tick, focus ring and text itself, because the text has to wrap; the checked state and
// its signals still come from QCheckBox.
void TermsCheckBox::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect text = textRect(width());
    // The middle of the first line and not of the whole widget, so the box stays beside the first
    // line when the text wraps. With a font height of 20 it is 14, and the box reaches from 5 to
    // 23.
    const int lineCentre = 4 + fontMetrics().height() / 2;
    const QRectF box(1, lineCentre - kBoxSide / 2.0, kBoxSide, kBoxSide);
    if (isChecked()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(AccountDeletionParts::kRed);
        painter.drawRoundedRect(box, 3, 3);
        // Two pixels off each side of 18 leave 14, the size the tick is drawn at, so it is not
        // scaled.
        painter.drawPixmap(box.toRect().adjusted(2, 2, -2, -2),
                           LineIcons::pixmap(LineIcons::Shape::check, 14, Qt::white));
    } else {
        painter.setPen(QPen(QColor(0x9E, 0x9E, 0x9E), 2));
        painter.setBrush(Qt::white);
        // The pen is 2 wide and lies half outside its path; moving the path in by 1 makes the
        // outline as large as the filled box.
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 3, 3);
    }
    if (hasFocus()) {
        painter.setPen(QPen(lightTheme().color(ColorRole::primary), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(-3, -3, 3, 3), 4, 4);
    }
    painter.setPen(AccountDeletionParts::kInk);
    // Uses the same left edge and width as textRect(), so the lines break where they were
    // measured. The member needs this-> because the local rectangle has the same name.
    painter.drawText(QRect(text.left(), 4, width() - text.left(), text.height()), Qt::TextWordWrap, this->text());
}

// Answers with the bool true when the confirm button is pressed, the one result _confirmDeletion()
// acts on.
FinalConfirmDialog::FinalConfirmDialog(QWidget *parent) : AlertDialogCard(QStringLiteral("最后确认"), parent) {
    setObjectName(QStringLiteral("finalConfirmDialog"));
    content()->addWidget(AccountDeletionParts::label(QStringLiteral("您即将提交账户删除请求。"), 15,
                                                     AccountDeletionParts::kInk, true, this));
    content()->addSpacing(12);
    // The 90 days are written into these lines and do not follow kGraceDays.
    for (const QString &line : {QStringLiteral("• 账户将在90天后永久删除"), QStringLiteral("• 所有数据将无法恢复"),
                                QStringLiteral("• 您可以在90天内取消请求")}) {
        content()->addWidget(AccountDeletionParts::label(line, 14, AccountDeletionParts::kGrey, false, this));
        content()->addSpacing(4);
    }
    content()->addSpacing(12);
    content()->addWidget(
        AccountDeletionParts::label(QStringLiteral("确定要继续吗？"), 15, AccountDeletionParts::kDarkRed, true, this));

    _cancel = addAction(QStringLiteral("取消"), QStringLiteral("finalCancelButton"));
    _confirm = addAction(QStringLiteral("确认删除"), QStringLiteral("finalConfirmButton"));
    _confirm->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 20px; padding: 10px 18px;"
                                           " background: %1; color: white; font-weight: bold; }"
                                           "QPushButton:hover { background: %2; }")
                                .arg(AccountDeletionParts::kRed.name(), AccountDeletionParts::kRed.darker(110).name()));
    connect(_cancel, &QAbstractButton::clicked, this, [this] { closeSelf(); });
    connect(_confirm, &QAbstractButton::clicked, this, [this] {
        const Router *router = Router::of(this);
        // pop() names no target, so the dialog first makes sure it is the top entry. A second
        // click during closing, or one while something lies above it, then closes nothing else.
        if (router && router->navigator() && router->navigator()->topWidget() == this)
            NavigatorProxy::instance().pop(true);
    });
}

// Collects an optional reason and a required password and returns both in one map, which
// _showCancelDialog() unpacks.
CancelDeletionDialog::CancelDeletionDialog(QWidget *parent) : AlertDialogCard(QStringLiteral("取消删除请求"), parent) {
    setObjectName(QStringLiteral("cancelDeletionDialog"));
    content()->addWidget(AccountDeletionParts::label(QStringLiteral("您确定要取消账户删除请求吗？"), 15,
                                                     AccountDeletionParts::kInk, false, this));
    content()->addSpacing(16);
    content()->addWidget(
        AccountDeletionParts::label(QStringLiteral("取消原因（选填）"), 14, AccountDeletionParts::kInk, true, this));
    content()->addSpacing(6);
    // The field gets no placeholder, as the label above already says what goes in; the accessible
    // name carries the same text for screen readers.
    _reason = AccountDeletionParts::reasonField(QStringLiteral("cancelReasonField"), QString(),
                                                QStringLiteral("取消原因（选填）"), 2, this);
    content()->addWidget(_reason);
    content()->addSpacing(12);
    content()->addWidget(
        AccountDeletionParts::label(QStringLiteral("密码确认"), 14, AccountDeletionParts::kInk, true, this));
    content()->addSpacing(6);
    _password = AccountDeletionParts::passwordLine(QStringLiteral("cancelPasswordField"), QString(),
                                                   QStringLiteral("密码确认"), this);
    content()->addWidget(_password);

    _back = addAction(QStringLiteral("返回"), QStringLiteral("cancelBackButton"));
    _confirm = addAction(QStringLiteral("确认取消"), QStringLiteral("cancelConfirmButton"));
    _confirm->setStyleSheet(
        QStringLiteral("QPushButton { border: none; border-radius: 20px; padding: 10px 18px;"
                       " background: %1; color: white; font-weight: bold; }"
                       "QPushButton:hover { background: %2; }")
            .arg(AccountDeletionParts::kGreen.name(), AccountDeletionParts::kGreen.darker(110).name()));
    connect(_back, &QAbstractButton::clicked, this, [this] { closeSelf(); });
    connect(_confirm, &QAbstractButton::clicked, this, [this] {
        // An empty password keeps the dialog open with a message, so the typed reason is not lost
        // and an empty password does not reach the caller. The reason may stay empty.
        if (_password->text().isEmpty()) {
            AppUtils::instance().showToast(QStringLiteral("请输入密码"));
            return;
        }
        // The keys are a contract with _showCancelDialog(), which reads the values by the same two
        // names.
        closeWith(QVariantMap{{QStringLiteral("password"), _password->text()},
                              {QStringLiteral("reason"), _reason->toPlainText()}});
    });
}

// Does nothing without a router or navigator, or when this dialog is not the top entry, since the
// pop would otherwise hand the typed values to a different page's waiting caller.
void CancelDeletionDialog::closeWith(const QVariant &result) {
    const Router *router = Router::of(this);
    if (router && router->navigator() && router->navigator()->topWidget() == this)
        NavigatorProxy::instance().pop(result);
}
