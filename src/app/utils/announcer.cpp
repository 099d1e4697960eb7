/*
 * Keeps a process-wide list of announced texts and uses one hidden label per window as the source
 * of the alert event. The label is created on a window's first announcement and found by its
 * object name afterwards.
 */
#include "announcer.h"

#include "widget/text_label.h"

#include <QAccessible>
#include <QLabel>
#include <QWidget>

namespace {
QStringList &historyList() {
    static QStringList list;
    return list;
}
const QString kLiveRegionName = QStringLiteral("qyLiveRegion");
} // namespace

void Announcer::announce(QWidget *context, const QString &text) {
    historyList().append(text);
    QWidget *window = context ? context->window() : nullptr;
    // The text is already in the history, so a call without a context is recorded but raises no
    // event.
    if (!window)
        return;
    auto *region = window->findChild<QLabel *>(kLiveRegionName, Qt::FindDirectChildrenOnly);
    if (!region) {
        region = makePlainLabel(window);
        region->setObjectName(kLiveRegionName);
        region->setGeometry(0, 0, 1, 1);
        region->setVisible(false);
    }
    region->setText(text);
    region->setAccessibleName(text);
    // Raised after the text and name are set, so a client that queries the label on this event
    // finds the new text.
    QAccessibleEvent alert(region, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

QStringList Announcer::history() {
    return historyList();
}

void Announcer::clearHistoryForTests() {
    historyList().clear();
}
