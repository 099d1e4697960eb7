/*
 * Shows recommended podcasts as a scrolling grid of cards and keeps their toggles in step with a
 * view model. The first show starts the query; when the view model reports a change, render()
 * rebuilds the cards if the podcasts differ and then sets the toggles from isSubscribed(). A click
 * on a toggle changes nothing by itself: it asks the view model, and the new state comes back
 * through render(). The grid works out columns and cell size from its width, using the same
 * arithmetic for its height and for placing the cards.
 */
#include "screen/login/rec_sub_program_page.h"

#include "design/my_theme.h"
#include "generated/l10n.h"
#include "navigate/navigate_utils.h"
#include "screen/login/onboarding_parts.h"
#include "utils/guarded_context.h"
#include "utils/image_utils.h"
#include "utils/intl_utils.h"
#include "vm/program/rec_sub_program_view_model.h"
#include "widget/accessible_leaf_button.h"
#include "widget/asset_image.h"
#include "widget/enter_clicks.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
const QString kSubscribedPicture = QStringLiteral(":/images/login/ic_login_checked.webp");
const QString kSubscribePicture = QStringLiteral(":/images/login/ic_login_sub_add.webp");
constexpr int kRecSubLogoSize = 50;
constexpr QSize kRecSubToggleSize(56, 28);
constexpr int kRecSubCardRadius = 8;

// A podcast's subscribe toggle: filled with the primary colour and a check while subscribed, white with a primary
// outline and a plus otherwise. Its state is the view model's, so a click only asks.
class RecSubToggle : public EnterClicks<QAbstractButton> {
public:
    RecSubToggle(const QString &name, QWidget *parent) : EnterClicks<QAbstractButton>(parent) {
        // Before anything names the button, or its accessible node is made without the leaf's rules.
        makeAccessibleLeafButton(this);
        setAccessibleName(QStringLiteral("订阅 ") + name);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        // Hover tracking repaints the button when the mouse enters or leaves; without it the
        // underMouse() tint in paintEvent() could stay out of date.
        setAttribute(Qt::WA_Hover);
        setFixedSize(kRecSubToggleSize);
    }

protected:
    // The base class would flip the checked state here on a click. Doing nothing leaves the old
    // state showing until render() calls setChecked(), while clicked is still emitted.
    void nextCheckState() override {}

    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QColor primary = lightTheme().color(ColorRole::primary);
        // The inset is half the 1.5 pen width, so the outline stays inside the widget instead of
        // being cut at its edge. A 56 x 28 button gives a box of 54.5 x 26.5 and a radius of
        // 13.25.
        const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        const qreal radius = box.height() / 2;
        if (isChecked()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(isDown() ? primary.darker(112) : primary);
        } else {
            painter.setPen(QPen(primary, 1.5));
            painter.setBrush(isDown()       ? QColor(0xE8, 0xEE, 0xFC)
                             : underMouse() ? QColor(0xF3, 0xF6, 0xFE)
                                            : QColor(Qt::white));
        }
        painter.drawRoundedRect(box, radius, radius);
        if (hasFocus()) {
            // The focus ring is white on the filled state, where the primary colour would vanish
            // into the fill. Its radius shrinks by the same 3 as its box, so it runs parallel to
            // the outer edge.
            painter.setPen(QPen(isChecked() ? QColor(Qt::white) : primary, 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(box.adjusted(3, 3, -3, -3), radius - 3, radius - 3);
        }
        const QSize mark(16, 16);
        // The mark is requested in device pixels and drawn into a 16 x 16 logical square: at a
        // ratio of 1.5 the picture asked for is 24 x 24, which keeps it sharp.
        painter.drawImage(QRect(QPoint((width() - mark.width()) / 2, (height() - mark.height()) / 2), mark),
                          AssetImage::sharedPicture(isChecked() ? kSubscribedPicture : kSubscribePicture,
                                                    (QSizeF(mark) * devicePixelRatioF()).toSize()));
    }
};

// One square white card: the round logo, the bold name on one line and the toggle, centred one under the other.
class RecSubCard : public QWidget {
public:
    // A missing name or logo address becomes an empty string, so an incomplete podcast still gets
    // a card and keeps its place in the list.
    RecSubCard(const PodcastBean &podcast, int index, QWidget *parent) : QWidget(parent) {
        setObjectName(QStringLiteral("podcastCard%1").arg(index));
        _name = podcast.name.value_or(QString());
        _logo = ImageUtils::getInstance().normalImageWidget(podcast.logoFullUrl.value_or(QString()), kRecSubLogoSize,
                                                            kRecSubLogoSize, kRecSubLogoSize);
        _logo->setParent(this);
        // The toggle's accessible name already carries the podcast's name, so the logo would add a
        // node that tells a screen reader nothing more.
        hideFromAccessibility(_logo);
        _toggle = new RecSubToggle(_name, this);
        _toggle->setObjectName(QStringLiteral("subscribeToggle%1").arg(index));
    }

