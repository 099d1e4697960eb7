/*
 * Builds self-contained widgets to stand where a list's rows would be. The error and loading views
 * start from one column helper and close with a stretch of their own, which centres their content,
 * while the text view lays out its own column because it may hang from the top instead. Texts pass
 * through one label helper. Each view is returned without a parent, so the caller has to place it
 * in a widget tree or delete it.
 */
#include "widget/list_state_views.h"

#include "design/my_theme.h"
#include "widget/circular_progress_indicator.h"
#include "widget/line_icons.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr QRgb kListStateGrey = 0xFF9E9E9E;
constexpr int kListStateGap = 16;
constexpr int kErrorIconSide = 48;
// With no rows a state view is given the whole list; it asks for at least this much room.
constexpr int kStateViewMinHeight = 160;

QLabel *greyText(const QString &text, int pointSize, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    // The rest of the font comes from the light theme's body style; just the size is replaced.
    QFont font = lightTheme().font(TextRole::bodyMedium);
    font.setPointSizeF(pointSize);
    label->setFont(font);
    // A style sheet rather than the palette: the list that takes the view over gives it a palette of its own.
    label->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(kListStateGrey).name()));
    return label;
}

// Returns a half-finished column: the leading stretch is in, and the caller must add a trailing
// one of the same factor after its content, or the content sinks to the bottom.
QVBoxLayout *centredColumn(QWidget *view) {
    view->setMinimumHeight(kStateViewMinHeight);
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    column->addStretch(1);
    return column;
}
} // namespace

namespace ListStateViews {

QWidget *errorView(const QString &message, const QString &buttonText, std::function<void()> retry) {
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("listErrorView"));
    QVBoxLayout *column = centredColumn(view);
    auto *icon = new QLabel(view);
    icon->setObjectName(QStringLiteral("listErrorIcon"));
    icon->setPixmap(LineIcons::pixmap(LineIcons::Shape::errorCircle, kErrorIconSide, QColor(0xE5, 0x39, 0x35)));
    icon->setFixedSize(kErrorIconSide, kErrorIconSide);
    icon->setAccessibleName(QString());
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addSpacing(kListStateGap);
    QLabel *text = greyText(message, 14, view);
    text->setObjectName(QStringLiteral("listErrorText"));
    // Replaces the grey sheet greyText has just set, so it has to come after that call.
    text->setStyleSheet(QStringLiteral("color: #424242;"));
    column->addWidget(text);
    column->addSpacing(kListStateGap);
    auto *button = new QPushButton(buttonText, view);
    button->setObjectName(QStringLiteral("listRetryButton"));
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumSize(88, 40);
    // The lambda owns the callback, and the view as context ends the connection with it. The test
    // is needed because calling an empty std::function throws.
    QObject::connect(button, &QPushButton::clicked, view, [retry = std::move(retry)] {
        if (retry)
            retry();
    });
    column->addWidget(button, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return view;
}

QWidget *loadingView(const QString &text) {
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("listLoadingView"));
    QVBoxLayout *column = centredColumn(view);
    auto *spinner = new CircularProgressIndicator(lightPrimary(), 3, view);
    spinner->setFixedSize(36, 36);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    column->addSpacing(kListStateGap);
    QLabel *label = greyText(text, 14, view);
    label->setObjectName(QStringLiteral("listLoadingText"));
    column->addWidget(label);
    column->addStretch(1);
    return view;
}

QWidget *textView(const QString &text, int pointSize, int topOffset) {
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("listTextView"));
    // An offset of 24 gives a minimum height of 64, a top margin of 24 and no leading stretch; -1
    // gives 160, no margin and a stretch on both sides. Zero counts as an offset and puts the text
    // at the top edge.
    view->setMinimumHeight(topOffset >= 0 ? topOffset + 40 : kStateViewMinHeight);
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(16, topOffset >= 0 ? topOffset : 0, 16, 0);
    column->setSpacing(0);
    if (topOffset < 0)
        column->addStretch(1);
    QLabel *label = greyText(text, pointSize, view);
    label->setObjectName(QStringLiteral("listText"));
    column->addWidget(label);
    column->addStretch(1);
    return view;
}

} // namespace ListStateViews
