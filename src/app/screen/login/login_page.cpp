/*
 * Builds the sign-in form over a cover picture and copies what is typed into a view model owned by
 * the page. The flow is one way: edits set userName and password, the button starts loginApp()
 * with the page as context, and no signal of the view model is connected here. The two links push
 * the recovery and registration pages by route name. Apart from the form, the page keeps _mounted,
 * which is set at the first show and reset when a hide finds the page off its stack.
 */
#include "screen/login/login_page.h"

#include "design/my_theme.h"
#include "generated/l10n.h"
#include "navigate/navigate_utils.h"
#include "route/page_stack.h"
#include "utils/guarded_context.h"
#include "utils/intl_utils.h"
#include "vm/login/login_view_model.h"
#include "widget/account_form.h"
#include "widget/asset_image.h"
#include "widget/line_icons.h"
#include "widget/text_label.h"

#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const QString kBackground = QStringLiteral(":/images/login/bg_register.webp");
const QString kUserIcon = QStringLiteral(":/images/login/ic_user_account.webp");
const QString kPasswordIcon = QStringLiteral(":/images/login/ic_register_pwd.webp");
constexpr int kTopBarHeight = 56;
// The side margins: the fields and the button run nearly the window's width.
constexpr int kLoginSideMargin = 30;
const QColor kLoginGrey(0x99, 0x99, 0x99);

// Makes a push button look like a text link while it keeps the keyboard focus and activation of a
// button. Because the style removes the focus outline, the faint background in the focus rule is
// what shows keyboard users where they are; keep one of the two.
QPushButton *linkButton(const QString &text, const QString &name, const QColor &color, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAccessibleName(text);
    button->setFlat(true);
    // In a dialog an auto-default button can be triggered by Enter from another widget; this rules
    // that out.
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(lightTheme().font(TextRole::bodyMedium));
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; "
                                         "padding: 6px 4px; }"
                                         "QPushButton:hover { text-decoration: underline; }"
                                         "QPushButton:focus { outline: none; background: rgba(65, 105, 225, 24); }")
                              .arg(color.name()));
    return button;
}

} // namespace