    QAbstractButton *toggle() const { return _toggle; }

protected:
    // There is no layout: the logo and toggle are placed here and the name is painted, all
    // measured from the same centred block. With a name 20 high the block is 50 + 10 + 20 + 12 +
    // 28 = 120; in a card 180 high the logo starts at 30, the name at 90 and the toggle at 30 +
    // 120 - 28 = 122.
    void resizeEvent(QResizeEvent *) override {
        const int top = (height() - contentHeight()) / 2;
        _logo->setGeometry((width() - kRecSubLogoSize) / 2, top, kRecSubLogoSize, kRecSubLogoSize);
        _toggle->move((width() - kRecSubToggleSize.width()) / 2, top + contentHeight() - kRecSubToggleSize.height());
    }

    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(rect()), kRecSubCardRadius, kRecSubCardRadius);
        const QFont font = nameFont();
        const QFontMetrics metrics(font);
        const int top = (height() - contentHeight()) / 2 + kRecSubLogoSize + kLogoGap;
        const QRect line(kNameInset, top, width() - 2 * kNameInset, metrics.height());
        painter.setFont(font);
        painter.setPen(Qt::black);
        // A name too long for the line ends in an ellipsis, so the card's height never depends on
        // the text.
        painter.drawText(line, Qt::AlignCenter | Qt::TextSingleLine,
                         metrics.elidedText(_name, Qt::ElideRight, line.width()));
    }

private:
    static constexpr int kLogoGap = 10;
    static constexpr int kNameGap = 12;
    static constexpr int kNameInset = 10;

    static QFont nameFont() {
        QFont font = lightTheme().font(TextRole::bodyLarge);
        font.setPixelSize(15);
        font.setWeight(QFont::Bold);
        return font;
    }
    // Placement and painting both rely on this sum. A new element or gap has to be added here as
    // well as in resizeEvent() and paintEvent(), or the block is no longer centred and its parts
    // overlap.
    static int contentHeight() {
        return kRecSubLogoSize + kLogoGap + QFontMetrics(nameFont()).height() + kNameGap + kRecSubToggleSize.height();
    }

    QString _name;
    QWidget *_logo;
    RecSubToggle *_toggle;
};

