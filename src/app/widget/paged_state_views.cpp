/*
 * Builds the widgets a paged list shows while it has no rows, and the stock error row that follows
 * them. The first-page builders start from stateFrame, which returns an outer view and hands back
 * the column layout of an inner box; they fill that column with icons, labels and a button, and
 * close it with a stretch. Views are returned without a parent, so the caller has to take
 * ownership. Object names set here are the link to retryButton and messageLabel, which search a
 * finished view by name. install gives a list the loading view at once and the other two as makers
 * that build on demand.
 */
#include "widget/paged_state_views.h"

#include "design/my_theme.h"
#include "widget/accessible_leaf_button.h"
#include "widget/circular_progress_indicator.h"
#include "widget/paged_list_view.h"
#include "widget/text_label.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
const QColor kStateGrey(0x9E, 0x9E, 0x9E);
const QColor kStateHintGrey(0xBD, 0xBD, 0xBD);
constexpr int kStateGap = 16;
constexpr int kStateIconSide = 48;

// The room the list gives, with the content either in a fixed box at its top, centred, or topOffset below the top.
QWidget *stateFrame(int boxHeight, QVBoxLayout **content, int topOffset = -1) {
    auto *view = new QWidget;
    // An offset of 120 asks for at least 160, whatever boxHeight is; without an offset the minimum
    // is the box itself, and a boxHeight of 0 sets none.
    view->setMinimumHeight(topOffset >= 0 ? topOffset + 40 : boxHeight);
    auto *outer = new QVBoxLayout(view);
    // The default offset of -1 means "no offset" and must not reach the margins as a negative
    // number.
    outer->setContentsMargins(16, std::max(topOffset, 0), 16, 0);
    outer->setSpacing(0);
    auto *box = new QWidget(view);
    // At 0 the box keeps the height its content needs, which the centring below relies on.
    if (boxHeight > 0)
        box->setFixedHeight(boxHeight);
    *content = new QVBoxLayout(box);
    (*content)->setContentsMargins(0, 0, 0, 0);
    (*content)->setSpacing(0);
    // This stretch and the one each builder adds at the end share the spare height, so the content
    // is centred in the box. With an offset it is left out, and the content begins at the box's
    // top edge.
    if (topOffset < 0)
        (*content)->addStretch(1);
    // A single stretch below pins the box to the top: in a room of 600, a box of 300 takes the
    // upper half. Otherwise equal stretches centre it: content 140 high in that room gets 230
    // above and 230 below.
    if (boxHeight > 0 || topOffset >= 0) {
        outer->addWidget(box);
        outer->addStretch(1);
    } else {
        outer->addStretch(1);
        outer->addWidget(box);
        outer->addStretch(1);
    }
    return view;
}

// A pixelSize of 0 keeps the size of the theme's body font; a positive one replaces only the size,
// not the family or weight.
QLabel *stateText(const QString &text, const QColor &color, int pixelSize, QWidget *parent) {
    auto *label = makePlainLabel(text, parent);
    QFont font = lightTheme().font(TextRole::bodyMedium);
    if (pixelSize > 0)
        font.setPixelSize(pixelSize);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    // A style sheet, not the palette: the app's style sheet would paint its own text colour over a palette.
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name()));
    // messageLabel looks for this name. A builder that adds a second label renames that one, so a
    // view keeps one label under this name.
    label->setObjectName(QStringLiteral("pagedStateText"));
    return label;
}

// The picture only decorates the text beside it, so its accessible name is left empty.
QLabel *stateIcon(LineIcons::Shape shape, const QColor &color, QWidget *parent, int side = kStateIconSide) {
    auto *icon = makePlainLabel(parent);
    icon->setPixmap(LineIcons::pixmap(shape, side, color));
    icon->setAlignment(Qt::AlignCenter);
    icon->setAccessibleName(QString());
    return icon;
}

