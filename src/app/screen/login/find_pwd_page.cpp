/*
 * Builds the password reset form and wires it to a view model that the page owns. Text edits go
 * straight into members of the view model, while the account name, the two hidden flags and the
 * countdown of the send-code control come back through render(), which runs on each changed
 * signal. The widgets must be built before the first render(), because it dereferences them. The
 * account name comes from the route arguments at the first show, not in the constructor. Sending
 * the code and submitting are detached tasks started by button clicks.
 */
#include "screen/login/find_pwd_page.h"

#include "design/my_theme.h"
#include "generated/l10n.h"
#include "utils/app_utils.h"
#include "utils/guarded_context.h"
#include "utils/intl_utils.h"
#include "vm/login/find_pwd_view_model.h"
#include "widget/accessible_factory.h"
#include "widget/account_form.h"
#include "widget/asset_image.h"
#include "widget/line_icons.h"
#include "widget/page_title_bar.h"
#include "widget/password_field.h"
#include "widget/send_code_button.h"
#include "widget/text_label.h"

#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const QString kFindPwdAccountIcon = QStringLiteral(":/images/login/ic_user_account.webp");
const QString kFindPwdEmailIcon = QStringLiteral(":/images/login/ic_register_email.webp");
const QString kFindPwdCodeIcon = QStringLiteral(":/images/login/ic_register_verification.webp");
const QString kFindPwdPasswordIcon = QStringLiteral(":/images/login/ic_register_pwd.webp");
constexpr int kFindPwdSideMargin = 25;

// The account row: the icon and the name in bold, not editable, read out as one element.
class RecoveryAccountRow : public QWidget {
    Q_OBJECT
public:
    explicit RecoveryAccountRow(QWidget *parent) : QWidget(parent) {
        installAccessibleNode<RecoveryAccountRow, Node>();
        setObjectName(QStringLiteral("accountRow"));
        auto *picture = new AssetImage(kFindPwdAccountIcon, QSize(22, 22), this);
        _name = makePlainLabel(this);
        _name->setObjectName(QStringLiteral("accountName"));
        QFont font = lightTheme().font(TextRole::bodyLarge);
        font.setWeight(QFont::Bold);
        _name->setFont(font);
        // The name can't be selected by mouse or keyboard, so the label never competes with the
        // input fields.
        _name->setTextInteractionFlags(Qt::NoTextInteraction);
        // In line with the text of the fields below, which sits a little inside their frames.
        _name->setContentsMargins(2, 0, 0, 0);
        auto *line = new QHBoxLayout(this);
        line->setContentsMargins(0, 14, 0, 14);
        line->setSpacing(12);
        line->addWidget(picture);
        line->addWidget(_name, 1);
        // Even an empty name sets the accessible name, here to the bare prefix, so the row has a
        // defined reading before the page passes an account.
        setName(QString());
    }

    // Label and accessible name must change together: the label is not exposed as a child, so the
    // row's own name is what assistive technology gets. For "amy" the label shows "amy" and the
    // row reads "用户名,amy".
    void setName(const QString &name) {
        _name->setText(name);
        setAccessibleName(QStringLiteral("用户名,") + name);
    }
    QString name() const { return _name->text(); }

private:
    // One static text whose children (the picture and the label) are not read out on their own.
    class Node : public QAccessibleWidget {
    public:
        explicit Node(RecoveryAccountRow *row) : QAccessibleWidget(row, QAccessible::StaticText) {}
        // The three overrides have to agree: no children, a null child for any index, and -1 for
        // any lookup. If only the count were changed, a client could still reach the label by
        // another path and read the name twice.
        int childCount() const override { return 0; }
        QAccessibleInterface *child(int) const override { return nullptr; }
        int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    };

    QLabel *_name;
};
} // namespace