// The cards in rows of square cells, as many columns as keep a cell near the target size.
class RecSubGrid : public QWidget {
public:
    explicit RecSubGrid(QWidget *parent = nullptr) : QWidget(parent) {
        setObjectName(QStringLiteral("recSubGrid"));
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // The height follows from the width through the number of rows, so the layout must be told
        // to ask heightForWidth(); the flag in the policy is what it looks at.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    // Takes ownership of the new cards and deletes the old ones at once, so pointers got earlier
    // from cards() or toggle() must not be used after this call.
    void setCards(QList<RecSubCard *> cards) {
        qDeleteAll(_cards);
        _cards = std::move(cards);
        for (RecSubCard *card : std::as_const(_cards)) {
            card->setParent(this);
            // A child added to a parent that is already visible stays hidden until it is shown,
            // and the cards usually arrive after the page is on screen.
            card->show();
        }
        // place() is needed even if the grid's size stays the same, since no resize event would
        // then position the new cards. updateGeometry() makes the layout ask for the new height.
        place();
        updateGeometry();
    }
    const QList<RecSubCard *> &cards() const { return _cards; }
    int columns() const { return RecSubProgramPage::columnsForWidth(innerWidth(width())); }

    bool hasHeightForWidth() const override { return true; }
    // For 5 cards at width 400 the inner width is 370, which gives 2 columns and a side of (370 -
    // 12) / 2 = 179. The rows round up to (5 + 1) / 2 = 3, so the height is 30 + 3 * 179 + 2 * 12
    // = 591.
    int heightForWidth(int width) const override {
        if (_cards.isEmpty())
            return 0;
        const int columns = RecSubProgramPage::columnsForWidth(innerWidth(width));
        const int rows = int((_cards.size() + columns - 1) / columns);
        const int side = cellSide(innerWidth(width), columns);
        return 2 * kGridMargin + rows * side + (rows - 1) * RecSubProgramPage::kCellSpacing;
    }
    QSize sizeHint() const override { return {400, heightForWidth(400)}; }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }

private:
    static constexpr int kGridMargin = OnboardingParts::kSideMargin;

    static int innerWidth(int width) { return qMax(0, width - 2 * kGridMargin); }
    // The division rounds down so that a row never exceeds the inner width; a pixel or so may stay
    // free at the right. The floor of 0 covers a width too small for the gaps.
    static int cellSide(int inner, int columns) {
        return qMax(0, (inner - (columns - 1) * RecSubProgramPage::kCellSpacing) / columns);
    }
    // Fills the rows from left to right in list order: with 3 columns, card 4 goes to row 1,
    // column 1. Columns and side must be computed as in heightForWidth(), or the last row would be
    // cut off or leave a gap.
    void place() {
        const int inner = innerWidth(width());
        const int columns = RecSubProgramPage::columnsForWidth(inner);
        const int side = cellSide(inner, columns);
        for (qsizetype i = 0; i < _cards.size(); ++i) {
            const int row = int(i / columns);
            const int column = int(i % columns);
            _cards[i]->setGeometry(kGridMargin + column * (side + RecSubProgramPage::kCellSpacing),
                                   kGridMargin + row * (side + RecSubProgramPage::kCellSpacing), side, side);
        }
    }

    QList<RecSubCard *> _cards;
};
} // namespace

// A row of n cells has n - 1 gaps, so one extra gap makes the width a multiple of cell plus gap.
// An inner width of 770 gives 782 / 192 = 4.07, so 4 columns; 100 gives 0.58, which rounds to 1
// and is raised to 2.
int RecSubProgramPage::columnsForWidth(int width) {
    return qMax(kMinimumColumns, qRound(double(width + kCellSpacing) / double(kCellTarget + kCellSpacing)));
}