LoginPage::LoginPage(QWidget *parent) : QWidget(parent), _viewModel(new LoginViewModel(this)) {
    setObjectName(QStringLiteral("LoginPage"));
    setFocusPolicy(Qt::StrongFocus);
    // Promises Qt that the page paints each of its pixels itself, which holds as long as
    // paintEvent() fills rect().
    setAttribute(Qt::WA_OpaquePaintEvent);

    // A transparent bar whose only control closes the page.
    QWidget *bar = AccountForm::closeBar(this, kTopBarHeight, _close);
    connect(_close, &QToolButton::clicked, this, [] { NavigatorProxy::instance().back(); });

    // The content scrolls over the picture.
    QWidget *content = buildContent();
    QScrollArea *scroll = AccountForm::transparentScroll(QStringLiteral("loginScroll"), content, this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(scroll, 1);
}

LoginPage::~LoginPage() = default;

QWidget *LoginPage::buildContent() {
    const ThemeData &theme = lightTheme();
    const std::shared_ptr<const S> texts = IntlUtils::localizations();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("loginContent"));

    auto *title = makePlainLabel(texts->loginStr(), content);
    title->setObjectName(QStringLiteral("loginTitle"));
    QFont titleFont = theme.font(TextRole::titleLarge);
    titleFont.setPixelSize(28);
    titleFont.setWeight(QFont::Bold);
    title->setFont(titleFont);
    auto *greeting = makePlainLabel(texts->welcomeTipsStr(), content);
    greeting->setObjectName(QStringLiteral("welcomeTips"));
    greeting->setWordWrap(true);
    QFont greetingFont = theme.font(TextRole::bodyLarge);
    greetingFont.setPixelSize(15);
    greeting->setFont(greetingFont);
    greeting->setStyleSheet(QStringLiteral("color: #666666;"));

    // Shared by both fields. The masking character is given by its Unicode number, 8226 being
    // U+2022, the bullet; it matters only for the field in password echo mode.
    const QString fieldStyle = QStringLiteral("QLineEdit { border: none; background: transparent; color: black; "
                                              "padding: 2px 0; lineedit-password-character: 8226; }");
    _userName = new QLineEdit(content);
    _userName->setObjectName(QStringLiteral("userNameField"));
    _userName->setPlaceholderText(texts->hintInputUserAccountStr());
    _userName->setAccessibleName(QStringLiteral("用户名"));
    _userName->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    _userName->setStyleSheet(fieldStyle);
    // Text fields write the view model without notifying; Enter goes on to the password.
    connect(_userName, &QLineEdit::textChanged, this, [this](const QString &text) { _viewModel->userName = text; });
    // The handler reaches the password field through this, since _password is assigned only
    // further down. It is read when Enter is pressed, by which time buildContent() has finished.
    connect(_userName, &QLineEdit::returnPressed, this, [this] { _password->setFocus(Qt::TabFocusReason); });

    _password = new QLineEdit(content);
    _password->setObjectName(QStringLiteral("passwordField"));
    _password->setPlaceholderText(texts->hintInputPasswordStr());
    _password->setAccessibleName(QStringLiteral("密码"));
    _password->setEchoMode(QLineEdit::Password);
    // Longer input, typed or pasted, is cut by the field itself, so the view model gets the
    // shortened text through textChanged.
    _password->setMaxLength(kPasswordMaxLength);
    // Asks input methods not to show, store or predict the password; the echo mode above only
    // governs how the field draws it.
    _password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    _password->setStyleSheet(fieldStyle);
    connect(_password, &QLineEdit::textChanged, this, [this](const QString &text) { _viewModel->password = text; });
    // Enter in the password field does nothing: signing in takes the button.

    _forgotPassword = linkButton(texts->findPasswordStr(), QStringLiteral("forgotPasswordButton"), kLoginGrey, content);
    connect(_forgotPassword, &QPushButton::clicked, this,
            [] { startDetached(NavigatorProxy::instance().pushNamed(QStringLiteral("/login/finderFirst"))); });

    _login = new QPushButton(texts->loginStr(), content);
    _login->setObjectName(QStringLiteral("loginButton"));
    _login->setAccessibleName(texts->loginStr());
    _login->setAutoDefault(false);
    _login->setCursor(Qt::PointingHandCursor);
    // The height goes with the 24 pixel corner radius in the style below: half of 48 gives fully
    // round ends. Change both together.
    _login->setFixedHeight(48);
    QFont loginFont = theme.font(TextRole::labelLarge);
    loginFont.setPixelSize(17);
    loginFont.setWeight(QFont::Bold);
    _login->setFont(loginFont);
    const QColor primary = theme.color(ColorRole::primary);
    // The three colours replace %1 to %3 in one call. A factor of 112 makes the hover colour 12%
    // brighter and divides the brightness for the pressed one: a value of 200 becomes 224 on hover
    // and about 179 when pressed.
    _login->setStyleSheet(
        QStringLiteral("QPushButton { border: none; border-radius: 24px; background: %1; color: white; }"
                       "QPushButton:hover { background: %2; }"
                       "QPushButton:pressed { background: %3; }")
            .arg(primary.name(), primary.lighter(112).name(), primary.darker(112).name()));
    // No credentials are passed, because the textChanged handlers have already stored them in the
    // view model.
    connect(_login, &QPushButton::clicked, this, [this] { startDetached(_viewModel->loginApp(this)); });

    auto *noAccount = makePlainLabel(texts->noAccountStr(), content);
    noAccount->setFont(theme.font(TextRole::bodyMedium));
    noAccount->setStyleSheet(QStringLiteral("color: %1;").arg(kLoginGrey.name()));
    _register = linkButton(texts->registerNowStr(), QStringLiteral("registerButton"), primary, content);
    connect(_register, &QPushButton::clicked, this,
            [] { startDetached(NavigatorProxy::instance().pushNamed(QStringLiteral("/login/register"))); });

    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(kLoginSideMargin, 36, kLoginSideMargin, 40);
    // Gaps are set one by one with addSpacing(), which lets each rule touch the row above it.
    column->setSpacing(0);
    column->addWidget(title);
    column->addSpacing(10);
    column->addWidget(greeting);
    column->addSpacing(44);
    column->addWidget(fieldRow(kUserIcon, QStringLiteral("用户名"), _userName));
    column->addWidget(AccountForm::rule(content));
    column->addSpacing(12);
    column->addWidget(fieldRow(kPasswordIcon, QStringLiteral("密码"), _password));
    column->addWidget(AccountForm::rule(content));
    column->addSpacing(8);
    // With an alignment the link keeps its own width; otherwise it would fill the column and be
    // clickable across the whole line.
    column->addWidget(_forgotPassword, 0, Qt::AlignRight);
    column->addSpacing(28);
    column->addWidget(_login);
    column->addSpacing(20);
    // Equal stretches on both sides centre the question and its link as one group.
    auto *signUp = new QHBoxLayout;
    signUp->setSpacing(0);
    signUp->addStretch();
    signUp->addWidget(noAccount);
    signUp->addWidget(_register);
    signUp->addStretch();
    column->addLayout(signUp);
    // Absorbs leftover height so that the form keeps its spacing in a tall window.
    column->addStretch(1);
    return content;
}

