/*
 * Gates feedback on a stored token and builds the dialogs a guest gets instead.
 * checkLoginForFeedback() opens the choice dialog without waiting for it; the buttons there close
 * that dialog and then open the e-mail dialog on the same router or push the login route. Both
 * dialogs derive from one card that stacks title, content and actions and sizes itself to its
 * text. A click on the address box ends in copyServiceEmailAddress(), which reads the address from
 * the build settings again.
 */
#include "utils/login_check_utils.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "design/my_theme.h"
#include "generated/build_settings.h"
#include "interfaces/clipboard.h"
#include "navigate/navigate_utils.h"
#include "plugin_registry.h"
#include "route/app_router.h"
#include "route/page_stack.h"
#include "route/router.h"
#include "utils/app_utils.h"
#include "utils/guarded_context.h"
#include "utils/log_utils.h"
#include "widget/line_icons.h"
#include "widget/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <exception>

namespace {
constexpr int kLoginCheckMinWidth = 280;
constexpr int kLoginCheckMaxWidth = 560;
constexpr int kLoginCheckPadding = 24;
// The room a dialog leaves beside it in the window.
constexpr int kWindowInset = 40;

const QColor kLoginCheckGrey(0x75, 0x75, 0x75);
const QColor kLoginCheckBoxGrey(0xF5, 0xF5, 0xF5);
const QColor kBorderGrey(0xE0, 0xE0, 0xE0);

QLabel *textLabel(const QString &text, TextRole role, const QColor &color, QWidget *parent) {
    auto *label = makePlainLabel(text, parent);
    // Wrapping makes the label's height depend on its width, which AlertDialogCard::sizeHint()
    // relies on when it asks the layout for a height.
    label->setWordWrap(true);
    label->setFont(lightTheme().font(role));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QLabel *iconLabel(LineIcons::Shape shape, int size, QWidget *parent) {
    auto *label = makePlainLabel(parent);
    label->setPixmap(LineIcons::pixmap(shape, size, lightTheme().color(ColorRole::primary)));
    label->setFixedSize(size, size);
    // Decoration only: the text beside it says the same.
    label->setAccessibleName(QString());
    return label;
}

// The box that shows the address: announced as a button, copies the address when tapped.
class AddressBox : public QAbstractButton {
public:
    AddressBox(const QString &address, QWidget *parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("serviceEmailBox"));
        setAccessibleName(address);
        setText(address);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // The text needs more lines as the box narrows. A layout asks heightForWidth() of a widget
        // whose policy announces it, so the flag is needed besides the override.
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);

        // Break opportunities after "@" and ".", so a long address wraps in a narrow window instead of being
        // cut; the copy takes the address itself, not the label's text.
        QString shown = address;
        // U+200B has no width, so the address looks unchanged while the label may break the line
        // there.
        shown.replace(QLatin1Char('@'), QStringLiteral("@\u200B")).replace(QLatin1Char('.'), QStringLiteral(".\u200B"));
        auto *text = makePlainLabel(shown, this);
        _text = text;
        text->setObjectName(QStringLiteral("serviceEmailAddress"));
        text->setWordWrap(true);
        QFont font = lightTheme().font(TextRole::bodyMedium);
        font.setUnderline(true);
        text->setFont(font);
        QPalette palette = text->palette();
        palette.setColor(QPalette::WindowText, lightTheme().color(ColorRole::primary));
        text->setPalette(palette);
        // Inside a button a label would take the button's text colour.
        text->setForegroundRole(QPalette::WindowText);
        text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // Presses on the parts belong to the box.
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *copy = iconLabel(LineIcons::Shape::copy, 16, this);
        copy->setAttribute(Qt::WA_TransparentForMouseEvents);

        _copy = copy;
    }

