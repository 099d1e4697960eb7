/*
 * Builds a fixed-height row that holds a rounded input field with its icon buttons and a text
 * button beside it. The constructor does all the wiring: the text object passed in is bound to the
 * line edit, and Enter and the clicks are passed on as the bar's own signals, with no action taken
 * here. The two local button classes paint themselves, so hover, press and focus look alike in
 * both. The options decide the labels and whether the search button exists.
 */
#include "screen/search/search_bar.h"

#include "design/my_theme.h"
#include "generated/l10n.h"
#include "utils/intl_utils.h"
#include "utils/screen_metrics.h"
#include "widget/accessible_leaf_button.h"
#include "widget/asset_image.h"
#include "widget/enter_clicks.h"
#include "widget/line_icons.h"
#include "widget/text_editing_controller.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const QColor kSearchPillGrey(0xF2, 0xF3, 0xF5);
const QColor kSearchIconGrey(0x8A, 0x8A, 0x8A);

// A small round icon button inside the field: a light ink on hover and a ring while it has the keyboard.
class SearchFieldButton : public EnterClicks<QToolButton> {
public:
    // The widget is always 30 by 30; iconSide sets just the size of the picture drawn in its
    // middle.
    SearchFieldButton(LineIcons::Shape shape, int iconSide, const QString &name, QWidget *parent)
        : EnterClicks<QToolButton>(parent), _shape(shape), _iconSide(iconSide) {
        makeAccessibleLeafButton(this);
        setObjectName(name);
        setFixedSize(30, 30);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAutoRaise(true);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (underMouse() || isDown()) {
            painter.setPen(Qt::NoPen);
            // Pressed is darker than hovered: alpha 30 against 16.
            painter.setBrush(QColor(0, 0, 0, isDown() ? 30 : 16));
            painter.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
        }
        if (hasFocus()) {
            // The 1.5 inset leaves room for the pen, which reaches 0.75 beyond the ellipse's edge
            // and would otherwise be cut off by the widget.
            painter.setPen(QPen(lightPrimary(), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
        }
        // The screen's pixel ratio is passed along so that the icon can be made for the display,
        // while the position below is in logical pixels: a 14 px icon lands at 8, 8.
        const QPixmap icon = LineIcons::pixmap(_shape, _iconSide, kSearchIconGrey, devicePixelRatioF());
        painter.drawPixmap((width() - _iconSide) / 2, (height() - _iconSide) / 2, icon);
    }

private:
    LineIcons::Shape _shape;
    int _iconSide;
};

// "取消": the theme's text colour, no frame, a rounded ring while it has the keyboard.
class SearchCancelButton : public EnterClicks<QPushButton> {
public:
    using EnterClicks<QPushButton>::EnterClicks;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (underMouse() || isDown() || hasFocus()) {
            // One rounded rectangle serves both states: focus alone gives a ring with no fill, the
            // mouse alone a fill with no ring, and both together give both.
            painter.setPen(hasFocus() ? QPen(lightPrimary(), 1.5) : Qt::NoPen);
            painter.setBrush(underMouse() || isDown() ? QColor(0, 0, 0, isDown() ? 30 : 14) : Qt::transparent);
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 4, -1, -4), 6, 6);
        }
        painter.setFont(font());
        painter.setPen(lightTheme().color(ColorRole::onSurface));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};
} // namespace

SearchBar::SearchBar(TextEditingController *text, const SearchBarOptions &options, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("searchBar"));
    // The bar reaches up under the status bar. With a status bar of 24 it is 80 high, the top
    // margin is 34 and the bottom margin 10, which keeps the 36 px field centred in the lower 56.
    const int top = int(ScreenStatics::statusBarHeight());
    setFixedHeight(kBarHeight + top);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(15, top + (kBarHeight - kFieldHeight) / 2, 8, (kBarHeight - kFieldHeight) / 2);
    row->setSpacing(6);

    _pill = new QFrame(this);
    _pill->setObjectName(QStringLiteral("searchPill"));
    _pill->setFixedHeight(kFieldHeight);
    // The selector names this one frame, so the style doesn't spread to the widgets inside it. A
    // radius of half the height, 18, makes the ends full half circles.
    _pill->setStyleSheet(QStringLiteral("QFrame#searchPill { background: %1; border-radius: %2px; }")
                             .arg(kSearchPillGrey.name())
                             .arg(kFieldHeight / 2));
    auto *inside = new QHBoxLayout(_pill);
    inside->setContentsMargins(12, 0, 4, 0);
    inside->setSpacing(6);
    auto *icon = new AssetImage(QStringLiteral(":/images/support/ic_search.webp"), QSize(16, 16), _pill);
    // The picture is decoration; the field beside it carries the meaning for a screen reader.
    hideFromAccessibility(icon);
    inside->addWidget(icon, 0, Qt::AlignVCenter);

    _field = new QLineEdit(_pill);
    _field->setObjectName(QStringLiteral("searchField"));
    _field->setFrame(false);
    // Lets the grey of the surrounding frame show through.
    _field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    _field->setPlaceholderText(IntlUtils::localizations()->hintRecommendSearch());
    QFont font = lightTheme().font(TextRole::bodyMedium);
    // Replaces the theme's size but keeps its family. The cancel button below uses the same font.
    font.setPixelSize(14);
    _field->setFont(font);
    if (!options.fieldLabel.isEmpty())
        _field->setAccessibleName(options.fieldLabel);
    text->bind(_field);
    // Signal to signal: the text isn't passed along, so a receiver reads it from the bound text
    // object.
    connect(_field, &QLineEdit::returnPressed, this, &SearchBar::submitted);
    inside->addWidget(_field, 1);

    _clear = new SearchFieldButton(LineIcons::Shape::close, 14, QStringLiteral("clearButton"), _pill);
    _clear->setAccessibleName(options.clearLabel);
    if (options.clearTooltip)
        _clear->setToolTip(options.clearLabel);
    connect(_clear, &QAbstractButton::clicked, this, &SearchBar::clearClicked);
    inside->addWidget(_clear, 0, Qt::AlignVCenter);

    // Without this option _search stays null, and so does what searchButton() returns; callers
    // must check it.
    if (options.searchButton) {
        _search = new SearchFieldButton(LineIcons::Shape::search, 18, QStringLiteral("searchButton"), _pill);
        _search->setAccessibleName(QStringLiteral("搜索"));
        _search->setToolTip(QStringLiteral("搜索"));
        connect(_search, &QAbstractButton::clicked, this, &SearchBar::searchClicked);
        inside->addWidget(_search, 0, Qt::AlignVCenter);
    }
    // The stretch of 1 gives the field all the width that the fixed cancel button leaves.
    row->addWidget(_pill, 1, Qt::AlignVCenter);

    _cancel = new SearchCancelButton(IntlUtils::localizations()->cancel(), this);
    _cancel->setObjectName(QStringLiteral("cancelButton"));
    // The accessible name comes from the options and may differ from the visible, localized text.
    _cancel->setAccessibleName(options.cancelLabel);
    _cancel->setCursor(Qt::PointingHandCursor);
    _cancel->setFocusPolicy(Qt::StrongFocus);
    _cancel->setFont(font);
    _cancel->setFixedSize(52, kFieldHeight);
    connect(_cancel, &QAbstractButton::clicked, this, &SearchBar::cancelClicked);
    row->addWidget(_cancel, 0, Qt::AlignVCenter);
}
