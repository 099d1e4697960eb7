/*
 * Builds the password change form and ties it to its view model. Text flows one way, from the
 * input fields into the view model, while the stored e-mail, the hidden state of the passwords and
 * the countdown text flow back through render on each changed signal. The send-code and confirm
 * buttons start coroutines of the view model, which work with the values the fields have written
 * by then. The stored e-mail is loaded at the first show, after the widgets exist.
 */
#include "screen/login/edit_pwd_page.h"

#include "design/my_theme.h"
#include "generated/l10n.h"
#include "utils/app_utils.h"
#include "utils/guarded_context.h"
#include "utils/intl_utils.h"
#include "vm/login/edit_pwd_view_model.h"
#include "widget/account_form.h"
#include "widget/page_title_bar.h"
#include "widget/password_field.h"
#include "widget/send_code_button.h"
#include "widget/text_label.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
constexpr int kEditPwdMargin = 15;
} // namespace

EditPwdPage::EditPwdPage(QWidget *parent) : QWidget(parent), _viewModel(new EditPwdViewModel(this)) {
    setObjectName(QStringLiteral("EditPwdPage"));
    // Lets the page itself take the focus by click or Tab, not only its fields.
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette page = palette();
    page.setColor(QPalette::Window, Qt::white);
    setPalette(page);

    _bar = new PageTitleBar(IntlUtils::localizations()->editPwdStr(), nullptr, this);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("editPwdScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content is created without a parent; setWidget below makes the scroll area its owner.
    QWidget *content = buildContent();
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

    connect(_viewModel, &EditPwdViewModel::changed, this, &EditPwdPage::render);
    // The first call fills the labels and hidden states from the view model's starting values. It
    // must come after buildContent, because render uses the widgets created there without testing
    // them for null.
    render();
}

EditPwdPage::~EditPwdPage() = default;

// Creates the widgets, connects them and only then lays them out. The members render relies on are
// all set here, except the view model, which the constructor makes first.
QWidget *EditPwdPage::buildContent() {
    const ThemeData &theme = lightTheme();
    const std::shared_ptr<const S> texts = IntlUtils::localizations();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("editPwdContent"));

    _email = makePlainLabel(content);
    _email->setObjectName(QStringLiteral("storedEmail"));
    _email->setFont(theme.font(TextRole::bodyLarge));
    _email->setMinimumHeight(30);
    _email->setTextInteractionFlags(Qt::NoTextInteraction);
    // In line with the text of the fields below, which sits a little inside their frames.
    _email->setContentsMargins(2, 0, 0, 0);

    _code = AccountForm::codeField(texts->hintVerificationCodeStr(), texts->verificationCodeStr(), content);
    _sendCode = AccountForm::sendCodeButton(content);
    connect(_sendCode, &QAbstractButton::clicked, this, [this] { startDetached(_viewModel->startTimer(this)); });

    _newPassword =
        AccountForm::passwordField(QStringLiteral("newPassword"), texts->hintNewPwdStr(), texts->newPwdStr(), content);
    // The eye does not change the field directly: it goes to the view model, and render applies
    // the resulting flag. The two password fields have separate flags, so one can be shown while
    // the other stays hidden.
    connect(_newPassword, &PasswordField::eyeClicked, _viewModel, &EditPwdViewModel::changeNewPasswordHideValue);
    _confirmation = AccountForm::passwordField(QStringLiteral("confirmation"), texts->hintNewPwdStr(),
                                               texts->confirmPwdStr(), content);
    connect(_confirmation, &PasswordField::eyeClicked, _viewModel, &EditPwdViewModel::changeConfirmPasswordHideValue);

    // The fields write the view model without notifying; Enter moves on to the next field.
    connect(_code, &QLineEdit::textChanged, this, [this](const QString &text) { _viewModel->code = text; });
    connect(_newPassword->lineEdit(), &QLineEdit::textChanged, this,
            [this](const QString &text) { _viewModel->newPassword = text; });
    connect(_confirmation->lineEdit(), &QLineEdit::textChanged, this,
            [this](const QString &text) { _viewModel->confirmation = text; });
    // The order of this list is the order in which Enter moves, and it has to match the order of
    // the rows below.
    const QList<QLineEdit *> fields{_code, _newPassword->lineEdit(), _confirmation->lineEdit()};
    // Stops before the last field, which has no successor: 3 fields give 2 connections, code to
    // new password and new password to confirmation. Enter in the confirmation therefore does not
    // submit the form from here.
    for (qsizetype i = 0; i + 1 < fields.size(); ++i) {
        QLineEdit *next = fields[i + 1];
        // The next field is the context object, so the captured pointer is not used after that
        // field is gone.
        connect(fields[i], &QLineEdit::returnPressed, next, [next] { next->setFocus(Qt::TabFocusReason); });
    }

    auto *note = makePlainLabel(texts->editPwdTips(), content);
    note->setObjectName(QStringLiteral("editPwdTips"));
    note->setWordWrap(true);
    note->setFont(theme.font(TextRole::bodySmall));
    note->setStyleSheet(QStringLiteral("color: %1;").arg(AccountForm::kCaptionGrey.name()));

    _confirm = AccountForm::primaryButton(texts->confirmStr(), QStringLiteral("confirmButton"), content);
    connect(_confirm, &QPushButton::clicked, this, [this] { startDetached(_viewModel->changePwd(this)); });

    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(kEditPwdMargin, kEditPwdMargin, kEditPwdMargin, kEditPwdMargin);
    column->setSpacing(0);
    column->addWidget(AccountForm::inlineRow(texts->userEmailStr(), _email));
    column->addWidget(AccountForm::rule(content));
    column->addWidget(AccountForm::inlineRow(texts->verificationCodeStr(), _code, _sendCode));
    column->addWidget(AccountForm::rule(content));
    column->addWidget(AccountForm::inlineRow(texts->newPwdStr(), _newPassword));
    column->addWidget(AccountForm::rule(content));
    column->addWidget(AccountForm::inlineRow(texts->confirmPwdStr(), _confirmation));
    column->addWidget(AccountForm::rule(content));
    column->addSpacing(10);
    column->addWidget(note);
    column->addSpacing(32);
    column->addWidget(_confirm);
    // Keeps the form at the top when the page is taller than its content.
    column->addStretch(1);
    return content;
}