// The stock next-page error: its text over a small refresh icon, the whole row one button.
class StockNextPageRetry : public QAbstractButton {
public:
    // The text is set twice: paintEvent draws text(), while assistive technology reads the
    // accessible name. The font is set on the widget, not just on the painter, because paintEvent
    // measures with fontMetrics().
    explicit StockNextPageRetry(const QString &text) {
        makeAccessibleLeafButton(this);
        setText(text);
        setAccessibleName(text);
        setObjectName(QStringLiteral("pagedNextPageRetry"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setFixedHeight(PagedListView::kEndRowHeight);
        QFont font = lightTheme().font(TextRole::bodyMedium);
        font.setPixelSize(14);
        setFont(font);
    }
    // The width of 0 expresses no wish: the row takes the width it is given, and only the height
    // matters.
    QSize sizeHint() const override { return {0, PagedListView::kEndRowHeight}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor ink = lightTheme().color(ColorRole::onSurface);
        const int textHeight = fontMetrics().height();
        constexpr int kIcon = 16;
        constexpr int kGap = 4;
        // Centres text, gap and icon as one block. In a row 60 high with text 20 high, top is (60
        // - 20 - 4 - 16) / 2 = 10, so the text spans 10 to 30 and the icon 34 to 50.
        const int top = (height() - textHeight - kGap - kIcon) / 2;
        painter.setFont(font());
        painter.setPen(ink);
        painter.drawText(QRect(16, top, width() - 32, textHeight), Qt::AlignCenter, text());
        // The target rectangle is in logical pixels; passing the device pixel ratio lets the icon
        // be made for the screen's real resolution.
        painter.drawPixmap(QRect((width() - kIcon) / 2, top + textHeight + kGap, kIcon, kIcon),
                           LineIcons::pixmap(LineIcons::Shape::refresh, kIcon, ink, devicePixelRatioF()));
        if (hasFocus()) {
            painter.setPen(QPen(lightPrimary(), 1.2));
            painter.setBrush(Qt::NoBrush);
            // The focus ring reaches 12 past the text on either side and follows the text's width,
            // not the row's.
            const int w = fontMetrics().horizontalAdvance(text()) + 24;
            painter.drawRoundedRect(QRectF((width() - w) / 2.0, 4, w, height() - 8), 6, 6);
        }
    }
    // The base class already handles Space. Enter goes through click(), so it emits the same
    // clicked signal as the mouse and needs no connection of its own. Returning without ignoring
    // the event keeps the key from going on to the parent.
    void keyPressEvent(QKeyEvent *event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }
};
} // namespace

namespace PagedStateViews {

// The header declares these extern, which gives them external linkage; a const at namespace scope
// would otherwise be private to this file. Static initialisers in other files must not read them,
// as the order of initialisation between files is not fixed.
const QString stockErrorTitle = QStringLiteral("Something went wrong");
const QString stockErrorMessage =
    QStringLiteral("The application has encountered an unknown error.\nPlease try again later.");
const QString stockRetryText = QStringLiteral("Try Again");
const QString stockNextPageErrorText = QStringLiteral("Something went wrong. Tap to try again.");

QWidget *loading(const QString &text, int boxHeight) {
    QVBoxLayout *content = nullptr;
    QWidget *view = stateFrame(boxHeight, &content);
    view->setAccessibleName(text);
    // The layout's parentWidget() is the inner box, so the spinner and the text become its
    // children and are deleted with the view.
    auto *spinner = new CircularProgressIndicator(lightPrimary(), 4, content->parentWidget());
    spinner->setFixedSize(36, 36);
    content->addWidget(spinner, 0, Qt::AlignHCenter);
    content->addSpacing(kStateGap);
    const TextStyle &body = lightTheme().textStyle(TextRole::bodyMedium);
    // An invalid colour's name() is black, so a body style without a colour needs this dark grey
    // in its place.
    content->addWidget(
        stateText(text, body.color.isValid() ? body.color : QColor(0x33, 0x33, 0x33), 0, content->parentWidget()));
    content->addStretch(1);
    return view;
}

QWidget *failed(const QString &text, int boxHeight, std::function<void()> onRetry, const FailedLook &look) {
    QVBoxLayout *content = nullptr;
    QWidget *view = stateFrame(boxHeight, &content);
    QWidget *box = content->parentWidget();
    content->addWidget(stateIcon(LineIcons::Shape::errorCircle, look.icon, box));
    content->addSpacing(kStateGap);
    content->addWidget(stateText(text, look.text, 0, box));
    content->addSpacing(kStateGap);
    auto *retry = new QPushButton(QStringLiteral("重试"), box);
    retry->setObjectName(QStringLiteral("pagedRetryButton"));
    retry->setAccessibleName(QStringLiteral("重试"));
    retry->setCursor(Qt::PointingHandCursor);
    retry->setMinimumSize(88, 36);
    // The radius of 18 is half the minimum height of 36, which rounds the ends fully. The focus
    // border's colour puts alpha first: 33 is the opacity, over black.
    retry->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 18px;"
                                        " padding: 0 20px; } QPushButton:focus { border: 2px solid #33000000; }")
                             .arg(lightPrimary().name()));
    // With view as the context the connection ends when the view is destroyed. Calling an empty
    // std::function throws, so a view made without a callback needs the check.
    QObject::connect(retry, &QPushButton::clicked, view, [onRetry = std::move(onRetry)] {
        if (onRetry)
            onRetry();
    });
    content->addWidget(retry, 0, Qt::AlignHCenter);
    content->addStretch(1);
    return view;
}

