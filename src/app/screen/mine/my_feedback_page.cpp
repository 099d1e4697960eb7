#include "screen/mine/my_feedback_page.h"

#include "after_first_paint.h"
#include "design/my_theme.h"
#include "dialog/exit_confirm_dialog.h"
#include "generated/l10n.h"
#include "utils/guarded_context.h"
#include "utils/intl_utils.h"
#include "utils/login_check_utils.h"
#include "vm/mine/my_feedback_view_model.h"
#include "widget/feedback_form_parts.h"
#include "widget/feedback_image_widget.h"
#include "widget/feedback_type_chips.h"
#include "widget/leave_guard.h"
#include "widget/page_title_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const QColor kRequiredRed(0xF9, 0x55, 0x55);
const QColor kHelpGrey(0x99, 0x99, 0x99);
} // namespace

MyFeedbackPage::MyFeedbackPage(QWidget *parent) : QWidget(parent), _viewModel(new MyFeedbackViewModel(this)) {
    setObjectName(QStringLiteral("MyFeedbackPage"));
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette page = palette();
    page.setColor(QPalette::Window, Qt::white);
    setPalette(page);

    _leaveGuard = new LeaveGuard(this, [this] { return _handleBackPressed(); });
    auto *bar = new PageTitleBar(IntlUtils::localizations()->mineFeedbackStr(), nullptr, this);
    bar->setObjectName(QStringLiteral("myFeedbackAppBar"));
    bar->setOnBack([this] { requestBack(); });
    _back = bar->backButton();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(buildColumn(), 1);
    layout->addWidget(buildFooter());

    connect(_viewModel, &FeedbackBaseViewModel::changed, this, &MyFeedbackPage::render);
    render();
}

MyFeedbackPage::~MyFeedbackPage() = default;