// Copies the view model's state to the widgets. It leaves the text of the input fields alone, so a
// countdown tick cannot disturb what is being typed or move the cursor.
void EditPwdPage::render() {
    _email->setText(_viewModel->storedEmail);
    // The caption is a separate part of the row, so the accessible name joins it with the address
    // to let a screen reader announce both.
    _email->setAccessibleName(IntlUtils::localizations()->userEmailStr() + QStringLiteral(",") +
                              _viewModel->storedEmail);
    _newPassword->setTextHidden(_viewModel->newPasswordHidden);
    _confirmation->setTextHidden(_viewModel->confirmationHidden);
    // The visible text serves the control: it has no label of its own.
    _sendCode->setText(_viewModel->countdown().label());
}

void EditPwdPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (_shownOnce)
        return;
    // A widget gets a show event each time it is shown again, so the flag keeps the load to the
    // first one.
    _shownOnce = true;
    // The stored e-mail is read once, when the page first shows.
    _viewModel->loadStoredEmail();
}

// Sees presses on the content, the viewport and the title bar. A press that a field handles does
// not arrive here, but one on a plain label is passed up to the content and counts as outside. The
// event is only observed: the base class returns false, so it still reaches its target.
bool EditPwdPage::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::MouseButtonPress)
        AppUtils::instance().closeKeyboard(this);
    return QWidget::eventFilter(watched, event);
}
