/*
 * Builds the form once and afterwards only copies state into it. Changes of type, screenshots or
 * submission come from the view model through changed to render(), while the description goes the
 * other way, from the field into the view model as it is typed. The subject is set before the
 * widgets are built, because the icon and the name are read at that time only. The back button
 * goes through the leave guard, which asks _handleBackPressed(), and the sign-in check waits for
 * the first paint.
 */
#include "screen/program/podcast_feedback_page.h"

#include "after_first_paint.h"
#include "design/my_theme.h"
#include "dialog/exit_confirm_dialog.h"
#include "generated/l10n.h"
#include "utils/guarded_context.h"
#include "utils/image_utils.h"
#include "utils/intl_utils.h"
#include "utils/login_check_utils.h"
#include "vm/program/podcast_feedback_view_model.h"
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
const QColor kFeedbackGreyText(0x99, 0x99, 0x99);
const QColor kFeedbackRed(0xE5, 0x39, 0x35);
} // namespace

PodcastFeedbackPage::PodcastFeedbackPage(QVariantMap arguments, QWidget *parent)
    : QWidget(parent), _arguments(std::move(arguments)), _viewModel(new PodcastFeedbackViewModel(this)) {
    setObjectName(QStringLiteral("PodcastFeedbackPage"));
    // The page itself can take the keyboard focus, by Tab or by click, and not just its fields.
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette page = palette();
    page.setColor(QPalette::Window, Qt::white);
    setPalette(page);

    // The subject: a podcast, an album's podcast or the playing item's podcast; anything else leaves it empty.
    const QVariant subject = _arguments.value(QStringLiteral("EpisodeId"));
    // This has to come before buildColumn(), since render() does not touch the icon and the name
    // again.
    if (subject.isValid())
        _viewModel->fillPodcastFrom(subject);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildBar());
    layout->addWidget(buildColumn(), 1);

    _commit = FeedbackFormParts::commitButton(IntlUtils::localizations()->commitStr(), QFont::Medium, this);
    _commit->setObjectName(QStringLiteral("commitButton"));
    // The submission runs on its own after the click; render() disables the button while
    // submitting() is true, so that a second click cannot start another one.
    connect(_commit, &QPushButton::clicked, this, [this] { startDetached(_viewModel->commitFeedback(this)); });
    auto *commitRow = new QHBoxLayout;
    // Centred, 20 px from each side: the page width less 40.
    commitRow->setContentsMargins(20, 10, 20, 16);
    commitRow->addWidget(_commit);
    layout->addLayout(commitRow);

    // The guard waits for the task's answer, which may take as long as the person needs to reply
    // to the dialog.
    _leaveGuard = new LeaveGuard(this, [this] { return _handleBackPressed(); });
    connect(_viewModel, &FeedbackBaseViewModel::changed, this, &PodcastFeedbackPage::render);
    // Brings the chips, the pictures and the button into line with the view model without waiting
    // for its first change.
    render();
}

PodcastFeedbackPage::~PodcastFeedbackPage() = default;

// The bar's button is led to requestBack(), so that it cannot close the page past the guard.
QWidget *PodcastFeedbackPage::buildBar() {
    auto *bar = new PageTitleBar(IntlUtils::localizations()->mineFeedbackStr(), nullptr, this);
    bar->setObjectName(QStringLiteral("podcastFeedbackAppBar"));
    bar->setOnBack([this] { requestBack(); });
    _back = bar->backButton();
    return bar;
}

