/*
 * Builds a rounded yes/no box from a wrapped question, hairlines and two equal flat buttons, and
 * reports the answer through the router. show() hands a fresh box to the router and waits; a
 * button click runs close(), whose pop() carries the answer back to that wait. The height is
 * computed by hand: sizeHint() takes a width from the virtual boxWidth() and measures the question
 * wrapped at that width. Its sums repeat the margins and fixed heights set in the constructor, so
 * the two must change together.
 */
#include "dialog/clean_tips_dialog.h"

#include "design/my_theme.h"
#include "generated/l10n.h"
#include "route/router.h"
#include "utils/intl_utils.h"
#include "widget/text_label.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int kRadius = 12;
constexpr int kMinHeight = 130;
constexpr int kButtonRowHeight = 52;

// The outline colour at alpha 0x40, 64 of 255, so about a quarter opaque.
QColor dividerColor(const ThemeData &theme) {
    QColor color = theme.color(ColorRole::outline);
    color.setAlpha(0x40);
    return color;
}

// A plain QWidget paints no palette background by itself, so without auto-fill the line would be
// invisible. Only the vertical form has a fixed length, matching the button row; the horizontal
// one stretches with the layout.
QWidget *line(const QColor &color, bool vertical, QWidget *parent) {
    auto *divider = new QWidget(parent);
    divider->setAutoFillBackground(true);
    QPalette palette = divider->palette();
    palette.setColor(QPalette::Window, color);
    divider->setPalette(palette);
    if (vertical)
        divider->setFixedSize(1, kButtonRowHeight);
    else
        divider->setFixedHeight(1);
    return divider;
}

// The corner is spliced into the style sheet's property name, so it must be a form such as
// "bottom-left", which yields border-bottom-left-radius.
QPushButton *tipsButton(const QString &text, const QColor &color, const QFont &font, const QString &corner,
                        QWidget *parent) {
    auto *result = new QPushButton(text, parent);
    result->setFont(font);
    result->setCursor(Qt::PointingHandCursor);
    result->setFixedHeight(kButtonRowHeight);
    result->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Flat, with an ink that follows the box's rounded corner on its side.
    result->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 16px 0; "
                                         "color: %1; border-%2-radius: %3px; }"
                                         "QPushButton:hover { background: rgba(0, 0, 0, 12); }"
                                         "QPushButton:pressed { background: rgba(0, 0, 0, 28); }")
                              .arg(color.name(), corner)
                              .arg(kRadius));
    return result;
}
} // namespace

CleanTipsDialog::CleanTipsDialog(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("CleanTipsDialog"));
    // Leaves the area outside the rounded corners see-through, since paintEvent() fills only the
    // rounded shape.
    setAttribute(Qt::WA_TranslucentBackground);
    // The box keeps 20 to each window edge, so it lays out its own width.
    setProperty("dialogInset", 20);
    const ThemeData &theme = MyTheme::getInstance().lightTheme;
    const std::shared_ptr<const S> texts = IntlUtils::localizations();
    const QString questionText = texts->cleanTipsContentStr();
    // One labelled route: the label is the question, so the text itself is not read out again.
    setAccessibleName(questionText);

    _question = makePlainLabel(questionText, this);
    _question->setAlignment(Qt::AlignCenter);
    _question->setWordWrap(true);
    QFont questionFont = theme.font(TextRole::bodyLarge);
    questionFont.setPixelSize(16);
    _question->setFont(questionFont);
    _question->setStyleSheet(QStringLiteral("color: %1;").arg(theme.textStyle(TextRole::bodyLarge).color.name()));
    _question->setAccessibleName(QString());
    _question->setAccessibleDescription(QString());

    const QFont titleFont = theme.font(TextRole::titleMedium);
    QFont confirmFont = titleFont;
    confirmFont.setWeight(QFont::DemiBold);
    _cancel = tipsButton(texts->cancel(), theme.textStyle(TextRole::bodyMedium).color, titleFont,
                         QStringLiteral("bottom-left"), this);
    _confirm = tipsButton(texts->confirmStr(), theme.color(ColorRole::primary), confirmFont,
                          QStringLiteral("bottom-right"), this);
    // Both connections use this as their receiver, which DeleteConfirmDialog relies on to
    // disconnect them and put its own in place.
    connect(_cancel, &QPushButton::clicked, this, [this] { close(false); });
    connect(_confirm, &QPushButton::clicked, this, [this] { close(true); });

    auto *buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    buttons->addWidget(_cancel, 1);
    buttons->addWidget(line(dividerColor(theme), true, this));
    buttons->addWidget(_confirm, 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *questionBox = new QVBoxLayout();
    questionBox->setContentsMargins(24, 24, 24, 24);
    questionBox->addWidget(_question);
    // The question takes all spare height, so the buttons stay at the bottom edge when kMinHeight
    // makes the box taller than its content.
    layout->addLayout(questionBox, 1);
    layout->addWidget(line(dividerColor(theme), false, this));
    layout->addLayout(buttons);

    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 51));
    shadow->setOffset(0, 4);
    shadow->setBlurRadius(10);
    setGraphicsEffect(shadow);
}

// This is a coroutine, so the error for a missing router is stored in the task and reaches the
// caller when it awaits the result.
QCoro::Task<QVariant> CleanTipsDialog::show(QWidget *context) {
    Router *router = Router::of(context);
    if (!router)
        throw RouterError("no router to show the dialog with");
    co_return co_await router->showDialog(new CleanTipsDialog);
}

// For example, 500 gives 440 and 1000 gives 400. At 300 the preferred 240 is raised to 280 and
// then cut to the upper bound of 260. Below 40 the upper bound is negative, and the outer max
// turns it into 0.
int CleanTipsDialog::preferredWidth(int windowWidth) {
    const int w = windowWidth;
    const int preferred = w < 600 ? w - 60 : (w < 1200 ? 400 : 450);
    const int upper = w - 40;
    return std::max(0, std::min(std::max(preferred, 280), upper));
}

// Without a parent, window() is the box itself, so area is never null. The 48 taken from the width
// and the 48 added to the height are the two 24 margins on each axis. A question 20 high gives 48
// + 20 + 1 + 52 = 121, raised to 130; one 40 high gives 141.
QSize CleanTipsDialog::sizeHint() const {
    const QWidget *area = parentWidget() ? parentWidget() : window();
    const int width = boxWidth(area->width());
    const int questionHeight = _question->heightForWidth(std::max(0, width - 48));
    const int height =
        std::max(kMinHeight, 48 + std::max(questionHeight, _question->sizeHint().height()) + 1 + kButtonRowHeight);
    return {width, height};
}

void CleanTipsDialog::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(MyTheme::getInstance().lightTheme.color(ColorRole::surface));
    painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
}

// Hides QWidget::close(), so calls with a bool inside this class answer the question instead of
// closing a window. Without a router nothing happens and the box stays.
void CleanTipsDialog::close(bool result) {
    if (Router *router = Router::of(this))
        router->pop(result);
}