FindPwdPage::FindPwdPage(const QVariantMap &arguments, QWidget *parent)
    : QWidget(parent), _arguments(arguments), _viewModel(new FindPwdViewModel(this)) {
    setObjectName(QStringLiteral("FindPwdPage"));
    setFocusPolicy(Qt::StrongFocus);
    // The fill takes its colour from the palette's Window role, so the white page needs both this
    // flag and the palette set below.
    setAutoFillBackground(true);
    QPalette page = palette();
    page.setColor(QPalette::Window, Qt::white);
    setPalette(page);

    // The bar's leading control closes the page: a cross, "关闭".
    _bar = new PageTitleBar(QString(), nullptr, this);
    QToolButton *close = _bar->backButton();
    close->setObjectName(QStringLiteral("closeButton"));
    close->setToolTip(QStringLiteral("关闭"));
    close->setAccessibleName(QStringLiteral("关闭"));
    close->setIcon(LineIcons::icon(LineIcons::Shape::close, 24, AppUtils::textColor(this)));

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("findPwdScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the viewport, so the form narrows with the window instead
    // of needing the horizontal bar, which is switched off. When height runs short, the vertical
    // bar takes over.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QWidget *content = buildContent();
    // buildContent() returns a widget without a parent; the scroll area takes ownership of it
    // here.
    scroll->setWidget(content);
    // A press outside the fields takes the keyboard focus away.
    for (QObject *watched :
         {static_cast<QObject *>(content), static_cast<QObject *>(scroll->viewport()), static_cast<QObject *>(_bar)})
        watched->installEventFilter(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_bar);
    layout->addWidget(scroll, 1);

    // Connected only now that the content exists, since render() touches widgets made in
    // buildContent(). The direct call below brings them in line with the initial state, for which
    // no signal arrives.
    connect(_viewModel, &FindPwdViewModel::changed, this, &FindPwdPage::render);
    render();
}

FindPwdPage::~FindPwdPage() = default;

QToolButton *FindPwdPage::closeButton() const {
    // The control belongs to the title bar, which the constructor only restyles as a cross, so
    // there is no separate member to keep in step.
    return _bar->backButton();
}

QWidget *FindPwdPage::buildContent() {
    const ThemeData &theme = lightTheme();
    const std::shared_ptr<const S> texts = IntlUtils::localizations();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("findPwdContent"));

    auto *title = makePlainLabel(texts->findPasswordStr(), content);
    title->setObjectName(QStringLiteral("findPwdTitle"));
    QFont titleFont = theme.font(TextRole::titleLarge);
    titleFont.setPixelSize(28);
    titleFont.setWeight(QFont::Bold);
    title->setFont(titleFont);
    auto *tips = makePlainLabel(texts->findPasswordInputUserName(), content);
    tips->setWordWrap(true);
    QFont tipsFont = theme.font(TextRole::bodyLarge);
    tipsFont.setPixelSize(15);
    tips->setFont(tipsFont);
    tips->setStyleSheet(QStringLiteral("color: #666666;"));

    _accountRow = new RecoveryAccountRow(content);
    _email =
        AccountForm::lineEdit(QStringLiteral("emailField"), texts->hintInputEmailAddress(), texts->emailStr(), content);
    _email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    _code = AccountForm::codeField(texts->hintVerificationCodeStr(), texts->verificationCodeStr(), content);
    _sendCode = AccountForm::sendCodeButton(content);
    // The page is handed over as the context of the task; the new countdown text reaches the
    // button through render(), not from this handler.
    connect(_sendCode, &QAbstractButton::clicked, this, [this] { startDetached(_viewModel->startTimer(this)); });

    _newPassword =
        AccountForm::passwordField(QStringLiteral("newPassword"), texts->hintNewPwdStr(), texts->newPwdStr(), content);
    // The click only tells the view model. The field itself is switched in render() from
    // newPasswordHidden, so the flag stays the single source of what is shown.
    connect(_newPassword, &PasswordField::eyeClicked, _viewModel, &FindPwdViewModel::changeNewPasswordHideValue);
    // Both password fields share one hint; the caption and the accessible text tell them apart.
    _confirmation = AccountForm::passwordField(QStringLiteral("confirmation"), texts->hintNewPwdStr(),
                                               texts->confirmPwdStr(), content);
    connect(_confirmation, &PasswordField::eyeClicked, _viewModel, &FindPwdViewModel::changeConfirmPasswordHideValue);

    // The fields write the view model without notifying; Enter moves on to the next field.
    connect(_email, &QLineEdit::textChanged, this, [this](const QString &text) { _viewModel->email = text; });
    connect(_code, &QLineEdit::textChanged, this, [this](const QString &text) { _viewModel->code = text; });
    connect(_newPassword->lineEdit(), &QLineEdit::textChanged, this,
            [this](const QString &text) { _viewModel->newPassword = text; });
    connect(_confirmation->lineEdit(), &QLineEdit::textChanged, this,
            [this](const QString &text) { _viewModel->confirmation = text; });
    // The order of this list is the order in which Enter moves. With four fields the loop runs for
    // i = 0, 1 and 2, giving three links: e-mail to code, code to new password, new password to
    // confirmation. The last field gets no link, so Enter there does not submit. An added field
    // has to be put in its visual place here.
    const QList<QLineEdit *> fields{_email, _code, _newPassword->lineEdit(), _confirmation->lineEdit()};
    for (qsizetype i = 0; i + 1 < fields.size(); ++i) {
        QLineEdit *next = fields[i + 1];
        // The target field is the context object, so the connection ends with it and the captured
        // pointer is not used after the field is gone.
        connect(fields[i], &QLineEdit::returnPressed, next, [next] { next->setFocus(Qt::TabFocusReason); });
    }

    _confirm = AccountForm::primaryButton(texts->confirmStr(), QStringLiteral("confirmButton"), content);
    // Only the page is passed, because the typed values are already in the view model through the
    // textChanged handlers above.
    connect(_confirm, &QPushButton::clicked, this, [this] { startDetached(_viewModel->submitNewPwd(this)); });

    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(kFindPwdSideMargin, 12, kFindPwdSideMargin, 40);
    // With no automatic spacing, a rule sits flush under its row and each gap is one of the
    // explicit addSpacing() calls.
    column->setSpacing(0);
    column->addWidget(title);
    column->addSpacing(10);
    column->addWidget(tips);
    column->addSpacing(28);
    column->addWidget(_accountRow);
    column->addWidget(AccountForm::rule(content));
    column->addSpacing(8);
    column->addWidget(AccountForm::fieldRow(kFindPwdEmailIcon, texts->emailStr(), _email));
    column->addWidget(AccountForm::rule(content));
    column->addSpacing(8);
    column->addWidget(AccountForm::fieldRow(kFindPwdCodeIcon, texts->verificationCodeStr(), _code, _sendCode));
    column->addWidget(AccountForm::rule(content));
    column->addSpacing(8);
    column->addWidget(AccountForm::fieldRow(kFindPwdPasswordIcon, texts->newPwdStr(), _newPassword));
    column->addWidget(AccountForm::rule(content));
    column->addSpacing(8);
    column->addWidget(AccountForm::fieldRow(kFindPwdPasswordIcon, texts->confirmPwdStr(), _confirmation));
    column->addSpacing(36);
    column->addWidget(_confirm);
    // Takes up surplus height, so the form stays at the top of a tall window instead of spreading
    // out.
    column->addStretch(1);
    return content;
}