// Creates the scrolling part from top to bottom and keeps pointers to the widgets that render()
// and fitInputHeight() work on later. The commit button is not part of it, so it stays in view
// while the form scrolls.
QWidget *PodcastFeedbackPage::buildColumn() {
    const std::shared_ptr<const S> texts = IntlUtils::localizations();
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("podcastFeedbackScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("podcastFeedbackColumn"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(kSideMargin, 10, kSideMargin, 20);
    column->setSpacing(0);

    // 1. What the form is about.
    QLabel *typeLabel = FeedbackFormParts::label(texts->feedbackTypeLabel(), 16, QFont::Bold,
                                                 lightTheme().color(ColorRole::onSurface), content);
    typeLabel->setObjectName(QStringLiteral("feedbackTypeLabel"));
    column->addWidget(typeLabel);
    column->addSpacing(10);

    // 2. The podcast: its icon and name.
    auto *podcastRow = new QHBoxLayout;
    podcastRow->setContentsMargins(0, 0, 0, 0);
    podcastRow->setSpacing(6);
    // The image widget is made without a parent, so it is placed under the content by hand. The
    // side is passed as the size of the image and then fixed again on the widget.
    _podcastIcon = ImageUtils::getInstance().normalImageWidget(_viewModel->podcastIcon, kIconSide, 2, kIconSide);
    _podcastIcon->setParent(content);
    _podcastIcon->setObjectName(QStringLiteral("podcastIcon"));
    _podcastIcon->setFixedSize(kIconSide, kIconSide);
    _podcastName = FeedbackFormParts::label(_viewModel->podcastName, 12, QFont::Normal, kFeedbackGreyText, content);
    _podcastName->setObjectName(QStringLiteral("podcastName"));
    _podcastName->setWordWrap(false);
    podcastRow->addWidget(_podcastIcon, 0, Qt::AlignVCenter);
    podcastRow->addWidget(_podcastName, 1, Qt::AlignVCenter);
    column->addLayout(podcastRow);
    column->addSpacing(15);

    // 3. The two types.
    _typeChips = new FeedbackTypeChips(_viewModel->typeList(), content);
    // A press changes the view model and not the chips themselves; render() then selects what
    // selectedTypeIndexes holds, so the view model decides which types are chosen.
    connect(_typeChips, &FeedbackTypeChips::chipPressed, _viewModel, &PodcastFeedbackViewModel::addCheckTypeList);
    column->addWidget(_typeChips);
    column->addSpacing(20);

    // 4. The description's label, marked as required.
    auto *questionRow = new QHBoxLayout;
    questionRow->setContentsMargins(0, 0, 0, 0);
    questionRow->setSpacing(2);
    QLabel *star = FeedbackFormParts::label(QStringLiteral("*"), 15, QFont::Bold, kFeedbackRed, content);
    star->setObjectName(QStringLiteral("requiredMark"));
    star->setWordWrap(false);
    QLabel *question = FeedbackFormParts::label(texts->questionLabelStr(), 15, QFont::Bold,
                                                lightTheme().color(ColorRole::onSurface), content);
    question->setObjectName(QStringLiteral("questionLabel"));
    question->setWordWrap(false);
    questionRow->addWidget(star);
    questionRow->addWidget(question);
    questionRow->addStretch(1);
    column->addLayout(questionRow);
    column->addSpacing(10);

    // 5. The description: written into the view model on every edit, without a rebuild.
    _input = FeedbackFormParts::descriptionField(texts->questionLabelStr(), texts->hintInputStr(), content);
    _input->setObjectName(QStringLiteral("questionInput"));
    // Filled before textChanged is connected, so that setting the first text does not write it
    // back into the view model.
    _input->setPlainText(_viewModel->description);
    connect(_input, &QPlainTextEdit::textChanged, this, [this] {
        // A plain assignment emits no signal, and render() does not write the description back, so
        // the cursor is left alone while the person types.
        _viewModel->description = _input->toPlainText();
        // An edit may add or remove a line, so the field's height is fitted again.
        fitInputHeight();
    });
    column->addWidget(_input);
    column->addSpacing(20);

    // 6. and 7. The screenshots.
    QLabel *picLabel = FeedbackFormParts::label(texts->feedbackMaxPic(), 15, QFont::Bold,
                                                lightTheme().color(ColorRole::onSurface), content);
    picLabel->setObjectName(QStringLiteral("picLabel"));
    column->addWidget(picLabel);
    column->addSpacing(10);
    // The callbacks below hold the view model weakly because it can go before the picture widget:
    // it was the page's first child, and Qt deletes children in the order they were added.
    const QPointer<PodcastFeedbackViewModel> model(_viewModel);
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
    // Spare height collects under the pictures, which keeps the form at the top of a tall window.
    column->addStretch(1);

    scroll->setWidget(content);
    // The first fit, for the text set above; edits and changes of width repeat it.
    fitInputHeight();
    return scroll;
}

// Copies the parts that can change after building: the chosen types, the screenshots and whether
// the form can be sent.
void PodcastFeedbackPage::render() {
    _typeChips->setSelected(_viewModel->selectedTypeIndexes);
    // The lists are compared first, so that a change of type or of submission leaves the pictures
    // as they are.
    if (_pictures->pictures() != _viewModel->picPathList())
        _pictures->setPictures(_viewModel->picPathList());
    _commit->setEnabled(!_viewModel->submitting());
}

void PodcastFeedbackPage::fitInputHeight() {
    FeedbackFormParts::fitDescriptionHeight(_input);
}

// A new width wraps the description differently and so changes the height it needs.
void PodcastFeedbackPage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    fitInputHeight();
}

bool PodcastFeedbackPage::_hasUnsavedContent() const {
    return _viewModel->hasUnsavedContent();
}

// With nothing unsaved the answer is true and no dialog opens. Otherwise the dialog gets the
// description and its answer is handed on unchanged.
QCoro::Task<bool> PodcastFeedbackPage::_handleBackPressed() {
    if (!_hasUnsavedContent())
        co_return true;
    QCoro::Task<bool> asking = ExitConfirmDialog::ask(this, _viewModel->description);
    const bool leave = co_await std::move(asking);
    co_return leave;
}

// This only starts the request: when the dialog has to ask, the page is still open on return.
void PodcastFeedbackPage::requestBack() {
    _leaveGuard->requestBack();
}

// Qt sends a show event each time the page becomes visible again, so the flag keeps the sign-in
// check to the first one.
void PodcastFeedbackPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (_shownOnce)
        return;
    _shownOnce = true;
    // Waiting for the paint lets a guest see the form before the choice is laid over it.
    AfterFirstPaint::schedule(this, [this] { checkSignIn(); });
}

void PodcastFeedbackPage::checkSignIn() {
    // A guest is offered the feedback choice over the form, which stays: they may sign in and come back to it,
    // write by e-mail, or look at the form, whose submission asks to sign in.
    if (!LoginCheckUtils::instance().isUserLoggedIn())
        LoginCheckUtils::instance().checkLoginForFeedback(this);
}