// An icon, then the field under its small label.
QWidget *LoginPage::fieldRow(const QString &icon, const QString &label, QLineEdit *field) {
    // The row takes the field's present parent, so this has to come before setParent() below;
    // afterwards parentWidget() would be the row itself.
    auto *row = new QWidget(field->parentWidget());
    auto *picture = new AssetImage(icon, QSize(22, 22), row);
    auto *caption = makePlainLabel(label, row);
    QFont captionFont = lightTheme().font(TextRole::bodySmall);
    caption->setFont(captionFont);
    caption->setStyleSheet(QStringLiteral("color: %1;").arg(kLoginGrey.name()));
    // The field itself carries the name for assistive technology.
    caption->setAccessibleName(QString());
    QFont fieldFont = lightTheme().font(TextRole::bodyLarge);
    field->setFont(fieldFont);
    // Moves the field into the row, which from then on owns it. The pointer kept by the page stays
    // valid, as the object is the same.
    field->setParent(row);
    field->setMinimumHeight(30);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->addWidget(caption);
    texts->addWidget(field);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 8, 0, 8);
    line->setSpacing(12);
    // Caption and field are stacked, so aligning to the bottom puts the icon beside the field
    // rather than midway between the two.
    line->addWidget(picture, 0, Qt::AlignBottom);
    line->addLayout(texts, 1);
    return row;
}

void LoginPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // A show event also comes when the page is uncovered again. The flag keeps such a return from
    // moving the focus away from where the user left it, and from building _mounted a second time.
    if (!_shownOnce) {
        _shownOnce = true;
        _mounted.emplace(PageType::loginPage);
        _userName->setFocus(Qt::OtherFocusReason);
    }
}

void LoginPage::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    // Hidden under a newer page it stays entered; taken off its stack it is closed, even before it is deleted.
    const auto *stack = qobject_cast<const PageStack *>(parentWidget());
    if (!stack || !stack->holds(this))
        _mounted.reset();
}

void LoginPage::keyPressEvent(QKeyEvent *event) {
    // Esc closes the page as the close button does.
    if (event->key() == Qt::Key_Escape) {
        // Marks the key as handled, so that it does not travel to the parent and trigger a second
        // reaction there.
        event->accept();
        NavigatorProxy::instance().back();
        return;
    }
    QWidget::keyPressEvent(event);
}

void LoginPage::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    // Paints for the full rectangle and not just the exposed part, so the picture is fitted to the
    // current page size on each repaint.
    AccountForm::paintCover(painter, kBackground, rect());
}
