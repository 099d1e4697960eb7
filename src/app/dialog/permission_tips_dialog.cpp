#include "dialog/permission_tips_dialog.h"

#include "design/my_theme.h"
#include "generated/l10n.h"
#include "route/router.h"
#include "utils/app_utils.h"
#include "utils/intl_utils.h"
#include "widget/text_label.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int kSideMargin = 30;
constexpr int kPadding = 15;
constexpr int kButtonHeight = 40;
constexpr int kMaxBoxWidth = 480;

QPushButton *button(const QString &text, const QString &background, const QString &color, QWidget *parent) {
    auto *result = new QPushButton(text, parent);
    result->setFixedHeight(kButtonHeight);
    result->setCursor(Qt::PointingHandCursor);
    result->setAccessibleName(text);
    result->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 5px; background: %1; color: %2; }"
                                         "QPushButton:pressed { padding-top: 1px; }")
                              .arg(background, color));
    return result;
}
} // namespace

PermissionTipsDialog::PermissionTipsDialog(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PermissionTipsDialog"));
    setAttribute(Qt::WA_NoSystemBackground);
    // It fills the layer and places its box itself, so a press beside the box reaches it.
    setProperty("dialogInset", 0);
    const ThemeData &theme = MyTheme::getInstance().lightTheme;
    const std::shared_ptr<const S> texts = IntlUtils::localizations();

    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
    _scroll->viewport()->setAutoFillBackground(false);

    // The scrolled column; the white box behind it is painted by the dialog over the scroll area's place.
    _box = new QWidget();
    _box->setObjectName(QStringLiteral("permissionBox"));
    _title = makePlainLabel(texts->appName() + texts->requestStr() + AppUtils::permissionTypeStr(), _box);
    _title->setAlignment(Qt::AlignCenter);
    _title->setWordWrap(true);
    QFont titleFont = theme.font(TextRole::bodyLarge);
    titleFont.setWeight(QFont::DemiBold);
    _title->setFont(titleFont);
    _title->setStyleSheet(QStringLiteral("color: black;"));

    _content = makePlainLabel(AppUtils::permissionTipsContentStr(), _box);
    _content->setAlignment(Qt::AlignCenter);
    _content->setWordWrap(true);
    _content->setFont(theme.font(TextRole::bodyMedium));
    _content->setStyleSheet(QStringLiteral("color: black;"));

    QFont buttonFont = theme.font(TextRole::bodyMedium);
    _next = button(texts->nextStr(), theme.color(ColorRole::primary).name(), QStringLiteral("white"), _box);
    _next->setFont(buttonFont);
    _return = button(texts->returnStr(), QStringLiteral("rgba(128, 128, 128, 60)"), QStringLiteral("black"), _box);
    _return->setFont(buttonFont);
    connect(_next, &QPushButton::clicked, this, [this] {
        close(QVariantMap{{QStringLiteral("cameraBackData"), true}});
    });
    connect(_return, &QPushButton::clicked, this, [this] { close(QVariant()); });

    auto *column = new QVBoxLayout(_box);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(0);
    column->addStretch(1);
    column->addWidget(_title);
    column->addSpacing(10);
    column->addWidget(_content);
    column->addSpacing(30);
    column->addWidget(_next);
    column->addSpacing(10);
    column->addWidget(_return);
    column->addStretch(1);
    _scroll->setWidget(_box);
    // The scroll area fills the widget it is given; the box behind it is painted by the dialog.
    _box->setAutoFillBackground(false);
}

QCoro::Task<QVariant> PermissionTipsDialog::show(QWidget *context) {
    Router *router = Router::of(context);
    if (!router)
        throw RouterError("no router to show the dialog with");
    co_return co_await router->showDialog(new PermissionTipsDialog);
}

QWidget *PermissionTipsDialog::box() const {
    return _scroll;
}

QSize PermissionTipsDialog::sizeHint() const {
    const QWidget *area = parentWidget() ? parentWidget() : window();
    return area->size();
}

void PermissionTipsDialog::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    layoutBox();
}

void PermissionTipsDialog::layoutBox() {
    // 30 to the left and right, a third of the height above and below; the content scrolls inside. A wide
    // window keeps the box at a readable width instead of stretching it across the screen.
    const int vertical = height() / 3;
    const int boxWidth = std::min(std::max(0, width() - 2 * kSideMargin), kMaxBoxWidth);
    const QRect area((width() - boxWidth) / 2, vertical, boxWidth, std::max(0, height() - 2 * vertical));
    const int buttonWidth = std::max(0, boxWidth - 2 * kPadding);
    _next->setFixedWidth(buttonWidth);
    _return->setFixedWidth(buttonWidth);
    _scroll->setGeometry(area);
}

void PermissionTipsDialog::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(_scroll->geometry()), 10, 10);
}

void PermissionTipsDialog::mousePressEvent(QMouseEvent *event) {
    // Presses on the box land on its children; one that reaches the dialog was beside the box.
    event->accept();
    if (!_scroll->geometry().contains(event->position().toPoint()))
        close(QVariant());
}

void PermissionTipsDialog::close(const QVariant &result) {
    if (Router *router = Router::of(this))
        router->pop(result);
}
