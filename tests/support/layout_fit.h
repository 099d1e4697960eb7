#pragma once

// Finds the shown widgets that stick out sideways from what holds them: a layout sized once from an earlier window
// width runs past the right edge after the window narrows. Content that moves sideways by design may be wider than
// its view: a strip that scrolls only sideways, and the track of a carousel.
#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QStringList>
#include <QWidget>

inline QString layoutFitName(const QWidget *widget) {
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        name += QLatin1Char('#') + widget->objectName();
    return name;
}

inline bool movesSideways(const QWidget *widget) {
    if (widget->inherits("BannerWidget"))
        return true;
    const auto *area =
        widget->parentWidget() ? qobject_cast<const QAbstractScrollArea *>(widget->parentWidget()) : nullptr;
    if (!area || area->viewport() != widget)
        return false;
    if (area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
        return true;
    // A strip: it scrolls sideways and not down.
    return area->horizontalScrollBar()->maximum() > 0 && area->verticalScrollBar()->maximum() == 0;
}

inline void collectOverflow(const QWidget *widget, QStringList &out, int tolerance) {
    if (movesSideways(widget))
        return;
    for (const QObject *object : widget->children()) {
        const auto *child = qobject_cast<const QWidget *>(object);
        if (!child || !child->isVisible() || child->isWindow())
            continue;
        const QRect r = child->geometry();
        if (r.left() < -tolerance || r.right() > widget->width() - 1 + tolerance)
            out << QStringLiteral("%1 at %2..%3 in %4 of width %5")
                       .arg(layoutFitName(child))
                       .arg(r.left())
                       .arg(r.right())
                       .arg(layoutFitName(widget))
                       .arg(widget->width());
        collectOverflow(child, out, tolerance);
    }
}

// The shown widgets below root that stick out of their parent's width, described for a failure message.
inline QStringList widgetsWiderThanTheirRoom(const QWidget *root, int tolerance = 1) {
    QStringList out;
    collectOverflow(root, out, tolerance);
    return out;
}