    // Laid out by hand: a layout on the box would answer its height for a width in place of the box.
    QSize sizeHint() const override {
        // Width for the whole text on one line: the fixed parts take 2 * 12 + 8 + 16 = 48 px, and
        // 2 px are spare. A text of 200 px gives 250, of which textWidth() returns 202 to the
        // label.
        const int width = _text->fontMetrics().horizontalAdvance(_text->text()) + 2 * kInset + kGap + kIcon + 2;
        return {width, heightForWidth(width)};
    }
    // 88 by 40 px: the fixed 48 px and 40 px for text across, the icon and both insets down.
    QSize minimumSizeHint() const override { return {2 * kInset + kGap + kIcon + 40, kIcon + 2 * kInset}; }
    bool hasHeightForWidth() const override { return true; }
    // The taller of icon and wrapped text counts. Text of 60 px gives 84, while text lower than
    // the icon still gives 40.
    int heightForWidth(int width) const override {
        return qMax(kIcon, _text->heightForWidth(textWidth(width))) + 2 * kInset;
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(kBorderGrey, 1));
        QColor fill = kLoginCheckBoxGrey;
        // Pressed is tested before hovered, since the pointer is normally over the box during a
        // press and the darker shade has to win.
        if (isDown())
            fill = fill.darker(106);
        else if (underMouse())
            fill = fill.darker(103);
        painter.setBrush(fill);
        // A pen is centred on its path, so moving the path in by half its width keeps the 1 px
        // border inside the widget. The 2 px focus ring below moves in by 1 for the same reason.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        if (hasFocus()) {
            painter.setPen(QPen(lightTheme().color(ColorRole::primary), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
        }
    }
    void enterEvent(QEnterEvent *event) override {
        QAbstractButton::enterEvent(event);
        // paintEvent() picks the fill by underMouse(), so entering and leaving each have to ask
        // for a repaint.
        update();
    }
    void leaveEvent(QEvent *event) override {
        QAbstractButton::leaveEvent(event);
        update();
    }
    void resizeEvent(QResizeEvent *event) override {
        QAbstractButton::resizeEvent(event);
        // With no layout on the box, the children get their places here. At a width of 300 the
        // text takes 252 px from x = 12, and the icon stands at x = 272, just past the 8 px gap.
        _text->setGeometry(kInset, kInset, textWidth(width()), height() - 2 * kInset);
        _copy->setGeometry(width() - kInset - kIcon, (height() - kIcon) / 2, kIcon, kIcon);
    }

private:
    static constexpr int kInset = 12;
    static constexpr int kGap = 8;
    static constexpr int kIcon = 16;
    // At least 1, so a box narrower than its 48 px of fixed parts never asks the label about a
    // zero or negative width.
    static int textWidth(int width) { return qMax(1, width - 2 * kInset - kGap - kIcon); }

    QLabel *_text = nullptr;
    QLabel *_copy = nullptr;
};

// Prefers the router the context belongs to and falls back on the app's own. The result can be
// null, so the caller has to test it.
Router *routerFor(QWidget *context) {
    if (Router *router = Router::of(context))
        return router;
    return AppRouter::router();
}
} // namespace

// ---- LoginCheckUtils ----

LoginCheckUtils &LoginCheckUtils::instance() {
    static LoginCheckUtils utils;
    return utils;
}

bool LoginCheckUtils::isUserLoggedIn() const {
    return !UserData::instance().getStringValue(PrefKeys::token).isEmpty();
}

bool LoginCheckUtils::checkLoginForFeedback(QWidget *context) {
    if (isUserLoggedIn())
        return true;
    Router *router = routerFor(context);
    if (!router) {
        LogUtils::error(QStringLiteral("LoginCheckUtils: no view to show the feedback choice over"));
        return false;
    }
    // Started but not awaited: false goes back while the dialog is still open, and the guest's
    // choice is not reported to the caller. After signing in, the check has to be made again.
    startDetached(router->showDialog(new FeedbackChoiceDialog));
    return false;
}

QString LoginCheckUtils::serviceEmailAddress() {
    return QString::fromUtf8(BuildSettings::kServiceEmailAddress);
}

void LoginCheckUtils::copyServiceEmailAddress() {
    const QString address = serviceEmailAddress();
    try {
        // The try spans the plugin lookup as well as the copy, so an exception from either is
        // logged and does not reach the button's click handler.
        PluginRegistry::global().get<IClipboard>().setText(address);
    } catch (const std::exception &e) {
        LogUtils::error(QStringLiteral("LoginCheckUtils: copying the service address failed: ") +
                        QString::fromUtf8(e.what()));
        // Leaves before the toast, which would otherwise announce a copy that did not happen.
        return;
    }
    AppUtils::instance().showToast(QStringLiteral("邮箱地址已复制到剪贴板"));
}

