/*
 * Shows the account lookup form over a cover picture and passes each edit of the name to a view
 * model owned by the page. The button starts the lookup as a detached task, and its outcome comes
 * back through the changed signal to render(), which shows or hides the red line. buildContent()
 * must run before the first render(), because it creates that line. The close control and Esc both
 * leave by the navigator's back().
 */
#include "screen/login/finder_first_page.h"

#include "design/my_theme.h"
#include "generated/l10n.h"
#include "navigate/navigate_utils.h"
#include "utils/app_utils.h"
#include "utils/guarded_context.h"
#include "utils/intl_utils.h"
#include "vm/login/finder_first_view_model.h"
#include "widget/account_form.h"
#include "widget/text_label.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const QString kFinderBackground = QStringLiteral(":/images/login/bg_register.webp");
const QString kFinderAccountIcon = QStringLiteral(":/images/login/ic_user_account.webp");
const QColor kNotRegisteredRed(0xF9, 0x55, 0x55);
constexpr int kFinderSideMargin = 30;
constexpr int kFinderTopBarHeight = 56;
} // namespace

FinderFirstPage::FinderFirstPage(QWidget *parent) : QWidget(parent), _viewModel(new FinderFirstViewModel(this)) {
    setObjectName(QStringLiteral("FinderFirstPage"));
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the background before painting, so paintEvent() has to cover the whole
    // rectangle; an area it left out would keep stale pixels.
    setAttribute(Qt::WA_OpaquePaintEvent);

    // No title bar: the close control stands alone at the top left, over the picture.
    QWidget *bar = AccountForm::closeBar(this, kFinderTopBarHeight, _close);
    connect(_close, &QToolButton::clicked, this, [] { NavigatorProxy::instance().back(); });

    // The form scrolls over the picture when the window leaves it too little room.
    QWidget *content = buildContent();
    QScrollArea *scroll = AccountForm::transparentScroll(QStringLiteral("finderFirstScroll"), content, this);

    // The button is a child of the page and not of the scrolled content, so it stays in view when
    // the form has to scroll.
    _next = AccountForm::primaryButton(IntlUtils::localizations()->nextStr(), QStringLiteral("nextButton"), this);
    connect(_next, &QPushButton::clicked, this, [this] { startDetached(_viewModel->checkUserAccountExist(this)); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    // The stretch gives the scroll area the spare height, which keeps the button at the bottom
    // edge.
    layout->addWidget(scroll, 1);
    // This strip is a layout, not a widget, so a press beside the button lands on the page itself.
    // That is why the page is also among the objects watched below.
    auto *bottom = new QVBoxLayout;
    bottom->setContentsMargins(kFinderSideMargin, 12, kFinderSideMargin, 40);
    bottom->addWidget(_next);
    layout->addLayout(bottom);

    // A press anywhere but on a control closes the keyboard.
    for (QObject *watched : {static_cast<QObject *>(content), static_cast<QObject *>(scroll->viewport()),
                             static_cast<QObject *>(bar), static_cast<QObject *>(this)})
        watched->installEventFilter(this);

    connect(_viewModel, &FinderFirstViewModel::changed, this, &FinderFirstPage::render);
    // Applies the initial state at once; without this call the red line would appear together with
    // its parent until the first signal.
    render();
}

FinderFirstPage::~FinderFirstPage() = default;

QWidget *FinderFirstPage::buildContent() {
    const ThemeData &theme = lightTheme();
    const std::shared_ptr<const S> texts = IntlUtils::localizations();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("finderFirstContent"));

    auto *title = makePlainLabel(texts->findPasswordStr(), content);
    title->setObjectName(QStringLiteral("finderTitle"));
    QFont titleFont = theme.font(TextRole::titleLarge);
    titleFont.setPixelSize(28);
    titleFont.setWeight(QFont::Bold);
    title->setFont(titleFont);
    auto *tips = makePlainLabel(texts->findPasswordInputUserName(), content);
    tips->setObjectName(QStringLiteral("finderTips"));
    tips->setWordWrap(true);
    QFont tipsFont = theme.font(TextRole::bodyLarge);
    tipsFont.setPixelSize(15);
    tips->setFont(tipsFont);
    tips->setStyleSheet(QStringLiteral("color: #666666;"));

    _account = AccountForm::lineEdit(QStringLiteral("accountField"), texts->hintInputUserAccountStr(),
                                     texts->userNameStr(), content);
    // Keeps on-screen keyboards from capitalising the first letter or suggesting words, either of
    // which could alter an account name.
    _account->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    // Every edit goes to the view model; Enter does nothing (the lookup takes the button).
    connect(_account, &QLineEdit::textChanged, _viewModel, &FinderFirstViewModel::inputAccount);

    // The red rule with its text under it, shown while the name has no account.
    _notRegistered = new QWidget(content);
    // Rule and text share one container, so a single setVisible() switches both.
    _notRegistered->setObjectName(QStringLiteral("notRegisteredLine"));
    auto *redRule = AccountForm::rule(_notRegistered, kNotRegisteredRed);
    auto *redText = makePlainLabel(texts->errUserAccountStr(), _notRegistered);
    redText->setObjectName(QStringLiteral("notRegisteredText"));
    redText->setWordWrap(true);
    redText->setFont(theme.font(TextRole::bodySmall));
    // name() gives the colour as "#f95555", the form a style sheet accepts, so text and rule share
    // one constant.
    redText->setStyleSheet(QStringLiteral("color: %1;").arg(kNotRegisteredRed.name()));
    auto *redColumn = new QVBoxLayout(_notRegistered);
    // The bottom margin belongs to the container and therefore disappears with it.
    redColumn->setContentsMargins(0, 0, 0, 6);
    redColumn->setSpacing(6);
    redColumn->addWidget(redRule);
    redColumn->addWidget(redText);

    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(kFinderSideMargin, 36, kFinderSideMargin, 24);
    column->setSpacing(0);
    column->addWidget(title);
    column->addSpacing(10);
    column->addWidget(tips);
    column->addSpacing(44);
    column->addWidget(
        AccountForm::fieldRow(kFinderAccountIcon, texts->userNameStr(), _account, nullptr, QSize(24, 24)));
    // A hidden widget takes no room in the layout: without the red line the grey rule below closes
    // up to the field, and with it the rest moves down.
    column->addWidget(_notRegistered);
    column->addWidget(AccountForm::rule(content));
    column->addStretch(1);
    return content;
}

void FinderFirstPage::render() {
    // The line is all that is taken from the view model. The field is not written back, so a
    // notification during typing can't move the cursor.
    _notRegistered->setVisible(_viewModel->isNotRegistered());
}

void FinderFirstPage::keyPressEvent(QKeyEvent *event) {
    // Esc closes the page as the close control does.
    if (event->key() == Qt::Key_Escape) {
        // Accepting stops Esc here, so a parent widget does not handle the same key press as well.
        event->accept();
        NavigatorProxy::instance().back();
        return;
    }
    // Other keys go to the base class, which ignores them so that they can travel on to the
    // parent.
    QWidget::keyPressEvent(event);
}

void FinderFirstPage::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    AccountForm::paintCover(painter, kFinderBackground, rect());
}

bool FinderFirstPage::eventFilter(QObject *watched, QEvent *event) {
    // Reacts to presses on the watched widgets only. The base class returns false, so the press
    // goes on to its target.
    if (event->type() == QEvent::MouseButtonPress)
        AppUtils::instance().closeKeyboard(this);
    return QWidget::eventFilter(watched, event);
}
