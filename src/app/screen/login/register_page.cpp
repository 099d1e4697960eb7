/*
 * Builds the registration form, in a scroll area under a fixed close bar, and ties it to a view
 * model. Typed text goes straight into the view model's fields, while the password visibility, the
 * agreement mark and the send-code label come back from it through changed and render(). Buttons
 * start the view model's asynchronous work and pass it the page. The content has to be built
 * before the first render(), which uses the controls created there. The addresses behind the two
 * agreement links are loaded on the first show and read when a link is clicked.
 */
#include "screen/login/register_page.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "design/my_theme.h"
#include "generated/l10n.h"
#include "navigate/navigate_utils.h"
#include "utils/app_utils.h"
#include "utils/guarded_context.h"
#include "utils/intl_utils.h"
#include "vm/login/register_view_model.h"
#include "widget/accessible_leaf_button.h"
#include "widget/account_form.h"
#include "widget/asset_image.h"
#include "widget/enter_clicks.h"
#include "widget/line_icons.h"
#include "widget/password_field.h"
#include "widget/send_code_button.h"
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
const QString kRegisterUserIcon = QStringLiteral(":/images/login/ic_user_account.webp");
const QString kRegisterEmailIcon = QStringLiteral(":/images/login/ic_register_email.webp");
const QString kRegisterCodeIcon = QStringLiteral(":/images/login/ic_register_verification.webp");
const QString kRegisterPasswordIcon = QStringLiteral(":/images/login/ic_register_pwd.webp");
const QString kRoundCheckOn = QStringLiteral(":/images/login/ic_round_check_s.webp");
const QString kRoundCheckOff = QStringLiteral(":/images/login/ic_round_check_n.webp");
constexpr int kRegisterSideMargin = 30;
constexpr int kRegisterTopBarHeight = 56;
const QColor kRegisterGrey(0x99, 0x99, 0x99);

// Each link is a button of its own rather than marked-up text in a label, so it can take keyboard
// focus, has an accessible name and is found by its object name. The caller connects the click.
QPushButton *agreementLinkButton(const QString &text, const QString &name, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAccessibleName(text);
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(lightTheme().font(TextRole::bodySmall));
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; "
                                         "padding: 4px 0; }"
                                         "QPushButton:hover { text-decoration: underline; }"
                                         "QPushButton:focus { outline: none; background: rgba(65, 105, 225, 24); }")
                              .arg(lightTheme().color(ColorRole::primary).name()));
    return button;
}

// The round check mark of the agreement line: a toggle whose state is the view model's, so a click only asks.
class AgreementCheckMark : public EnterClicks<QAbstractButton> {
public:
    explicit AgreementCheckMark(QWidget *parent) : EnterClicks<QAbstractButton>(parent) {
        // Before anything names the button, or its accessible node is made without the leaf's rules.
        makeAccessibleLeafButton(this);
        setObjectName(QStringLiteral("agreementCheck"));
        setAccessibleName(QStringLiteral("同意用户协议与隐私政策"));
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        // The widget is larger than its 18 x 18 mark, which leaves (28 - 18) / 2 = 5 pixels on
        // each side that also take the press and hold the focus ring.
        setFixedSize(28, 28);
    }

protected:
    // The view model flips the state; the page then shows it.
    void nextCheckState() override {}

    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSize mark(18, 18);
        const QRect place(QPoint((width() - mark.width()) / 2, (height() - mark.height()) / 2), mark);
        const qreal ratio = devicePixelRatioF();
        QImageReader reader(isChecked() ? kRoundCheckOn : kRoundCheckOff);
        // The picture is decoded at device resolution, 27 x 27 at a ratio of 1.5, and drawn into
        // the 18 x 18 logical square, so it is not enlarged from a smaller bitmap on a dense
        // screen.
        reader.setScaledSize(mark * ratio);
        QImage picture = reader.read();
        picture.setDevicePixelRatio(ratio);
        painter.drawImage(place, picture);
        if (hasFocus()) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(lightTheme().color(ColorRole::primary), 1.5));
            // The inset keeps the whole 1.5 wide ring inside the widget, around the mark and clear
            // of it.
            painter.drawEllipse(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
        }
    }
};

} // namespace

