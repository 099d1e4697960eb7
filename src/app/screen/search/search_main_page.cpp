/*
 * Shows the search entry page: the input bar on top, then a scrolling column with the category
 * shortcut, the hot tags and the search history. The view model holds the data, and its changed
 * signal makes the page rebuild what it shows from the current lists. Enter, a tag and a history
 * entry all lead into one coroutine, which opens the results page, waits for that to end and then
 * loads the history again. Leaving goes through a single close method, whose result tells the
 * shortcut apart from a plain cancel.
 */
#include "screen/search/search_main_page.h"

#include "design/my_theme.h"
#include "generated/l10n.h"
#include "navigate/navigate_utils.h"
#include "route/router.h"
#include "screen/search/search_bar.h"
#include "utils/app_utils.h"
#include "utils/guarded_context.h"
#include "utils/intl_utils.h"
#include "vm/search/search_main_view_model.h"
#include "widget/accessible_leaf_button.h"
#include "widget/asset_image.h"
#include "widget/enter_clicks.h"
#include "widget/line_icons.h"
#include "widget/text_editing_controller.h"
#include "widget/text_label.h"
#include "widget/wrap_layout.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

namespace {
const QColor kSearchChipGrey(0xF2, 0xF3, 0xF5);
const QColor kSearchDividerGrey(0xEE, 0xEE, 0xEE);
const QColor kSearchGlyphGrey(0x9E, 0x9E, 0x9E);
constexpr int kSearchSide = 15;
constexpr int kHistoryRowHeight = 46;

// Takes the family from the theme and sets size and weight here, so the page's texts differ in
// those two alone.
QFont searchMainFont(int pixelSize, QFont::Weight weight = QFont::Normal) {
    QFont font = lightTheme().font(TextRole::bodyMedium);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// A hot tag: a grey pill with its name; a ring while it has the keyboard.
class SearchTagChip : public EnterClicks<QAbstractButton> {
public:
    SearchTagChip(const QString &name, QWidget *parent) : EnterClicks<QAbstractButton>(parent) {
        makeAccessibleLeafButton(this);
        setText(name);
        setFont(searchMainFont(13));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(QStringLiteral("热门标签,") + name);
    }
    // The 28 is the 14 px kept free on each side when the text is drawn, so a text 60 wide gives a
    // chip 88 wide. Change both together.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()) + 28, 30}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(hasFocus() ? QPen(lightPrimary(), 1.5) : Qt::NoPen);
        painter.setBrush(isDown() ? kSearchChipGrey.darker(108) : kSearchChipGrey);
        // The inset of 0.75 is half the ring's pen width, which keeps the whole stroke inside the
        // widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), height() / 2.0, height() / 2.0);
        painter.setPen(underMouse() ? lightPrimary() : lightTheme().color(ColorRole::onSurface));
        painter.setFont(font());
        // Matters when the layout gives the chip less than its size hint; the name then ends in an
        // ellipsis.
        painter.drawText(rect().adjusted(14, 0, -14, 0), Qt::AlignCenter,
                         fontMetrics().elidedText(text(), Qt::ElideRight, width() - 28));
    }
};

// A history entry's keyword: the whole row's width left of its delete button.
class SearchHistoryKeyword : public EnterClicks<QAbstractButton> {
public:
    SearchHistoryKeyword(const QString &keyword, QWidget *parent) : EnterClicks<QAbstractButton>(parent) {
        makeAccessibleLeafButton(this);
        setText(keyword);
        setFont(searchMainFont(14));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(QStringLiteral("搜索历史,") + keyword);
    }
    // The width is a mere starting value, since the row adds this button with a stretch. The
    // height sets how tall a row is.
    QSize sizeHint() const override { return {100, kHistoryRowHeight}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (hasFocus()) {
            painter.setPen(QPen(lightPrimary(), 1.5));
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 6, -1, -6), 6, 6);
        }
        const QPixmap clock = LineIcons::pixmap(LineIcons::Shape::history, 16, kSearchGlyphGrey, devicePixelRatioF());
        painter.drawPixmap(4, (height() - 16) / 2, clock);
        painter.setFont(font());
        painter.setPen(underMouse() ? lightPrimary() : lightTheme().color(ColorRole::onSurface));
        // The clock ends at 20, so the text starts 10 px after it. Long keywords are shortened to
        // what is left of the width.
        const QRect textRect = rect().adjusted(30, 0, -4, 0);
        painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                         fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
    }
};

