/*
 * Shows one message on a rounded card that the widget paints itself, with labels and a button laid
 * out over it. The static entry point finds a router from the context widget, hands it a new
 * dialog and waits for the router's task; a click on the button then pops the router that is found
 * from the dialog. The size hint repeats the layout's margins and gaps as plain numbers, so a
 * change in one needs the same change in the other.
 */
#include "screen/scan/scan_result_dialog.h"

#include "design/my_theme.h"
#include "route/router.h"
#include "widget/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int kMaxWidth = 400;
constexpr int kMinWidth = 280;
} // namespace

ScanResultDialog::ScanResultDialog(const QString &title, const QString &message, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ScanResultDialog"));
    // Leaves the corners outside the painted rounded card see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(title);
    const ThemeData &theme = MyTheme::getInstance().lightTheme;

    _title = makePlainLabel(title, this);
    QFont titleFont = theme.font(TextRole::titleLarge);
    _title->setFont(titleFont);
    _title->setStyleSheet(QStringLiteral("color: %1;").arg(theme.color(ColorRole::onSurface).name()));
    _message = makePlainLabel(message, this);
    _message->setWordWrap(true);
    _message->setFont(theme.font(TextRole::bodyMedium));
    _message->setStyleSheet(QStringLiteral("color: %1;").arg(theme.color(ColorRole::onSurfaceVariant).name()));
    _ok = new QPushButton(QStringLiteral("OK"), this);
    _ok->setFont(theme.font(TextRole::labelLarge));
    _ok->setCursor(Qt::PointingHandCursor);
    _ok->setMinimumSize(64, 40);
    _ok->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 20px; padding: 0 12px; "
                                      "background: transparent; color: %1; }"
                                      "QPushButton:hover { background: rgba(65, 105, 225, 20); }"
                                      "QPushButton:pressed { background: rgba(65, 105, 225, 40); }")
                           .arg(theme.color(ColorRole::primary).name()));
    // The router is looked up at the click, because show builds the dialog without a parent. If
    // none is found, the click does nothing.
    connect(_ok, &QPushButton::clicked, this, [this] {
        if (Router *router = Router::of(this))
            router->pop();
    });

    auto *actions = new QHBoxLayout();
    actions->addStretch(1);
    actions->addWidget(_ok);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(0);
    layout->addWidget(_title);
    layout->addSpacing(16);
    layout->addWidget(_message);
    layout->addSpacing(20);
    layout->addLayout(actions);
}

QCoro::Task<> ScanResultDialog::show(QWidget *context, QString title, QString message) {
    Router *router = Router::of(context);
    // In a coroutine this error is stored in the task and reaches the caller when the task is
    // awaited.
    if (!router)
        throw RouterError("no router to show the dialog with");
    co_await router->showDialog(new ScanResultDialog(title, message));
}

QSize ScanResultDialog::sizeHint() const {
    const QWidget *area = parentWidget() ? parentWidget() : window();
    // An area 420 wide gives 340; one of 300 is raised to 280 and one of 1000 is held to 400.
    const int width = std::clamp(area->width() - 80, kMinWidth, kMaxWidth);
    // 48 is the left and right margin of 24 each, so the text wraps here as it does in the layout.
    const int messageHeight = _message->heightForWidth(width - 48);
    return {width, 24 + _title->sizeHint().height() + 16 + std::max(messageHeight, 0) + 20 + 40 + 16};
}

void ScanResultDialog::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(MyTheme::getInstance().lightTheme.color(ColorRole::surface));
    painter.drawRoundedRect(QRectF(rect()), 28, 28);
}
