#include "toast_plugin.h"

#include "host_window.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>

void ToastPlugin::showToast(const QString &text, const ToastStyle &style) {
    QWidget *host = hostWindow();
    if (!host)
        return;
    if (_current)
        _current->deleteLater();

    auto *label = new QLabel(host);
    label->setObjectName(QStringLiteral("toast"));
    // A toast often carries the server's own message: shown as written, markup and all.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("QLabel#toast { background: %1; color: %2; font-size: %3px;"
                                        " border-radius: 8px; padding: 10px 16px; }")
                             .arg(style.background.name(), style.textColor.name())
                             .arg(style.fontPixelSize));
    // One line when the text fits; only a text wider than the limit wraps. (A word-wrapping label picks a
    // narrow width of its own and would break even a short text in two.)
    const int maxWidth = qMax(120, host->width() * 2 / 3);
    label->adjustSize();
    if (label->width() > maxWidth) {
        label->setWordWrap(true);
        label->resize(maxWidth, label->heightForWidth(maxWidth));
    }
    label->move((host->width() - label->width()) / 2, (host->height() - label->height()) / 2);
    label->raise();
    label->show();
    _current = label;
    // A precise timer: Qt lets a coarse one of two seconds fire up to 5% early.
    QTimer::singleShot(style.durationMs, Qt::PreciseTimer, label, &QObject::deleteLater);
}
