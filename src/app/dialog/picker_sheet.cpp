/*
 * Lays out the header with its two buttons above an empty body that subclasses fill, and paints
 * the background itself. showSheet() finds a router, shows the sheet and waits; the buttons end
 * that wait by popping through the navigation facade. Confirming wraps the subclass's
 * pickedValue() in a map, so callers can tell a choice from a dismissal.
 */
#include "dialog/picker_sheet.h"

#include "design/my_theme.h"
#include "navigate/navigate_utils.h"
#include "route/app_router.h"
#include "route/router.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr qreal kCornerRadius = 16;
const QColor kHeaderGrey(0xF5, 0xF5, 0xF5);
const QColor kGrey(0x75, 0x75, 0x75);
const QColor kBlue(0x21, 0x96, 0xF3);

QPushButton *headerButton(const QString &text, const QColor &color, const QString &name, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    QFont font = button->font();
    font.setPixelSize(16);
    button->setFont(font);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 8px 16px; background: transparent;"
                                         " color: %1; }"
                                         "QPushButton:hover { background: rgba(0, 0, 0, 12); border-radius: 8px; }"
                                         "QPushButton:pressed { background: rgba(0, 0, 0, 24); border-radius: 8px; }")
                              .arg(color.name()));
    return button;
}
} // namespace

PickerSheet::PickerSheet(int height, QWidget *parent) : QWidget(parent), _height(height) {
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    // Only the height is fixed; the width is left to whoever places the sheet.
    setFixedHeight(height);

    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("pickerSheetHeader"));
    header->setFixedHeight(kHeaderHeight);
    _cancel = headerButton(QStringLiteral("取消"), kGrey, QStringLiteral("cancelButton"), header);
    _confirm = headerButton(QStringLiteral("确认"), kBlue, QStringLiteral("confirmButton"), header);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(4, 0, 4, 0);
    headerRow->addWidget(_cancel);
    headerRow->addStretch();
    headerRow->addWidget(_confirm);
    connect(_cancel, &QPushButton::clicked, this, [] { NavigatorProxy::instance().pop(); });
    // pickedValue() is read at the click, so it reflects the latest selection, and the subclass is
    // fully constructed by then.
    connect(_confirm, &QPushButton::clicked, this, [this] {
        NavigatorProxy::instance().pop(QVariantMap{{QStringLiteral("data"), pickedValue()}});
    });

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header);
    _body = new QVBoxLayout;
    _body->setContentsMargins(0, 0, 0, 0);
    _body->setSpacing(0);
    // The body takes all height below the header: a 240 pixel sheet leaves 188.
    column->addLayout(_body, 1);
}

void PickerSheet::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Rounded at the top, square where the sheet meets the window's bottom edge.
    QPainterPath shape;
    const QRectF area(rect());
    shape.addRoundedRect(area, kCornerRadius, kCornerRadius);
    // Covers everything from 16 pixels down, which squares off the two lower rounded corners.
    shape.addRect(area.adjusted(0, kCornerRadius, 0, 0));
    // The two shapes overlap. With the default odd-even rule the overlap would count as outside,
    // so winding must be set before simplified() merges them.
    shape.setFillRule(Qt::WindingFill);
    const QPainterPath outline = shape.simplified();
    painter.setPen(Qt::NoPen);
    painter.setBrush(MyTheme::getInstance().themeOf(this).color(ColorRole::surface));
    painter.drawPath(outline);
    // Keeps the grey header strip inside the rounded top corners.
    painter.setClipPath(outline);
    painter.fillRect(QRectF(0, 0, width(), kHeaderHeight), kHeaderGrey);
}

// Takes charge of the sheet, which callers create without a parent. The context's own router is
// preferred; a null context or one without a router falls back to the application's.
QCoro::Task<QVariant> PickerSheet::showSheet(QWidget *context, PickerSheet *sheet) {
    Router *router = context ? Router::of(context) : nullptr;
    if (!router)
        router = AppRouter::router();
    if (!router || !router->navigator()) {
        // Nothing else owns the sheet yet, so it would leak if it were not deleted here.
        delete sheet;
        co_return QVariant();
    }
    QCoro::Task<QVariant> shown = router->showBottomSheet(sheet);
    const QVariant result = co_await std::move(shown);
    co_return result;
}
