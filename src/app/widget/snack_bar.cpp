/*
 * Shows a timed message as a child widget laid along its window's bottom edge. show() retires the
 * bar already there, places and raises the new one, announces it to assistive tools and starts the
 * timer that removes it. Bars are found again by object name among the window's direct children,
 * so no registry is kept, while the last text is shared by all windows.
 */
#include "widget/snack_bar.h"

#include "design/my_theme.h"
#include "utils/app_clock.h"

#include <QAccessible>
#include <QEvent>
#include <QPainter>

namespace {
const QString kObjectName = QStringLiteral("snackBar");

QString &lastShown() {
    static QString text;
    return text;
}
} // namespace

SnackBar::SnackBar(QWidget *window, const QString &text, const QColor &background)
    : QLabel(window), _background(background) {
    setObjectName(kObjectName);
    // Messages carry the server's words: shown as written, before the label ever holds them.
    setTextFormat(Qt::PlainText);
    setText(text);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedHeight(kHeight);
    setContentsMargins(16, 0, 16, 0);
    setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    setFont(MyTheme::getInstance().lightTheme.font(TextRole::bodyMedium));
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    setPalette(palette);
    setAccessibleName(text);
    // Lets eventFilter() follow the window's size and its new children.
    window->installEventFilter(this);
}

SnackBar *SnackBar::show(QWidget *context, const QString &text, const QColor &background,
                         std::chrono::milliseconds duration) {
    // Recorded before the window is looked up, so lastText() changes even when null is returned.
    lastShown() = text;
    QWidget *window = context ? context->window() : nullptr;
    if (!window)
        return nullptr;
    if (SnackBar *old = current(window)) {
        // deleteLater() leaves the old bar a child of the window until the event loop runs; hiding
        // it now makes current() skip it at once.
        old->hide();
        old->deleteLater();
    }
    auto *bar = new SnackBar(window, text, background);
    bar->place();
    // Qualified because the static show() of this class hides QLabel's.
    bar->QLabel::show();
    bar->raise();
    QAccessibleEvent alert(bar, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
    // The bar may be replaced, or go with its window, before the time is up; the guarded pointer
    // is then null.
    QPointer<SnackBar> shown(bar);
    AppClock::instance().singleShot(duration, bar, [shown] {
        if (shown) {
            shown->hide();
            shown->deleteLater();
        }
    });
    return bar;
}

SnackBar *SnackBar::current(const QWidget *context) {
    const QWidget *window = context ? context->window() : nullptr;
    if (!window)
        return nullptr;
    for (SnackBar *bar : window->findChildren<SnackBar *>(kObjectName, Qt::FindDirectChildrenOnly)) {
        // isHidden() is about the bar's own state, so a bar in a window that is itself not visible
        // still counts.
        if (!bar->isHidden())
            return bar;
    }
    return nullptr;
}

QString SnackBar::lastText() {
    return lastShown();
}

void SnackBar::clearLastTextForTests() {
    lastShown().clear();
}

bool SnackBar::eventFilter(QObject *watched, QEvent *event) {
    // Stays along the window's bottom edge and above whatever the window raises later.
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded)) {
        place();
        raise();
    }
    return QLabel::eventFilter(watched, event);
}

void SnackBar::paintEvent(QPaintEvent *event) {
    QPainter painter(this);
    painter.fillRect(rect(), _background);
    // Ends this painter before QLabel opens its own on the same widget to draw the text over the
    // fill.
    painter.end();
    QLabel::paintEvent(event);
}

void SnackBar::place() {
    if (QWidget *window = parentWidget())
        setGeometry(0, window->height() - kHeight, window->width(), kHeight);
}
