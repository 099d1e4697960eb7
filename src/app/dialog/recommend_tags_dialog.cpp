/*
 * Presents a bottom sheet of selectable tag chips and reports the choice back to whoever opened
 * it. The view model holds the tags, the selection and the page index; its changed signal redraws
 * the chips and schedules a check whether they fill the tag area. Chip presses, scrolling to the
 * end and that check only ask the view model to act, so what is shown is read from one place.
 * Closing goes through the page stack's pop, and the coroutine that opened the sheet returns the
 * popped value.
 */
#include "dialog/recommend_tags_dialog.h"

#include "design/my_theme.h"
#include "generated/l10n.h"
#include "route/app_router.h"
#include "route/page_stack.h"
#include "route/router.h"
#include "utils/guarded_context.h"
#include "utils/intl_utils.h"
#include "vm/dialog/recommend_tags_view_model.h"
#include "widget/accessible_leaf_button.h"
#include "widget/enter_clicks.h"
#include "widget/gradient_tag_chips.h"
#include "widget/line_icons.h"
#include "widget/text_label.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

const QColor RecommendTagsDialog::background(0xF7, 0xF9, 0xFF);

namespace {
const QString kTagsBackdropPath = QStringLiteral(":/images/support/bg_recommend_tags.webp");
const QColor kTagsTipGrey(0x88, 0x8A, 0x96);

// The close control: the close mark in a 48 × 48 press area.
class TagsSheetCloseButton : public EnterClicks<QAbstractButton> {
public:
    explicit TagsSheetCloseButton(QWidget *parent) : EnterClicks<QAbstractButton>(parent) {
        makeAccessibleLeafButton(this);
        setAccessibleName(QStringLiteral("关闭"));
        setObjectName(QStringLiteral("recommendTagsClose"));
        setFixedSize(48, 48);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The disc behind the mark is 36 pixels wide (48 less 6 on each side). A press doubles its
        // strength and more, alpha 26 against 12 for mere hover or keyboard focus.
        if (isDown() || underMouse() || hasFocus()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, isDown() ? 26 : 12));
            painter.drawEllipse(QRectF(rect()).adjusted(6, 6, -6, -6));
        }
        // A side of 20 in the 48 pixel button leaves an offset of (48 - 20) / 2 = 14, which
        // centres the mark.
        const int side = 20;
        painter.drawPixmap(
            QRect((width() - side) / 2, (height() - side) / 2, side, side),
            LineIcons::pixmap(LineIcons::Shape::close, side, QColor(0x33, 0x33, 0x33), devicePixelRatioF()));
    }
};

// The white bar along the bottom with a soft shadow at its upper edge.
class TagsSheetBottomBar : public QWidget {
public:
    explicit TagsSheetBottomBar(QWidget *parent) : QWidget(parent) {
        setObjectName(QStringLiteral("recommendTagsBottomBar"));
        setFixedHeight(RecommendTagsDialog::kBottomBarHeight);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        // The gradient runs over the same 6 pixels as the strip filled below, so the shadow has
        // faded out completely where the strip ends and leaves no visible edge.
        QLinearGradient shadow(0, 0, 0, 6);
        shadow.setColorAt(0, QColor(0, 0, 0, 22));
        shadow.setColorAt(1, QColor(0, 0, 0, 0));
        painter.fillRect(QRect(0, 0, width(), 6), shadow);
    }
};

// QVariant would also convert texts, doubles and booleans to a number, so the stored type is
// checked before any conversion: an int 3 passes, the text "3" does not.
bool tagsArgumentIsInteger(const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}
} // namespace

