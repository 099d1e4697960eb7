/*
 * Lets the listener choose favourite tags from a flow of chips during sign-up. The first show asks
 * the view model for the tags; its changed signal runs render, which turns tags and choices into
 * chip texts and selected flags. A click on a chip goes back to the view model by index, so chips
 * and tags must keep the same order. Both the skip and the next button open the same following
 * page, but only next sends the choice first.
 */
#include "screen/login/favorite_tags_page.h"

#include "design/my_theme.h"
#include "generated/l10n.h"
#include "navigate/navigate_utils.h"
#include "screen/login/onboarding_parts.h"
#include "utils/guarded_context.h"
#include "utils/intl_utils.h"
#include "vm/login/favorite_tags_view_model.h"
#include "widget/account_form.h"
#include "widget/gradient_tag_chips.h"
#include "widget/text_label.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

const QColor FavoriteTagsPage::chipText(0x9C, 0x9B, 0xA4);

namespace {
const QString kRecSubProgramRoute = QStringLiteral("/login/recSubProgram");

GradientTagChips::Style favoriteChipStyle() {
    GradientTagChips::Style style;
    style.spacing = 12;
    style.lineSpacing = 15;
    // The same side margin as the heading, so the chips line up with the title and tips.
    style.margin = OnboardingParts::kSideMargin;
    style.selectedText = Qt::white;
    style.text = FavoriteTagsPage::chipText;
    style.background = Qt::white;
    style.fontPixelSize = 14;
    style.padding = QMargins(18, 9, 18, 9);
    return style;
}
} // namespace

FavoriteTagsPage::FavoriteTagsPage(QWidget *parent) : QWidget(parent), _viewModel(new FavoriteTagsViewModel(this)) {
    setObjectName(QStringLiteral("FavoriteTagsPage"));
    // The page must be able to hold the keyboard focus for keyPressEvent to receive Esc when no
    // child has it.
    setFocusPolicy(Qt::StrongFocus);
    // Tells Qt not to clear the page before painting, so paintEvent has to cover the whole area
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    const ThemeData &theme = lightTheme();
    const std::shared_ptr<const S> texts = IntlUtils::localizations();

    // Fills in _skip through the pointer, so it must run before the connection below.
    QWidget *top = OnboardingParts::topRow(this, &_skip);
    connect(_skip, &QPushButton::clicked, this,
            [] { startDetached(NavigatorProxy::instance().pushNamed(kRecSubProgramRoute)); });

    auto *title = makePlainLabel(texts->selectorFavoriteStr(), this);
    title->setObjectName(QStringLiteral("favoriteTagsTitle"));
    QFont titleFont = theme.font(TextRole::titleLarge);
    titleFont.setPixelSize(24);
    titleFont.setWeight(QFont::Bold);
    title->setFont(titleFont);
    title->setStyleSheet(QStringLiteral("color: black;"));
    title->setWordWrap(true);
    auto *tips = makePlainLabel(texts->selectorRecTagsTipsStr(), this);
    tips->setObjectName(QStringLiteral("favoriteTagsTips"));
    tips->setFont(theme.font(TextRole::bodyMedium));
    tips->setStyleSheet(QStringLiteral("color: #666666;"));
    tips->setWordWrap(true);

    _chips = new GradientTagChips(favoriteChipStyle());
    // The index comes from the chips, which follow the tags only at the next render. The range
    // test covers a moment when the two differ in length.
    connect(_chips, &GradientTagChips::chipClicked, this, [this](int index) {
        if (index >= 0 && index < _viewModel->tags.size())
            _viewModel->addCheckedToList(_viewModel->tags[index].id.value_or(QString()));
    });
    // The box puts a stretch under the chips, so a short flow stays at the top of the scroll area
    // and is not pulled to its full height.
    auto *flowBox = new QWidget;
    auto *flowColumn = new QVBoxLayout(flowBox);
    flowColumn->setContentsMargins(0, 0, 0, 0);
    flowColumn->addWidget(_chips);
    flowColumn->addStretch(1);
    QScrollArea *scroll = AccountForm::transparentScroll(QStringLiteral("favoriteTagsScroll"), flowBox, this);

    _next = OnboardingParts::pillButton(texts->nextStr(), QStringLiteral("nextButton"), this);
    connect(_next, &QPushButton::clicked, this, [this] {
        // The choice goes out on its own; the listener moves on at once.
        startDetached(_viewModel->addHotTagLabel());
        startDetached(NavigatorProxy::instance().pushNamed(kRecSubProgramRoute));
    });

    auto *heading = new QVBoxLayout;
    heading->setContentsMargins(OnboardingParts::kSideMargin, 8, OnboardingParts::kSideMargin, 4);
    heading->setSpacing(8);
    heading->addWidget(title);
    heading->addWidget(tips);
    auto *bottom = new QVBoxLayout;
    bottom->setContentsMargins(30, 12, 30, 28);
    bottom->addWidget(_next);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(top);
    layout->addLayout(heading);
    layout->addSpacing(6);
    layout->addWidget(scroll, 1);
    layout->addLayout(bottom);

    // There is no first render here: the chips stay empty until the view model signals its first
    // change.
    connect(_viewModel, &FavoriteTagsViewModel::changed, this, &FavoriteTagsPage::render);
}

FavoriteTagsPage::~FavoriteTagsPage() = default;

// True only once render has caught up with the tags: with 12 tags loaded and no chips built yet, 0
// differs from 12 and the result is false. An empty tag list also gives false, although the counts
// are equal.
bool FavoriteTagsPage::showsTags() const {
    return !_viewModel->tags.isEmpty() && _chips->chips().size() == _viewModel->tags.size();
}

void FavoriteTagsPage::render() {
    QStringList names;
    QList<bool> chosen;
    for (const RecommendHotTagBean &tag : std::as_const(_viewModel->tags)) {
        // A tag without a name still adds an empty text. Skipping it would shift the later chips,
        // and a click would then choose the wrong tag.
        names << tag.name.value_or(QString());
        chosen << _viewModel->isChosen(tag);
    }
    // The texts go first, so that the selected flags are applied to chips that match the current
    // tags.
    _chips->setTexts(names);
    _chips->setSelected(chosen);
}

void FavoriteTagsPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (_shownOnce)
        return;
    // Later shows, such as a return from the next page, do not query again, so the tags and
    // choices already held stay as they are.
    _shownOnce = true;
    startDetached(_viewModel->queryRegisterHotTags());
}

void FavoriteTagsPage::keyPressEvent(QKeyEvent *event) {
    // Esc goes back as the back arrow does.
    if (event->key() == Qt::Key_Escape) {
        // Accepting the event keeps it from passing on to the parent widget, which could otherwise
        // act on the same key.
        event->accept();
        NavigatorProxy::instance().back();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FavoriteTagsPage::paintEvent(QPaintEvent *) {
    // The background image is kept between paints and made again only when the page size changes:
    // going from 400 x 800 to 500 x 800 makes one new image, and repaints at that size reuse it.
    // If no image could be made, the plain page colour fills the area.
    if (_background.size() != size())
        _background = OnboardingParts::background(size(), true);
    QPainter painter(this);
    if (_background.isNull())
        painter.fillRect(rect(), QColor::fromRgba(OnboardingParts::kPageColour));
    else
        painter.drawImage(QPoint(0, 0), _background);
}