// ---- AlertDialogCard ----

AlertDialogCard::AlertDialogCard(const QString &title, QWidget *parent) : QWidget(parent) {
    // paintEvent() fills only a rounded shape; a background painted by the system would show in
    // the corners around it.
    setAttribute(Qt::WA_NoSystemBackground);
    setAccessibleName(title);

    auto *heading = textLabel(title, TextRole::titleLarge, lightTheme().color(ColorRole::onSurface), this);
    heading->setObjectName(QStringLiteral("dialogTitle"));

    // This layout and the action row are created without a parent. addLayout() below hands them to
    // the column, which owns them from then on, while subclasses keep filling them through
    // content() and addAction().
    _content = new QVBoxLayout();
    _content->setContentsMargins(0, 0, 0, 0);
    _content->setSpacing(0);

    _actions = new QHBoxLayout();
    _actions->setContentsMargins(0, 0, 0, 0);
    _actions->setSpacing(8);
    // The stretch comes first and takes the free room, so buttons gather at the end of the row in
    // the order they are added.
    _actions->addStretch();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kLoginCheckPadding, kLoginCheckPadding, kLoginCheckPadding, kLoginCheckPadding);
    column->setSpacing(0);
    column->addWidget(heading);
    column->addSpacing(16);
    column->addLayout(_content);
    column->addSpacing(kLoginCheckPadding);
    column->addLayout(_actions);
}

// Only builds and places the button. The caller connects the click, and a handler that should end
// the dialog has to call closeSelf() itself.
QAbstractButton *AlertDialogCard::addAction(const QString &text, const QString &objectName) {
    auto *button = new QPushButton(text, this);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(lightTheme().font(TextRole::labelLarge));
    // The text colour alone comes from the theme, through %1; the hover, pressed and focus tints
    // are fixed values and do not follow it.
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 20px; padding: 10px 12px;"
                                         " background: transparent; color: %1; }"
                                         "QPushButton:hover { background: rgba(65, 105, 225, 20); }"
                                         "QPushButton:pressed { background: rgba(65, 105, 225, 40); }"
                                         "QPushButton:focus { background: rgba(65, 105, 225, 28); }")
                              .arg(lightTheme().color(ColorRole::primary).name()));
    _actions->addWidget(button);
    return button;
}

// Pops only while this card is the top widget. pop() removes whatever is on top, so a late or
// repeated click would otherwise close another page or dialog.
void AlertDialogCard::closeSelf() {
    Router *router = Router::of(this);
    if (router && router->navigator() && router->navigator()->topWidget() == this)
        router->pop();
}

QSize AlertDialogCard::sizeHint() const {
    // As wide as its widest line, within the dialog bounds and the window's room; as tall as that width needs.
    int natural = 0;
    // The search is recursive, so it also measures the address label inside an AddressBox, not
    // just the card's direct children.
    for (const QLabel *label : findChildren<QLabel *>()) {
        // Icon labels carry a pixmap and no text to measure.
        if (!label->pixmap().isNull())
            continue;
        int lineWidth = 0;
        // Split at line breaks first, because horizontalAdvance() would measure a text of several
        // lines as one long line.
        for (const QString &line : label->text().split(QLatin1Char('\n')))
            lineWidth = qMax(lineWidth, label->fontMetrics().horizontalAdvance(line));
        natural = qMax(natural, lineWidth);
    }
    // Adds both paddings and 2 px to the widest line, then clamps: 300 gives 350, 100 gives 150
    // and is raised to 280, 600 gives 650 and is cut to 560.
    int width = qBound(kLoginCheckMinWidth, natural + 2 * kLoginCheckPadding + 2, kLoginCheckMaxWidth);
    // The window's room outranks the minimum: in a parent 300 px wide the card gets 300 - 80 =
    // 220, below the usual 280. The inner qMax() keeps a tiny parent from giving a negative width.
    if (parentWidget())
        width = qMin(width, qMax(0, parentWidget()->width() - 2 * kWindowInset));
    // Works because the title wraps: a box layout without a height-for-width item answers -1 here.
    return {width, layout()->heightForWidth(width)};
}