RegisterPage::RegisterPage(QWidget *parent) : QWidget(parent), _viewModel(new RegisterViewModel(this)) {
    setObjectName(QStringLiteral("RegisterPage"));
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette page = palette();
    // The automatic fill paints with the palette's Window colour, so the flag and this colour
    // together make the page white.
    page.setColor(QPalette::Window, Qt::white);
    setPalette(page);

    // No app bar: the close control stands alone at the top left.
    QWidget *bar = AccountForm::closeBar(this, kRegisterTopBarHeight, _close);
    // closeBar() fills in _close, which is null before it, so the connection has to come after
    // that call.
    connect(_close, &QToolButton::clicked, this, [] { NavigatorProxy::instance().back(); });

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("registerScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content is created without a parent; setWidget() hands it to the scroll area, which then
    // owns it and the controls inside.
    _content = buildContent();
    scroll->setWidget(_content);
    // A press on the page outside the fields closes the keyboard: presses that no control takes reach these.
    for (QObject *watched :
         {static_cast<QObject *>(_content), static_cast<QObject *>(scroll->viewport()), static_cast<QObject *>(bar)})
        watched->installEventFilter(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(scroll, 1);

    connect(_viewModel, &RegisterViewModel::changed, this, &RegisterPage::render);
    // The first render() brings the controls in line with the view model's starting values, since
    // changed has not been emitted to this page yet.
    render();
}

RegisterPage::~RegisterPage() = default;

// Creates the controls first, then connects them, and arranges them last. The members set here are
// used by render() and resizeEvent() without a null check, so none may be left out.
QWidget *RegisterPage::buildContent() {
    const ThemeData &theme = lightTheme();
    const std::shared_ptr<const S> texts = IntlUtils::localizations();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("registerContent"));

    auto *title = makePlainLabel(texts->registerNowStr(), content);
    title->setObjectName(QStringLiteral("registerTitle"));
    QFont titleFont = theme.font(TextRole::titleLarge);
    titleFont.setPixelSize(28);
    titleFont.setWeight(QFont::Bold);
    title->setFont(titleFont);
    auto *tips = makePlainLabel(texts->registerTipsStr(), content);
    tips->setObjectName(QStringLiteral("registerTips"));
    tips->setWordWrap(true);
    QFont tipsFont = theme.font(TextRole::bodyLarge);
    tipsFont.setPixelSize(15);
    tips->setFont(tipsFont);
    tips->setStyleSheet(QStringLiteral("color: #666666;"));

    _userName = AccountForm::lineEdit(QStringLiteral("userNameField"), texts->hintInputUserAccountStr(),
                                      QStringLiteral("用户名"), content);
    // The hints ask an on-screen keyboard not to capitalise or predict, either of which could
    // alter an account name while it is typed.
    _userName->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    _email = AccountForm::lineEdit(QStringLiteral("emailField"), texts->hintInputEmailAddress(), QStringLiteral("邮箱"),
                                   content);
    _email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    _code = AccountForm::codeField(texts->hintVerificationCodeStr(), QStringLiteral("验证码"), content);

    _sendCode = AccountForm::sendCodeButton(content);
    // The button keeps no countdown of its own; its text changes when the view model reports a
    // change and render() reads the label.
    connect(_sendCode, &QAbstractButton::clicked, this, [this] { startDetached(_viewModel->startTimer(this)); });

    _password =
        AccountForm::passwordField(QStringLiteral("password"), texts->editPwdTips(), QStringLiteral("新密码"), content);
    // The eye asks the view model to change its flag, and render() then hides or shows the text.
    // The two password fields have separate flags, so revealing one leaves the other hidden.
    connect(_password, &PasswordField::eyeClicked, _viewModel, &RegisterViewModel::changePasswordHidden);
    _confirmation = AccountForm::passwordField(QStringLiteral("confirmation"), texts->editPwdTips(),
                                               QStringLiteral("确认密码"), content);
    connect(_confirmation, &PasswordField::eyeClicked, _viewModel, &RegisterViewModel::changeConfirmationHidden);

    // The order of this list is the order in which Enter moves through the form, so a new field
    // has to be inserted at its visual position.
    const QList<QLineEdit *> fields{_userName, _email, _code, _password->lineEdit(), _confirmation->lineEdit()};
    // Text fields write the view model without notifying; Enter moves on to the next field, and in the last one
    // does nothing.
    connect(_userName, &QLineEdit::textChanged, this, [this](const QString &text) { _viewModel->userName = text; });
    connect(_email, &QLineEdit::textChanged, this, [this](const QString &text) { _viewModel->email = text; });
    connect(_code, &QLineEdit::textChanged, this, [this](const QString &text) { _viewModel->code = text; });
    connect(_password->lineEdit(), &QLineEdit::textChanged, this,
            [this](const QString &text) { _viewModel->password = text; });
    connect(_confirmation->lineEdit(), &QLineEdit::textChanged, this,
            [this](const QString &text) { _viewModel->confirmation = text; });
    // Five fields give four connections, for i from 0 to 3; the bound keeps fields[i + 1] inside
    // the list and leaves the last field without a successor.
    for (qsizetype i = 0; i + 1 < fields.size(); ++i) {
        QLineEdit *next = fields[i + 1];
        // The next field is the connection's context object, so the handler is dropped if that
        // field is destroyed and its captured pointer is not used afterwards.
        connect(fields[i], &QLineEdit::returnPressed, next, [next] { next->setFocus(Qt::TabFocusReason); });
    }

    auto *note = makePlainLabel(texts->registerAccountTipsStr(), content);
    note->setObjectName(QStringLiteral("registerAccountTips"));
    note->setWordWrap(true);
    note->setFont(theme.font(TextRole::bodySmall));
    note->setStyleSheet(QStringLiteral("color: %1;").arg(kRegisterGrey.name()));

    _register = AccountForm::primaryButton(texts->registerStr(), QStringLiteral("registerButton"), content);
    // The click is passed on whatever the form holds; the page itself checks neither the fields
    // nor the agreement mark.
    connect(_register, &QPushButton::clicked, this, [this] { startDetached(_viewModel->registerAccountToApp(this)); });

    _agreement = new AgreementCheckMark(content);
    // The mark does not flip itself, so this connection is what makes a click take effect: the
    // view model changes its value and render() checks or clears the mark.
    connect(_agreement, &QAbstractButton::clicked, _viewModel, &RegisterViewModel::changeAcceptValue);
    auto *readAccept = makePlainLabel(texts->readAcceptStr(), content);
    auto *andText = makePlainLabel(texts->andStr(), content);
    for (QLabel *label : {readAccept, andText}) {
        label->setFont(theme.font(TextRole::bodySmall));
        label->setStyleSheet(QStringLiteral("color: %1;").arg(kRegisterGrey.name()));
    }
    _userAgreementLink = agreementLinkButton(texts->userAgreementStr(), QStringLiteral("userAgreementLink"), content);
    _privacyLink = agreementLinkButton(texts->privacyPolicyStr(), QStringLiteral("privacyPolicyLink"), content);
    // A link opens its page and leaves the agreement as it is.
    connect(_userAgreementLink, &QPushButton::clicked, this, [this, title = texts->userAgreementStr()] {
        startDetached(NavigatorProxy::instance().pushNamed(
            QStringLiteral("/web"), QVariantMap{{QStringLiteral("webTitle"), title},
                                                {QStringLiteral("webUrl"), _viewModel->userAgreementUrl}}));
    });
    connect(_privacyLink, &QPushButton::clicked, this, [this, title = texts->privacyPolicyStr()] {
        startDetached(NavigatorProxy::instance().pushNamed(
            QStringLiteral("/web"), QVariantMap{{QStringLiteral("webTitle"), title},
                                                {QStringLiteral("webUrl"), _viewModel->privacyPolicyUrl}}));
    });

    auto *agreementRow = new QHBoxLayout;
    agreementRow->setSpacing(2);
    agreementRow->addWidget(_agreement);
    agreementRow->addWidget(readAccept);
    agreementRow->addWidget(_userAgreementLink);
    agreementRow->addWidget(andText);
    agreementRow->addWidget(_privacyLink);
    // The stretch takes the rest of the row, so the mark, the texts and the links stay together at
    // the left instead of spreading out.
    agreementRow->addStretch();

    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(kRegisterSideMargin, 20, kRegisterSideMargin, 40);
    // The automatic spacing is off so that a rule sits directly under its field; the gaps that are
    // wanted are added one by one.
    column->setSpacing(0);
    column->addWidget(title);
    column->addSpacing(10);
    column->addWidget(tips);
    column->addSpacing(32);
    column->addWidget(AccountForm::fieldRow(kRegisterUserIcon, QStringLiteral("用户名"), _userName));
    column->addWidget(AccountForm::rule(content));
    column->addSpacing(6);
    // This note belongs to the user name above it, so it stands between that field's rule and the
    // email row.
    column->addWidget(note);
    column->addSpacing(10);
    column->addWidget(AccountForm::fieldRow(kRegisterEmailIcon, QStringLiteral("邮箱"), _email));
    column->addWidget(AccountForm::rule(content));
    column->addSpacing(10);
    // The send-code button goes into the same row as the code field, which shares its width with
    // it; resizeEvent() has to keep that share up to date.
    column->addWidget(AccountForm::fieldRow(kRegisterCodeIcon, QStringLiteral("验证码"), _code, _sendCode));
    column->addWidget(AccountForm::rule(content));
    column->addSpacing(10);
    column->addWidget(AccountForm::fieldRow(kRegisterPasswordIcon, QStringLiteral("新密码"), _password));
    column->addWidget(AccountForm::rule(content));
    column->addSpacing(10);
    column->addWidget(AccountForm::fieldRow(kRegisterPasswordIcon, QStringLiteral("确认密码"), _confirmation));
    column->addWidget(AccountForm::rule(content));
    column->addSpacing(32);
    column->addWidget(_register);
    column->addSpacing(14);
    column->addLayout(agreementRow);
    // When the window is taller than the form, the spare height collects here rather than between
    // the rows.
    column->addStretch(1);
    return content;
}

// Copies the whole visible state on each call, so it may run at any time and as often as needed.
// The typed text is left out: it flows from the fields to the view model, and writing it back
// could move the cursor.
void RegisterPage::render() {
    _password->setTextHidden(_viewModel->passwordHidden);
    _confirmation->setTextHidden(_viewModel->confirmationHidden);
    // setChecked() does not emit clicked, so showing the state here does not call
    // changeAcceptValue() again.
    _agreement->setChecked(_viewModel->agreementAccepted);
    const VerificationCodeCountdown &countdown = _viewModel->countdown();
    _sendCode->setText(countdown.label());
    // The accessible name is set along with the text, or a screen reader would go on reading an
    // earlier state of the countdown.
    _sendCode->setAccessibleName(countdown.accessibleLabel());
}

void RegisterPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The rest is for the first show. When the page appears again, for example after a link's page
    // was closed, the focus is not forced back to the user name.
    if (_shownOnce)
        return;
    _shownOnce = true;
    // The addresses come from stored user data and must be in the view model before a link is
    // clicked, since the click handlers pass on whatever is there.
    _viewModel->userAgreementUrl = UserData::instance().getStringValue(PrefKeys::userAgreementUrl);
    _viewModel->privacyPolicyUrl = UserData::instance().getStringValue(PrefKeys::privacyPolicyUrl);
    _userName->setFocus(Qt::OtherFocusReason);
}

void RegisterPage::keyPressEvent(QKeyEvent *event) {
    // Esc closes the page as the close button does.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        NavigatorProxy::instance().back();
        return;
    }
    // Other keys go to the base class, which leaves them unaccepted so that a parent widget can
    // still handle them.
    QWidget::keyPressEvent(event);
}

void RegisterPage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The send-code control may take a third of the window's width.
    _sendCode->updateGeometry();
}

// Watches the content, the viewport and the top bar. The press is not consumed: the base class
// returns false, so the watched widget still receives it after the keyboard is closed.
bool RegisterPage::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::MouseButtonPress)
        AppUtils::instance().closeKeyboard(this);
    return QWidget::eventFilter(watched, event);
}