// Builds the column from top to bottom: close row, title, tips, tag area, bottom bar. The
// arguments are applied only after the widgets exist and before changed is connected, so filling
// the view model cannot set off a render or a fill check on a half-built sheet. The view model is
// a child of the sheet and is destroyed with it.
RecommendTagsDialog::RecommendTagsDialog(const QVariant &arguments, QWidget *parent)
    : QWidget(parent), _viewModel(new RecommendTagsViewModel(this)) {
    setObjectName(QStringLiteral("RecommendTagsDialog"));
    // paintEvent leaves the two top corners unpainted; without this attribute Qt would fill them
    // with the widget's background first.
    setAttribute(Qt::WA_NoSystemBackground);
    setMaximumWidth(kMaxSheetWidth);
    const std::shared_ptr<const S> texts = IntlUtils::localizations();
    const ThemeData &theme = MyTheme::getInstance().themeOf(this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *closeRow = new QHBoxLayout;
    closeRow->setContentsMargins(0, 4, 4, 0);
    closeRow->addStretch(1);
    _close = new TagsSheetCloseButton(this);
    // An invalid QVariant stands for closing without a choice.
    connect(_close, &QAbstractButton::clicked, this, [this] { _closeWith(QVariant()); });
    closeRow->addWidget(_close);
    column->addLayout(closeRow);

    _title = makePlainLabel(this);
    markAsHeading(_title);
    _title->setText(texts->selectorRecTagsStr());
    _title->setObjectName(QStringLiteral("recommendTagsTitle"));
    QFont titleFont = lightTheme().font(TextRole::titleLarge);
    titleFont.setPixelSize(22);
    titleFont.setWeight(QFont::Bold);
    _title->setFont(titleFont);
    _title->setStyleSheet(QStringLiteral("color: #1F1F1F;"));
    _title->setContentsMargins(15, 0, 15, 0);
    column->addWidget(_title);
    column->addSpacing(8);
    _tips = makePlainLabel(texts->selectorRecTagsTipsStr(), this);
    _tips->setObjectName(QStringLiteral("recommendTagsTips"));
    _tips->setFont(lightTheme().font(TextRole::bodyMedium));
    _tips->setStyleSheet(QStringLiteral("color: %1;").arg(kTagsTipGrey.name()));
    _tips->setContentsMargins(15, 0, 15, 0);
    _tips->setWordWrap(true);
    column->addWidget(_tips);
    column->addSpacing(10);

    GradientTagChips::Style style;
    style.spacing = 12;
    style.lineSpacing = 20;
    style.margin = 15;
    style.text = theme.dark ? QColor(Qt::white) : QColor(Qt::black);
    style.selectedText = style.text;
    style.background = Qt::white;
    // White chips on the sheet's near-white background need an edge to be seen.
    style.outline = QColor(0xE1, 0xE4, 0xF0);
    _chips = new GradientTagChips(style);
    // The chip index is used directly as an index into the view model's tags, which holds because
    // _render passes one text per tag in the same order. The range check covers an index that no
    // longer fits the current list.
    connect(_chips, &GradientTagChips::chipClicked, this, [this](int index) {
        if (index < 0 || index >= _viewModel->tags.size())
            return;
        _viewModel->addCheckedToList(_viewModel->tags.at(index).id.value_or(QString()));
    });
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("recommendTagsArea"));
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    // The chips are resized to the viewport's width and wrap into lines, so the area only ever
    // grows downwards.
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setWidget(_chips);
    // The tags lie on the sheet's own background (setWidget turned the chips' filling on).
    _scroll->viewport()->setAutoFillBackground(false);
    _chips->setAutoFillBackground(false);
    column->addWidget(_scroll, 1);

    auto *bar = new TagsSheetBottomBar(this);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(15, 14, 15, 14);
    _confirm = new QPushButton(texts->selectedStr(), bar);
    _confirm->setObjectName(QStringLiteral("recommendTagsConfirm"));
    _confirm->setCursor(Qt::PointingHandCursor);
    // The bar is 75 high with margins of 14 above and below, which leaves 47 and so room for these
    // 44. The style's radius of 22 is half of 44 and rounds the ends to half circles at that
    // height.
    _confirm->setMinimumHeight(44);
    _confirm->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont confirmFont = _confirm->font();
    confirmFont.setPixelSize(16);
    confirmFont.setWeight(QFont::DemiBold);
    _confirm->setFont(confirmFont);
    const QColor primary = theme.color(ColorRole::primary);
    _confirm->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none; "
                                           "border-radius: 22px; }"
                                           "QPushButton:pressed { background: %2; }"
                                           "QPushButton:disabled { background: %3; }")
                                .arg(primary.name(), primary.darker(115).name(), primary.lighter(160).name()));
    // _render disables the button while nothing is selected; the check for a missing id here also
    // guards the dereference below.
    connect(_confirm, &QPushButton::clicked, this, [this] {
        const std::optional<QString> id = _viewModel->selectedId();
        if (!id)
            return;
        // These are the keys _applyArguments reads, with types it accepts, so a result can be
        // passed back unchanged to reopen the sheet with the same tags, choice and page.
        _closeWith(QVariantMap{{QStringLiteral("id"), *id},
                               {QStringLiteral("data"), QVariant::fromValue(_viewModel->tags)},
                               {QStringLiteral("SkipCount"), _viewModel->pageIndex}});
    });
    barRow->addWidget(_confirm);
    column->addWidget(bar);

    _applyArguments(arguments);
    connect(_viewModel, &RecommendTagsViewModel::changed, this, [this] {
        _render();
        _scheduleFill();
    });
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &RecommendTagsDialog::_onScroll);
    // Changes made by _applyArguments reached no handler, so the first state has to be drawn
    // explicitly.
    _render();
}