// Replaces the minimum the layout would report, so that the card can be made as narrow as a small
// window demands.
QSize AlertDialogCard::minimumSizeHint() const {
    return {0, 0};
}

void AlertDialogCard::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(lightTheme().color(ColorRole::surface));
    painter.drawRoundedRect(QRectF(rect()), 20, 20);
}

// ---- the two dialogs ----

FeedbackChoiceDialog::FeedbackChoiceDialog(QWidget *parent) : AlertDialogCard(QStringLiteral("反馈方式选择"), parent) {
    setObjectName(QStringLiteral("feedbackChoiceDialog"));
    content()->addWidget(textLabel(QStringLiteral("您当前未登录，请选择反馈方式："), TextRole::bodyMedium,
                                   lightTheme().color(ColorRole::onSurface), this));
    content()->addSpacing(16);
    content()->addWidget(textLabel(QStringLiteral("• 登录后反馈：可以获得更好的反馈体验和跟踪"), TextRole::bodySmall,
                                   kLoginCheckGrey, this));
    content()->addSpacing(8);
    content()->addWidget(
        textLabel(QStringLiteral("• 邮件反馈：直接发送邮件到客服邮箱"), TextRole::bodySmall, kLoginCheckGrey, this));

    QAbstractButton *email = addAction(QStringLiteral("邮件反馈"), QStringLiteral("emailFeedbackButton"));
    connect(email, &QAbstractButton::clicked, this, [this] {
        // Looked up before closeSelf(), because a popped dialog may no longer be found under any
        // router. After the pop the handler uses this local alone and nothing of the dialog; the
        // QPointer turns null if the router is destroyed in between.
        QPointer<Router> router = Router::of(this);
        closeSelf();
        if (router)
            startDetached(router->showDialog(new EmailFeedbackDialog));
    });
    QAbstractButton *login = addAction(QStringLiteral("去登录"), QStringLiteral("goLoginButton"));
    connect(login, &QAbstractButton::clicked, this, [this] {
        // Closed before the push: were the login page put on the same navigator first, this dialog
        // would no longer be on top and closeSelf() would do nothing.
        closeSelf();
        startDetached(NavigatorProxy::instance().pushNamed(QStringLiteral("/login/main")));
    });
}

EmailFeedbackDialog::EmailFeedbackDialog(QWidget *parent) : AlertDialogCard(QStringLiteral("邮件反馈"), parent) {
    setObjectName(QStringLiteral("emailFeedbackDialog"));
    const QColor text = lightTheme().color(ColorRole::onSurface);
    content()->addWidget(textLabel(QStringLiteral("您可以通过以下方式联系我们："), TextRole::bodyMedium, text, this));
    content()->addSpacing(16);

    auto *row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(iconLabel(LineIcons::Shape::email, 16, this));
    QLabel *caption = textLabel(QStringLiteral("客服邮箱："), TextRole::bodyMedium, text, this);
    // Turns off the wrapping textLabel() switched on, so the short caption stays on one line
    // beside its icon.
    caption->setWordWrap(false);
    row->addWidget(caption);
    row->addStretch();
    content()->addLayout(row);
    content()->addSpacing(8);

    _addressBox = new AddressBox(LoginCheckUtils::serviceEmailAddress(), this);
    // The handler needs nothing from the dialog and does not close it, so the address stays
    // readable and can be copied again.
    connect(_addressBox, &QAbstractButton::clicked, this, [] { LoginCheckUtils::copyServiceEmailAddress(); });
    content()->addWidget(_addressBox);
    content()->addSpacing(16);
    content()->addWidget(textLabel(QStringLiteral("请将您的问题详细描述发送到上述邮箱，我们会尽快回复您。"),
                                   TextRole::bodySmall, kLoginCheckGrey, this));

    QAbstractButton *done = addAction(QStringLiteral("知道了"), QStringLiteral("gotItButton"));
    connect(done, &QAbstractButton::clicked, this, [this] { closeSelf(); });
}