RecSubProgramPage::RecSubProgramPage(QWidget *parent) : QWidget(parent), _viewModel(new RecSubProgramViewModel(this)) {
    setObjectName(QStringLiteral("RecSubProgramPage"));
    setFocusPolicy(Qt::StrongFocus);
    // Qt does not clear the background of an opaque widget first, so paintEvent() has to cover the
    // whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    const std::shared_ptr<const S> texts = IntlUtils::localizations();

    QWidget *top = OnboardingParts::topRow(this, &_skip);
    // Both ways out end the onboarding: the home becomes the only page, so back cannot return here.
    const auto goHome = [] { startDetached(NavigatorProxy::instance().pushNamedAndRemoveUntil(QStringLiteral("/"))); };
    connect(_skip, &QPushButton::clicked, this, goHome);

    auto *grid = new RecSubGrid;
    _grid = grid;
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("recSubScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *gridBox = new QWidget;
    auto *gridColumn = new QVBoxLayout(gridBox);
    gridColumn->setContentsMargins(0, 0, 0, 0);
    gridColumn->addWidget(grid);
    // The stretch takes the spare height when the cards do not fill the viewport, which keeps the
    // grid at the top.
    gridColumn->addStretch(1);
    scroll->setWidget(gridBox);
    // setWidget() makes the content fill its background; here the picture shows through.
    scroll->viewport()->setAutoFillBackground(false);
    gridBox->setAutoFillBackground(false);

    _home = OnboardingParts::pillButton(texts->goToHomeStr(), QStringLiteral("goToHomeButton"), this);
    connect(_home, &QPushButton::clicked, this, goHome);
    auto *bottom = new QVBoxLayout;
    bottom->setContentsMargins(30, 12, 30, 28);
    bottom->addWidget(_home);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(top);
    layout->addWidget(scroll, 1);
    layout->addLayout(bottom);

    // The page is not rendered here: the grid stays empty until the view model first reports a
    // change.
    connect(_viewModel, &RecSubProgramViewModel::changed, this, &RecSubProgramPage::render);
}

RecSubProgramPage::~RecSubProgramPage() = default;

QList<QAbstractButton *> RecSubProgramPage::subscribeToggles() const {
    QList<QAbstractButton *> toggles;
    // The header knows _grid just as a QWidget because RecSubGrid is local to this source; the
    // cast holds because the constructor assigns nothing else to it.
    for (const RecSubCard *card : static_cast<RecSubGrid *>(_grid)->cards())
        toggles << card->toggle();
    return toggles;
}

int RecSubProgramPage::cardCount() const {
    return int(static_cast<RecSubGrid *>(_grid)->cards().size());
}

int RecSubProgramPage::columnCount() const {
    return static_cast<RecSubGrid *>(_grid)->columns();
}

void RecSubProgramPage::render() {
    auto *grid = static_cast<RecSubGrid *>(_grid);
    // When the podcasts are unchanged, as after a change of subscription alone, the cards are
    // kept, and with them the keyboard focus on a toggle.
    if (_shown != _viewModel->podcasts || grid->cards().size() != _viewModel->podcasts.size()) {
        _shown = _viewModel->podcasts;
        QList<RecSubCard *> cards;
        for (qsizetype i = 0; i < _shown.size(); ++i) {
            auto *card = new RecSubCard(_shown[i], int(i), grid);
            // The id is copied into the click handler, so the handler does not depend on a list
            // index or on _shown staying as it is.
            const QString id = _shown[i].id.value_or(QString());
            connect(card->toggle(), &QAbstractButton::clicked, this,
                    [this, id] { startDetached(_viewModel->addOrCancelPodcast(id)); });
            cards << card;
        }
        grid->setCards(std::move(cards));
    }
    // This runs for kept cards too, since the subscription may be all that changed. Card i stands
    // for _shown[i], and setChecked() does not emit clicked, so no new request starts from here.
    const QList<RecSubCard *> &cards = grid->cards();
    for (qsizetype i = 0; i < cards.size(); ++i)
        cards[i]->toggle()->setChecked(_viewModel->isSubscribed(_shown[i].id.value_or(QString())));
}

void RecSubProgramPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Coming back to a page that was merely hidden sends no second query and leaves the cards as
    // they are.
    if (_shownOnce)
        return;
    _shownOnce = true;
    startDetached(_viewModel->queryRecommend(this));
}

void RecSubProgramPage::keyPressEvent(QKeyEvent *event) {
    // Esc goes back as the back arrow does.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        NavigatorProxy::instance().back();
        return;
    }
    QWidget::keyPressEvent(event);
}

void RecSubProgramPage::paintEvent(QPaintEvent *) {
    // With cover off, the picture's height depends on its width alone, so a page that changes just
    // in height can reuse the image.
    if (_background.width() != width())
        _background = OnboardingParts::background(size(), false);
    QPainter painter(this);
    // The fill comes first because the picture may end above the bottom of the page, or be
    // missing, and nothing else paints that area.
    painter.fillRect(rect(), QColor::fromRgba(OnboardingParts::kPageColour));
    if (!_background.isNull())
        painter.drawImage(QPoint(0, 0), _background);
}