QWidget *empty(std::optional<LineIcons::Shape> icon, const QString &text, int boxHeight, const EmptyLook &look) {
    QVBoxLayout *content = nullptr;
    QWidget *view = stateFrame(boxHeight, &content, look.topOffset);
    QWidget *box = content->parentWidget();
    // The gap belongs to the icon: without one, the text is the first thing in the column and no
    // blank space pushes it off centre.
    if (icon) {
        content->addWidget(stateIcon(*icon, kStateGrey, box, look.iconSize));
        content->addSpacing(kStateGap);
    }
    content->addWidget(stateText(text, kStateGrey, look.fontSize, box));
    if (!look.hint.isEmpty()) {
        content->addSpacing(8);
        QLabel *hint = stateText(look.hint, kStateHintGrey, 14, box);
        // Renamed so that messageLabel still means the main text.
        hint->setObjectName(QStringLiteral("pagedStateHint"));
        content->addWidget(hint);
    }
    content->addStretch(1);
    return view;
}

QWidget *stockFirstPageError(std::function<void()> onRetry) {
    QVBoxLayout *content = nullptr;
    QWidget *view = stateFrame(0, &content);
    QWidget *box = content->parentWidget();
    const QColor ink = lightTheme().color(ColorRole::onSurface);
    QLabel *title = stateText(stockErrorTitle, ink, 20, box);
    // Starts from the label's own font so the size of 20 survives; only the weight changes.
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    // Without its own name the title, added first, could be what messageLabel finds instead of the
    // message.
    title->setObjectName(QStringLiteral("pagedStateTitle"));
    content->addWidget(title);
    content->addSpacing(kStateGap);
    content->addWidget(stateText(stockErrorMessage, ink, 0, box));
    content->addSpacing(kStateGap * 3);
    auto *retry = new QPushButton(stockRetryText, box);
    retry->setObjectName(QStringLiteral("pagedRetryButton"));
    retry->setAccessibleName(stockRetryText);
    retry->setCursor(Qt::PointingHandCursor);
    retry->setIcon(LineIcons::icon(LineIcons::Shape::refresh, 18, Qt::white));
    retry->setIconSize(QSize(18, 18));
    retry->setMinimumSize(140, 40);
    retry->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 20px;"
                                        " padding: 0 20px; font-size: 15px; }"
                                        " QPushButton:focus { border: 2px solid #33000000; }")
                             .arg(lightPrimary().name()));
    QObject::connect(retry, &QPushButton::clicked, view, [onRetry = std::move(onRetry)] {
        if (onRetry)
            onRetry();
    });
    content->addWidget(retry, 0, Qt::AlignHCenter);
    content->addStretch(1);
    return view;
}

QWidget *stockNextPageError(std::function<void()> onRetry) {
    auto *row = new StockNextPageRetry(stockNextPageErrorText);
    // Mouse, Space and Enter all arrive here as clicked. The row is both sender and context, so
    // the callback is released with it.
    QObject::connect(row, &QAbstractButton::clicked, row, [onRetry = std::move(onRetry)] {
        if (onRetry)
            onRetry();
    });
    return row;
}

// findChild searches through all levels, so it reaches the button inside the box. The stock
// first-page error uses the same name and is found too; the stock next-page row is neither a
// QPushButton nor so named, and gives null.
QPushButton *retryButton(QWidget *view) {
    return view ? view->findChild<QPushButton *>(QStringLiteral("pagedRetryButton")) : nullptr;
}

QLabel *messageLabel(QWidget *view) {
    return view ? view->findChild<QLabel *>(QStringLiteral("pagedStateText")) : nullptr;
}

// The makers run later, so they hold copies of the texts and the callback and do not depend on the
// caller's arguments. The error maker passes onRetry on by copy, so it stays usable if the maker
// runs again.
void install(PagedListView *list, const FirstPageTexts &texts, std::function<void()> onRetry) {
    list->setStateView(PagedListView::StateView::firstPageProgress, loading(texts.loading, texts.boxHeight));
    // Built when first shown: most lists never fail nor come back empty.
    list->setStateViewMaker(PagedListView::StateView::firstPageError, [texts, onRetry = std::move(onRetry)] {
        return failed(texts.failed, texts.boxHeight, onRetry, texts.failedLook);
    });
    list->setStateViewMaker(PagedListView::StateView::noItems, [texts] {
        // topOffset is not named and stays -1, so boxHeight alone decides where the content
        // stands.
        return empty(
            texts.emptyIcon, texts.empty, texts.boxHeight,
            EmptyLook{.fontSize = texts.emptyFontSize, .hint = texts.emptyHint, .iconSize = texts.emptyIconSize});
    });
}

} // namespace PagedStateViews