QWidget *MyFeedbackPage::buildColumn() {
    const std::shared_ptr<const S> texts = IntlUtils::localizations();
    const QColor onSurface = lightTheme().color(ColorRole::onSurface);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("myFeedbackScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("myFeedbackColumn"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(kSideMargin, 10, kSideMargin, 20);
    column->setSpacing(0);

    // 1. and 2. What went wrong: the six types, two to a row.
    QLabel *typeLabel = FeedbackFormParts::label(texts->feedbackTypeLabel(), 16, QFont::Bold, onSurface, content);
    typeLabel->setObjectName(QStringLiteral("feedbackTypeLabel"));
    column->addWidget(typeLabel);
    column->addSpacing(15);
    _typeChips = new FeedbackTypeChips(_viewModel->typeList(), content);
    connect(_typeChips, &FeedbackTypeChips::chipPressed, _viewModel, &MyFeedbackViewModel::addCheckTypeList);
    column->addWidget(_typeChips);
    column->addSpacing(20);

    // 3. The description's label, marked as required.
    auto *questionRow = new QHBoxLayout;
    questionRow->setContentsMargins(0, 0, 0, 0);
    questionRow->setSpacing(2);
    QLabel *star = FeedbackFormParts::label(QStringLiteral("*"), 15, QFont::Bold, kRequiredRed, content);
    star->setObjectName(QStringLiteral("requiredMark"));
    star->setWordWrap(false);
    QLabel *question = FeedbackFormParts::label(texts->questionLabelStr(), 15, QFont::Bold, onSurface, content);
    question->setObjectName(QStringLiteral("questionLabel"));
    question->setWordWrap(false);
    questionRow->addWidget(star);
    questionRow->addWidget(question);
    questionRow->addStretch(1);
    column->addLayout(questionRow);
    column->addSpacing(10);

    // 4. The description: written into the view model on every edit, without a rebuild.
    _input = FeedbackFormParts::descriptionField(texts->questionLabelStr(), texts->hintInputStr(), content);
    _input->setObjectName(QStringLiteral("questionInput"));
    _input->setPlainText(_viewModel->description);
    connect(_input, &QPlainTextEdit::textChanged, this, [this] {
        _viewModel->description = _input->toPlainText();
        FeedbackFormParts::fitDescriptionHeight(_input);
    });
    column->addWidget(_input);
    column->addSpacing(20);

    // 5. and 6. The screenshots.
    QLabel *picLabel = FeedbackFormParts::label(texts->feedbackMaxPic(), 15, QFont::Bold, onSurface, content);
    picLabel->setObjectName(QStringLiteral("picLabel"));
    column->addWidget(picLabel);
    column->addSpacing(10);
    const QPointer<MyFeedbackViewModel> model(_viewModel);
    _pictures = new FeedbackImageWidget(
        _viewModel->picPathList(),
        [model](const QString &path) {
            if (model)
                model->addPicPathToList(path);
        },
        [model](const QString &path) {
            if (model)
                model->deletePic(path);
        },
        content);
    column->addWidget(_pictures);
    column->addStretch(1);

    scroll->setWidget(content);
    FeedbackFormParts::fitDescriptionHeight(_input);
    return scroll;
}

QWidget *MyFeedbackPage::buildFooter() {
    auto *footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("myFeedbackFooter"));
    auto *column = new QVBoxLayout(footer);
    // 20 px from each side: the submit button is the page's width less 40.
    column->setContentsMargins(20, 10, 20, 16);
    column->setSpacing(0);

    _commit = FeedbackFormParts::commitButton(IntlUtils::localizations()->commitStr(), QFont::Bold, footer);
    _commit->setObjectName(QStringLiteral("commitButton"));
    connect(_commit, &QPushButton::clicked, this, [this] { startDetached(_viewModel->commitFeedback(this)); });
    column->addWidget(_commit);
    column->addSpacing(12);

    QLabel *help = FeedbackFormParts::label(kHelpLine, 12, QFont::Normal, kHelpGrey, footer);
    help->setObjectName(QStringLiteral("serviceHelpLine"));
    help->setAlignment(Qt::AlignHCenter);
    column->addWidget(help);
    column->addSpacing(4);

    const QString address = LoginCheckUtils::serviceEmailAddress();
    auto *email = new QPushButton(address, footer);
    email->setObjectName(QStringLiteral("serviceEmailButton"));
    email->setAccessibleName(address);
    email->setCursor(Qt::PointingHandCursor);
    QFont emailFont = lightTheme().font(TextRole::bodyMedium);
    emailFont.setPixelSize(13);
    emailFont.setUnderline(true);
    email->setFont(emailFont);
    email->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 2px 4px;"
                                        " color: %1; }"
                                        "QPushButton:focus { border: 1px solid %1; border-radius: 4px; }")
                             .arg(lightTheme().color(ColorRole::primary).name()));
    connect(email, &QPushButton::clicked, this, [] { LoginCheckUtils::copyServiceEmailAddress(); });
    _email = email;
    column->addWidget(email, 0, Qt::AlignHCenter);
    return footer;
}

void MyFeedbackPage::render() {
    _typeChips->setSelected(_viewModel->checkTypeList);
    // Set only when it differs, so a rebuild keeps what is typed and where the cursor stands.
    if (_input->toPlainText() != _viewModel->description)
        _input->setPlainText(_viewModel->description);
    if (_pictures->pictures() != _viewModel->picPathList())
        _pictures->setPictures(_viewModel->picPathList());
    _commit->setEnabled(!_viewModel->submitting());
}

void MyFeedbackPage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    FeedbackFormParts::fitDescriptionHeight(_input);
}

bool MyFeedbackPage::_hasUnsavedContent() const {
    return _viewModel->hasUnsavedContent();
}

QCoro::Task<bool> MyFeedbackPage::_handleBackPressed() {
    if (!_hasUnsavedContent())
        co_return true;
    QCoro::Task<bool> asking = ExitConfirmDialog::ask(this, _viewModel->description);
    const bool leave = co_await std::move(asking);
    co_return leave;
}

void MyFeedbackPage::requestBack() {
    _leaveGuard->requestBack();
}

void MyFeedbackPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (_shownOnce)
        return;
    _shownOnce = true;
    AfterFirstPaint::schedule(this, [this] { checkSignIn(); });
}

void MyFeedbackPage::checkSignIn() {
    // A guest is offered the feedback choice over the form, which stays under it: they may sign in and come back
    // to it, write by e-mail, or look at the form, whose submission asks to sign in. Nothing closes the dialog or
    // the form on its own.
    if (!LoginCheckUtils::instance().isUserLoggedIn())
        LoginCheckUtils::instance().checkLoginForFeedback(this);
}