RecommendTagsDialog::~RecommendTagsDialog() = default;

// Compares the exact stored type instead of asking whether a conversion is possible. An empty tag
// list is still a list and is returned as such; std::nullopt means that the variant holds
// something else or nothing.
std::optional<QList<RecommendHotTagBean>> RecommendTagsDialog::tagsOf(const QVariant &data) {
    if (data.metaType() != QMetaType::fromType<QList<RecommendHotTagBean>>())
        return std::nullopt;
    return data.value<QList<RecommendHotTagBean>>();
}

// Each entry is judged separately, so an unusable one leaves the view model's own value in place
// without affecting the others.
void RecommendTagsDialog::_applyArguments(const QVariant &arguments) {
    if (arguments.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap map = arguments.toMap();
    const QVariant id = map.value(QStringLiteral("id"));
    if (id.typeId() == QMetaType::QString)
        _viewModel->addCheckedToList(id.toString());
    if (const std::optional<QList<RecommendHotTagBean>> tags = tagsOf(map.value(QStringLiteral("data"))))
        _viewModel->setDialogData(*tags);
    const QVariant skip = map.value(QStringLiteral("SkipCount"));
    // The limits are tested on the 64-bit value, before it is narrowed to int: 3 becomes page
    // index 3, while -1 and 4294967295 are ignored.
    if (tagsArgumentIsInteger(skip) && skip.toLongLong() >= 0 && skip.toLongLong() <= std::numeric_limits<int>::max())
        _viewModel->pageIndex = int(skip.toLongLong());
}

// Rebuilds the two lists in step with the view model's tags. A tag without a name still gets an
// empty entry, since leaving it out would shift the later chips against the tags that the click
// handler looks up by index.
void RecommendTagsDialog::_render() {
    QStringList names;
    QList<bool> selected;
    for (const RecommendHotTagBean &tag : std::as_const(_viewModel->tags)) {
        names << tag.name.value_or(QString());
        selected << _viewModel->selectedIds.contains(tag.id.value_or(QString()));
    }
    _chips->setTexts(names);
    _chips->setSelected(selected);
    _confirm->setEnabled(_viewModel->selectedId().has_value());
}

void RecommendTagsDialog::_onScroll(int value) {
    // Only a move that reaches the very end asks for more; the scroll bar reports real changes only, so a wheel
    // turn at the end that moves nothing asks nothing.
    if (value != _scroll->verticalScrollBar()->maximum() || _viewModel->noMore)
        return;
    // The page is not awaited here; the handler of the view model's changed signal is what redraws
    // the chips.
    startDetached(_viewModel->queryTagLabelData());
}

// Several requests before the timer fires are merged into one check. The zero timer puts the check
// off until control is back in the event loop, after the current resize, show or change has been
// handled. With the sheet as its context, the timer does not fire once the sheet is destroyed.
void RecommendTagsDialog::_scheduleFill() {
    if (_fillScheduled)
        return;
    _fillScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the check, so that a change raised while it runs can schedule the next
        // one instead of being dropped.
        _fillScheduled = false;
        _fillIfShort();
    });
}