// The small close button at a history row's end.
class SearchHistoryDelete : public EnterClicks<QToolButton> {
public:
    SearchHistoryDelete(const QString &keyword, QWidget *parent) : EnterClicks<QToolButton>(parent) {
        makeAccessibleLeafButton(this);
        const QString label = QStringLiteral("删除搜索历史,") + keyword;
        // Qt shows a tooltip that looks like markup as rich text, and a keyword may hold any
        // characters, so it goes through the helper first.
        setToolTip(plainToolTip(label));
        setAccessibleName(label);
        setFixedSize(32, 32);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (underMouse() || isDown()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, isDown() ? 30 : 14));
            painter.drawEllipse(QRectF(rect()).adjusted(3, 3, -3, -3));
        }
        if (hasFocus()) {
            painter.setPen(QPen(lightPrimary(), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
        }
        // 9 is half of what the 14 px icon leaves free in the 32 px button. A change of either
        // size must change it too.
        painter.drawPixmap(9, 9, LineIcons::pixmap(LineIcons::Shape::close, 14, kSearchGlyphGrey, devicePixelRatioF()));
    }
};

// The shortcut to the category tab: its picture, "节目分类" in the primary colour and a forward arrow.
class SearchCategoryShortcut : public EnterClicks<QAbstractButton> {
public:
    explicit SearchCategoryShortcut(QWidget *parent) : EnterClicks<QAbstractButton>(parent) {
        makeAccessibleLeafButton(this);
        setObjectName(QStringLiteral("categoryShortcut"));
        setText(QStringLiteral("节目分类"));
        setFont(searchMainFont(15, QFont::Medium));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setFixedHeight(50);
        setAccessibleName(QStringLiteral("节目分类"));
        _icon = new AssetImage(QStringLiteral(":/images/support/ic_program_obj.webp"), QSize(22, 22), this);
        hideFromAccessibility(_icon);
        // The picture is a child widget lying over the button; without this it would be the target
        // of presses that land on it.
        _icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QAbstractButton::resizeEvent(event);
        // Placed by hand, as the button has no layout. At the fixed height of 50 the picture sits
        // at y 14.
        _icon->move(kSearchSide, (height() - 22) / 2);
    }
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (underMouse() || isDown())
            painter.fillRect(rect(), QColor(0, 0, 0, isDown() ? 16 : 8));
        if (hasFocus()) {
            painter.setPen(QPen(lightPrimary(), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(4, 4, -4, -4), 6, 6);
        }
        painter.setFont(font());
        painter.setPen(lightPrimary());
        // The text starts at 47: the side margin of 15, the picture's 22 and a gap of 10.
        painter.drawText(QRect(kSearchSide + 22 + 10, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        painter.drawPixmap(
            width() - kSearchSide - 18, (height() - 18) / 2,
            LineIcons::pixmap(LineIcons::Shape::chevronRight, 18, kSearchGlyphGrey, devicePixelRatioF()));
    }

private:
    AssetImage *_icon;
};

QWidget *searchMainDivider(QWidget *parent) {
    auto *line = new QWidget(parent);
    line->setFixedHeight(1);
    // A plain QWidget fills itself with its palette's Window colour only when this is set; the
    // line would be invisible without it.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, kSearchDividerGrey);
    line->setPalette(palette);
    return line;
}

QLabel *searchMainHeading(const QString &text, QWidget *parent) {
    auto *heading = makePlainLabel(text, parent);
    heading->setFont(searchMainFont(16, QFont::Bold));
    heading->setContentsMargins(kSearchSide, 18, kSearchSide, 10);
    return heading;
}
} // namespace

// The view model is a child of the page, so Qt deletes it along with the page.
SearchMainPage::SearchMainPage(QWidget *parent) : QWidget(parent), _viewModel(new SearchMainViewModel(this)) {
    setObjectName(QStringLiteral("SearchMainPage"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, AppUtils::bgColor(this));
    setPalette(palette);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    SearchBarOptions options;
    options.fieldLabel = QStringLiteral("搜索");
    options.cancelLabel = QStringLiteral("取消搜索");
    _searchBar = new SearchBar(_viewModel->keywordController, options, this);
    column->addWidget(_searchBar);
    // The text is read when Enter is pressed, not when the connection is made.
    connect(_searchBar, &SearchBar::submitted, this,
            [this] { startDetached(_openSearchResults(_viewModel->keywordController->text())); });
    connect(_searchBar, &SearchBar::clearClicked, _viewModel, &SearchMainViewModel::cleanInputKeyword);
    // An empty result means that nothing was chosen.
    connect(_searchBar, &SearchBar::cancelClicked, this, [this] { _close({}); });
    // The page opens ready for typing: the focus the page stack gives it goes to the field.
    setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(_searchBar->field());

    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("searchMainContent"));
    _scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the width of the viewport, which lets the tags wrap and long keywords be
    // shortened, with no sideways scrolling.
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(_scroll);
    content->setAutoFillBackground(true);
    content->setPalette(palette);
    auto *body = new QVBoxLayout(content);
    body->setContentsMargins(0, 0, 0, 12);
    body->setSpacing(0);
    _categoryShortcut = new SearchCategoryShortcut(content);
    // The true result is given from here alone; cancel and Escape both close with an empty one.
    connect(_categoryShortcut, &QAbstractButton::clicked, this, [this] { _close(true); });
    body->addWidget(_categoryShortcut);
    body->addWidget(searchMainDivider(content));
    body->addWidget(searchMainHeading(IntlUtils::localizations()->hotTagsStr(), content));
    _tagBox = new QWidget(content);
    _tagBox->setObjectName(QStringLiteral("hotTags"));
    auto *wrap = new WrapLayout(10, 10, _tagBox);
    wrap->setContentsMargins(kSearchSide, 0, kSearchSide, 0);
    body->addWidget(_tagBox);
    body->addWidget(searchMainHeading(IntlUtils::localizations()->searchHistoryStr(), content));
    _historyBox = new QWidget(content);
    _historyBox->setObjectName(QStringLiteral("searchHistory"));
    _historyColumn = new QVBoxLayout(_historyBox);
    _historyColumn->setContentsMargins(kSearchSide, 0, kSearchSide - 6, 0);
    _historyColumn->setSpacing(0);
    body->addWidget(_historyBox);
    // Takes up spare height, so a short page keeps its sections together at the top.
    body->addStretch(1);
    _scroll->setWidget(content);
    column->addWidget(_scroll, 1);

    // Connected before the queries start, so that a change they report at once is shown too. The
    // direct call after it draws the state the view model has already.
    connect(_viewModel, &SearchMainViewModel::changed, this, &SearchMainPage::_render);
    _render();
    // The history first (generation 1), then the hot tags.
    startDetached(_viewModel->querySearchHistoryList(QPointer<QWidget>(this)));
    startDetached(_viewModel->querySearchHotTags());
}

SearchMainPage::~SearchMainPage() {
    // This body runs before Qt deletes the child objects, so the view model still exists here.
    _viewModel->dispose();
}

QList<QAbstractButton *> SearchMainPage::hotTagChips() const {
    return _chips;
}

// The pointers hold until the next render, which replaces all history buttons; don't keep the list
// across a change of the view model.
QList<QAbstractButton *> SearchMainPage::historyButtons() const {
    return _historyButtons;
}

QList<QAbstractButton *> SearchMainPage::historyDeleteButtons() const {
    return _historyDeleteButtons;
}

// Runs on each changed signal, whichever list changed. The tags skip the work when their names are
// the same, the history doesn't.
void SearchMainPage::_render() {
    _renderTags();
    _renderHistory();
}

void SearchMainPage::_renderTags() {
    QList<QString> names;
    // A tag without a name still gets a chip, with empty text; a tap on it is turned away when the
    // results would be opened.
    for (const RecommendHotTagBean &tag : std::as_const(_viewModel->hotTagList))
        names << tag.name.value_or(QString());
    // Unchanged names keep their chips, so a reload of the history doesn't take the keyboard focus
    // from a tag. Order counts: the same names in another order are rebuilt.
    if (names == _shownTagNames && _chips.size() == names.size())
        return;
    _shownTagNames = names;
    // Deletion waits for the event loop, so a rebuild that happens during a chip's own click
    // doesn't destroy the object still sending the signal.
    for (QAbstractButton *chip : std::as_const(_chips))
        chip->deleteLater();
    _chips.clear();
    for (qsizetype i = 0; i < names.size(); ++i) {
        auto *chip = new SearchTagChip(names[i], _tagBox);
        chip->setObjectName(QStringLiteral("hotTag%1").arg(i));
        // The lambda keeps its own copy, as the local list is gone by the time of a click.
        const QString name = names[i];
        connect(chip, &QAbstractButton::clicked, this, [this, name] { startDetached(_openSearchResults(name)); });
        _tagBox->layout()->addWidget(chip);
        _chips << chip;
    }
}

void SearchMainPage::_renderHistory() {
    // Every row goes and comes again: the list is ten entries at most.
    while (QLayoutItem *item = _historyColumn->takeAt(0)) {
        if (QWidget *row = item->widget()) {
            // Hidden at once because the deletion comes later; the old row would otherwise stay
            // visible beside the new ones. The delay is needed, since the click that led here may
            // come from a button inside this row.
            row->hide();
            row->deleteLater();
        }
        // takeAt hands the layout item to the caller. Deleting it frees just the item, not the row
        // widget.
        delete item;
    }
    _historyButtons.clear();
    _historyDeleteButtons.clear();
    const QList<SearchResultBean> &entries = _viewModel->historyList;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString keyword = entries[i].keyword.value_or(QString());
        auto *row = new QWidget(_historyBox);
        auto *line = new QVBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(0);
        auto *top = new QHBoxLayout;
        top->setContentsMargins(0, 0, 0, 0);
        top->setSpacing(4);
        auto *button = new SearchHistoryKeyword(keyword, row);
        button->setObjectName(QStringLiteral("historyKeyword%1").arg(i));
        connect(button, &QAbstractButton::clicked, this,
                [this, keyword] { startDetached(_openSearchResults(keyword)); });
        top->addWidget(button, 1);
        auto *remove = new SearchHistoryDelete(keyword, row);
        remove->setObjectName(QStringLiteral("historyDelete%1").arg(i));
        // The index is the entry's place in the list as drawn now. Deleting entry 0 moves entry 1
        // to 0, so the rows must be rebuilt after each change or their buttons would point at the
        // wrong entries.
        const int index = int(i);
        connect(remove, &QAbstractButton::clicked, this,
                [this, index] { startDetached(_viewModel->deleteSearchHistory(QPointer<QWidget>(this), index)); });
        top->addWidget(remove, 0, Qt::AlignVCenter);
        line->addLayout(top);
        line->addWidget(searchMainDivider(row));
        _historyColumn->addWidget(row);
        _historyButtons << button;
        _historyDeleteButtons << remove;
    }
}

