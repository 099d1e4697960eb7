/*
 * Builds the page for changing the e-mail address and ties it to its view model. Text flows one
 * way, from the two fields into newEmail and code; what comes back is the changed signal, which
 * runs render and refreshes the send-code label alone. The send-code control and the next button
 * start view-model tasks that are detached, so no slot here waits for their outcome. buildContent
 * has to run before render and the first resize, because both use the widgets it creates.
 */
#include "screen/mine/edit_email_page.h"

#include "design/my_theme.h"
#include "generated/l10n.h"
#include "utils/app_utils.h"
#include "utils/guarded_context.h"
#include "utils/intl_utils.h"
#include "vm/mine/edit_email_view_model.h"
#include "widget/account_form.h"
#include "widget/page_title_bar.h"
#include "widget/send_code_button.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
constexpr int kEditEmailSideMargin = 15;
} // namespace

EditEmailPage::EditEmailPage(QWidget *parent) : QWidget(parent), _viewModel(new EditEmailViewModel(this)) {
    setObjectName(QStringLiteral("EditEmailPage"));
    // Lets the page itself hold the focus, by click or by Tab, and not just the fields inside it.
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette page = palette();
    page.setColor(QPalette::Window, Qt::white);
    setPalette(page);

    _bar = new PageTitleBar(QStringLiteral("更换") + IntlUtils::localizations()->userEmailStr(), nullptr, this);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("editEmailScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so with the horizontal bar off it can only scroll
    // up and down.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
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

    connect(_viewModel, &EditEmailViewModel::changed, this, &EditEmailPage::render);
    // The signal has not fired yet, so the first label is set by hand.
    render();
}

EditEmailPage::~EditEmailPage() = default;

QWidget *EditEmailPage::buildContent() {
    const std::shared_ptr<const S> texts = IntlUtils::localizations();
    // Created without a parent: the scroll area takes ownership in setWidget. The controls get
    // this widget as parent, so they go with it.
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("editEmailContent"));

    _email = AccountForm::lineEdit(QStringLiteral("emailField"), QStringLiteral("请输入新的邮箱号码"),
                                   texts->emailStr(), content);
    _email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    _code = AccountForm::codeField(texts->hintVerificationCodeStr(), texts->verificationCodeStr(), content);
    _sendCode = AccountForm::sendCodeButton(content);
    connect(_sendCode, &QAbstractButton::clicked, this, [this] { startDetached(_viewModel->startTimer(this)); });

    // The fields write the view model without notifying; Enter in the address goes on to the code.
    connect(_email, &QLineEdit::textChanged, this, [this](const QString &text) { _viewModel->newEmail = text; });
    connect(_code, &QLineEdit::textChanged, this, [this](const QString &text) { _viewModel->code = text; });
    // The tab reason makes the line edit select a code that is already there, so typing replaces
    // it.
    connect(_email, &QLineEdit::returnPressed, _code, [this] { _code->setFocus(Qt::TabFocusReason); });

    _next = AccountForm::primaryButton(texts->nextStr(), QStringLiteral("nextButton"), content, kNextHeight);
    connect(_next, &QPushButton::clicked, this, [this] { startDetached(_viewModel->changeEmailToService(this)); });

    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(kEditEmailSideMargin, 5, kEditEmailSideMargin, kEditEmailSideMargin);
    column->setSpacing(0);
    column->addWidget(AccountForm::inlineRow(texts->emailStr(), _email, nullptr, 60));
    column->addWidget(AccountForm::rule(content));
    column->addWidget(AccountForm::inlineRow(texts->verificationCodeStr(), _code, _sendCode, 60));
    column->addWidget(AccountForm::rule(content));
    column->addSpacing(40);
    // As wide as the window less 50, centred.
    column->addWidget(_next, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return content;
}

void EditEmailPage::render() {
    // The visible text serves the control: it has no label of its own.
    _sendCode->setText(_viewModel->countdown().label());
}

void EditEmailPage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // A page 360 wide gives a button of 310. Below 50 the difference would be negative, which a
    // widget does not accept as a width, hence the clamp to 0.
    _next->setFixedWidth(std::max(0, width() - kNextInset));
    _sendCode->updateGeometry();
}

// Acts on the press without consuming it: the base class answers false, so the content, the
// viewport and the title bar still get the event and react as usual.
bool EditEmailPage::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::MouseButtonPress)
        AppUtils::instance().closeKeyboard(this);
    return QWidget::eventFilter(watched, event);
}