void RecommendTagsDialog::_fillIfShort() {
    // Tags that do not fill the area cannot be scrolled to their end, so the next page is loaded without it, for
    // as long as more may exist and the last page brought tags. A sheet without tags loads nothing.
    const RecommendTagsViewModel *m = _viewModel;
    // A hidden sheet is skipped because showEvent schedules a new check. The loading test keeps
    // this path from starting a second query on top of a running one.
    if (!isVisible() || m->tags.isEmpty() || m->noMore || !m->lastPageBroughtTags() || m->isLoading())
        return;
    const QWidget *room = _scroll->viewport();
    // With a viewport 300 high, chips needing 260 or exactly 300 cannot be scrolled, so a page is
    // loaded; at 340 the scroll bar takes over. A viewport without height has not been laid out
    // yet and says nothing about the fit.
    if (room->height() <= 0 || _chips->heightForWidth(room->width()) > room->height())
        return;
    startDetached(_viewModel->queryTagLabelData());
}

// Returns whether the sheet was popped. On false nothing has changed and the result is dropped.
bool RecommendTagsDialog::_closeWith(const QVariant &result) {
    // Only while the sheet is the top entry of its own stack: a close that lands late never pops what lies over it.
    const Router *router = Router::of(this);
    PageStack *stack = router ? router->navigator() : nullptr;
    if (!stack || stack->topWidget() != this)
        return false;
    stack->pop(result);
    return true;
}

QSize RecommendTagsDialog::sizeHint() const {
    // Not full-height: nine sixteenths of the window.
    const int room = parentWidget() ? parentWidget()->height() : 800;
    // A window 800 high gives 450. One 400 high would give 225, so the minimum of 277 is used
    // instead. Without a parent the height is taken as 800.
    return {kMaxSheetWidth, std::max(room * 9 / 16, minimumSizeHint().height())};
}

QSize RecommendTagsDialog::minimumSizeHint() const {
    // The height adds up to 48 + 4 + 70 + 75 + 80 = 277; the 48 and 4 are the close button and the
    // margin above it.
    return {280, 48 + 4 + 70 + kBottomBarHeight + 80};
}

void RecommendTagsDialog::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Rounded at the top, square where the sheet meets the window's bottom edge.
    QPainterPath shape;
    const QRectF area(rect());
    shape.addRoundedRect(area, kTopRadius, kTopRadius);
    shape.addRect(area.adjusted(0, kTopRadius, 0, 0));
    // The rounded and the square shape overlap. The default odd-even rule would leave that overlap
    // as a hole; the winding rule fills it, and simplified() then merges both into a single
    // outline.
    shape.setFillRule(Qt::WindingFill);
    const QPainterPath outline = shape.simplified();
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawPath(outline);
    if (!_backdrop.isNull()) {
        // The image is a plain rectangle, so without the clip it would cover the rounded top
        // corners. If it could not be read, the sheet shows its background colour only.
        painter.setClipPath(outline);
        painter.drawImage(QRectF(0, 0, width(), kBackgroundHeight), _backdrop);
    }
}

void RecommendTagsDialog::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The drawing is rendered at the size it is shown at, so it stays sharp at any width.
    const qreal dpr = devicePixelRatioF();
    // A sheet 640 wide at a ratio of 1.5 needs 960 × 435 pixels. The lower limit of 1 keeps the
    // requested width valid while the sheet has none.
    const QSize pixels(qMax(1, qRound(width() * dpr)), qRound(kBackgroundHeight * dpr));
    // The size of an image is counted in device pixels, so this compares like with like. A change
    // of height alone keeps the image, and the null image at the start differs from every
    // requested size and gets loaded.
    if (_backdrop.size() != pixels) {
        QImageReader reader(kTagsBackdropPath);
        reader.setScaledSize(pixels);
        _backdrop = reader.read();
        _backdrop.setDevicePixelRatio(dpr);
    }
    // A larger area may no longer be filled by the tags loaded so far.
    _scheduleFill();
}

// Checks that ran while the sheet was hidden did nothing, so showing it has to schedule one.
void RecommendTagsDialog::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    _scheduleFill();
}

QCoro::Task<QVariant> RecommendTagsDialog::open(QWidget *context, QVariantMap arguments) {
    // The router around the context comes first; the application's own router steps in when there
    // is no context or none is found around it.
    Router *router = context ? Router::of(context) : nullptr;
    if (!router)
        router = AppRouter::router();
    if (!router || !router->navigator())
        co_return QVariant();
    // The sheet is created only after the navigator check, so the early return above has nothing
    // to delete. It has no parent at this point and is handed straight to the router.
    QCoro::Task<QVariant> shown = router->showBottomSheet(new RecommendTagsDialog(arguments));
    const QVariant result = co_await std::move(shown);
    co_return result;
}
