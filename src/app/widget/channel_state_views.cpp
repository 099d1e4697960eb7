/*
 * Builds the views shown in place of a channel's content while it loads, after it failed, or when
 * there is none. Each constructor takes a column from a shared helper, fills it from top to bottom
 * and closes it with a stretch, which keeps the group centred vertically. The widgets are children
 * of their view and are destroyed with it. A retry only calls the function its owner passed in;
 * the views load nothing themselves.
 */
#include "widget/channel_state_views.h"

#include "design/my_theme.h"
#include "widget/accessible_leaf_button.h"
#include "widget/circular_progress_indicator.h"
#include "widget/line_icons.h"
#include "widget/text_label.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QColor kChannelStateGrey(0x75, 0x75, 0x75);
const QColor kChannelStateIconGrey(0xBD, 0xBD, 0xBD);
constexpr int kChannelStateGap = 12;
constexpr int kChannelStateIcon = 56;
constexpr QSize kChannelStateButton{96, 48};

// The caller must add a stretch of the same factor after its last widget; with only the one at the
// top, the content would be pushed down to the bottom edge.
QVBoxLayout *channelStateColumn(QWidget *view) {
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    column->addStretch(1);
    return column;
}

QLabel *channelStateIcon(LineIcons::Shape shape, QWidget *parent) {
    auto *icon = makePlainLabel(parent);
    icon->setObjectName(QStringLiteral("channelStateIcon"));
    icon->setPixmap(LineIcons::pixmap(shape, kChannelStateIcon, kChannelStateIconGrey));
    icon->setFixedSize(kChannelStateIcon, kChannelStateIcon);
    // The icon is decoration: the text below it already says what happened, so assistive
    // technology skips it.
    hideFromAccessibility(icon);
    return icon;
}

QLabel *channelStateText(const QString &text, TextRole role, QWidget *parent) {
    auto *label = makePlainLabel(text, parent);
    label->setFont(lightTheme().font(role));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    // A style sheet, not the palette: the app's style sheet would paint its own text colour over a palette.
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(kChannelStateGrey.name()));
    return label;
}

QPushButton *channelStateButton(const QString &text, bool raised, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setAccessibleName(text);
    button->setCursor(Qt::PointingHandCursor);
    // The radius of 24 px in both style sheets is half this minimum height of 48, which makes the
    // ends fully round. Change the two together.
    button->setMinimumSize(kChannelStateButton);
    const QString primary = lightPrimary().name();
    // Colours with eight digits carry their opacity first: #33000000 is black at 51/255, or 20
    // percent. The filled style takes a slightly darker primary colour for hovering as %2; the
    // outlined one needs only %1.
    button->setStyleSheet(
        raised ? QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 24px;"
                                " padding: 0 24px; } QPushButton:hover { background: %2; }"
                                " QPushButton:focus { border: 2px solid #33000000; }")
                     .arg(primary, lightPrimary().darker(110).name())
               : QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid #BDBDBD;"
                                " border-radius: 24px; padding: 0 24px; } QPushButton:hover { background: #0F4169E1; }"
                                " QPushButton:focus { border: 2px solid %1; }")
                     .arg(primary));
    return button;
}
} // namespace

const QString ChannelLoadingView::label = QStringLiteral("正在加载");

ChannelLoadingView::ChannelLoadingView(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("channelLoadingView"));
    setAccessibleName(label);
    auto *column = channelStateColumn(this);
    _spinner = new CircularProgressIndicator(lightPrimary(), 4, this);
    _spinner->setFixedSize(36, 36);
    _spinner->setAccessibleName(label);
    column->addWidget(_spinner, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

ChannelErrorView::ChannelErrorView(const QString &message, std::function<void()> onRetry, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("channelErrorView"));
    auto *column = channelStateColumn(this);
    column->addWidget(channelStateIcon(LineIcons::Shape::errorCircle, this), 0, Qt::AlignHCenter);
    column->addSpacing(kChannelStateGap);
    _message = channelStateText(message, TextRole::bodyMedium, this);
    _message->setObjectName(QStringLiteral("channelErrorMessage"));
    // Added without an alignment, unlike the icon and the button, so the label gets the column's
    // full width to wrap in and centres its lines itself.
    column->addWidget(_message);
    column->addSpacing(kChannelStateGap + 4);
    _retry = channelStateButton(QStringLiteral("重试"), true, this);
    _retry->setObjectName(QStringLiteral("channelRetryButton"));
    // The handler owns the callback, and the connection ends with the view. An empty function is
    // allowed; the button then does nothing.
    connect(_retry, &QPushButton::clicked, this, [onRetry = std::move(onRetry)] {
        if (onRetry)
            onRetry();
    });
    column->addWidget(_retry, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

ChannelEmptyView::ChannelEmptyView(const QString &title, const QString &subtitle, std::function<void()> onRetry,
                                   QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("channelEmptyView"));
    auto *column = channelStateColumn(this);
    column->addWidget(channelStateIcon(LineIcons::Shape::folderOpen, this), 0, Qt::AlignHCenter);
    column->addSpacing(kChannelStateGap);
    _title = channelStateText(title, TextRole::bodyLarge, this);
    _title->setObjectName(QStringLiteral("channelEmptyTitle"));
    column->addWidget(_title);
    // Half the usual gap, so that the title and the subtitle read as one group.
    column->addSpacing(6);
    _subtitle = channelStateText(subtitle, TextRole::bodySmall, this);
    _subtitle->setObjectName(QStringLiteral("channelEmptySubtitle"));
    column->addWidget(_subtitle);
    column->addSpacing(kChannelStateGap + 4);
    // Outlined, where the error view's retry button is filled.
    _reload = channelStateButton(QStringLiteral("重新加载"), false, this);
    _reload->setObjectName(QStringLiteral("channelReloadButton"));
    connect(_reload, &QPushButton::clicked, this, [onRetry = std::move(onRetry)] {
        if (onRetry)
            onRetry();
    });
    column->addWidget(_reload, 0, Qt::AlignHCenter);
    column->addStretch(1);
}