// The cast holds because buildContent() assigns nothing but a RecoveryAccountRow to _accountRow;
// the member is a plain QWidget since that class is local to this source. The typed texts are
// deliberately not written here, so a countdown update can't disturb what the user is entering.
void FindPwdPage::render() {
    static_cast<RecoveryAccountRow *>(_accountRow)->setName(_viewModel->account);
    _newPassword->setTextHidden(_viewModel->newPasswordHidden);
    _confirmation->setTextHidden(_viewModel->confirmationHidden);
    const VerificationCodeCountdown &countdown = _viewModel->countdown();
    // The visible and the spoken text come from the same countdown object and are set together, so
    // they can't describe different states.
    _sendCode->setText(countdown.label());
    _sendCode->setAccessibleName(countdown.accessibleLabel());
}

void FindPwdPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (_shownOnce)
        return;
    // Set before the work below, so that a later show, such as after being covered by another
    // page, neither resets the account nor moves the focus.
    _shownOnce = true;
    // The name is taken once, when the page first shows.
    const QVariant name = _arguments.value(QStringLiteral("displayId"));
    // Only a real string is accepted. A missing key gives an invalid variant and a number keeps
    // its numeric type, so {"displayId": 42} leaves the account empty rather than "42".
    _viewModel->account = name.typeId() == QMetaType::QString ? name.toString() : QString();
    // Assigning the member sends no changed signal, so the row is refreshed by hand.
    render();
    _email->setFocus(Qt::OtherFocusReason);
}

void FindPwdPage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The send-code control may take a third of the window's width.
    _sendCode->updateGeometry();
}

// Sees presses on the content, the viewport and the bar. The base implementation returns false, so
// the press is not swallowed and still reaches the widget it was meant for.
bool FindPwdPage::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::MouseButtonPress)
        AppUtils::instance().closeKeyboard(this);
    return QWidget::eventFilter(watched, event);
}

#include "find_pwd_page.moc"