// The keyword is taken by value because the coroutine goes on after the caller's string may be
// gone.
QCoro::Task<> SearchMainPage::_openSearchResults(QString keyword) {
    // A second tap while one opening is under way is dropped, and so is a keyword made of nothing
    // but spaces.
    if (_isOpeningResults || keyword.trimmed().isEmpty())
        co_return;
    _isOpeningResults = true;
    // The page can be destroyed while the coroutine waits; this guarded pointer then turns null.
    const QPointer<SearchMainPage> self(this);
    std::exception_ptr failure;
    try {
        // The keyword goes as typed, spaces and all.
        const QVariantMap arguments{{QStringLiteral("Filter"), keyword}};
        Router *router = Router::of(this);
        // Without a router above the page, the shared navigator opens the same route with the same
        // arguments.
        QCoro::Task<QVariant> opening =
            router ? router->push(QStringLiteral("/search/programCollection"), arguments)
                   : NavigatorProxy::instance().pushNamed(QStringLiteral("/search/programCollection"), arguments);
        // What the opened page returns is not used; the wait matters just for its end.
        co_await std::move(opening);
    } catch (...) {
        // Kept for later so that the flag is cleared on failure too. Left set, it would block
        // every further opening from this page.
        failure = std::current_exception();
    }
    if (self)
        self->_isOpeningResults = false;
    if (failure)
        std::rethrow_exception(failure);
    // From here on members are used again, which is not allowed once the page is gone.
    if (!self)
        co_return;
    // The history is read again after the results, since the search just made may have changed it.
    QCoro::Task<> reloading = _viewModel->querySearchHistoryList(QPointer<QWidget>(this), true);
    co_await std::move(reloading);
}

// Pops the nearest router when it has something to pop, else the shared navigator, with the same
// result in both cases.
void SearchMainPage::_close(const QVariant &result) {
    Router *router = Router::of(this);
    if (router && router->canPop())
        router->pop(result);
    else
        NavigatorProxy::instance().pop(result);
}

void SearchMainPage::keyPressEvent(QKeyEvent *event) {
    // Qt passes a key that the focused child doesn't accept up to its parent, so Escape can close
    // the page while the cursor is in the field.
    if (event->key() == Qt::Key_Escape) {
        _close({});
        return;
    }
    QWidget::keyPressEvent(event);
}
