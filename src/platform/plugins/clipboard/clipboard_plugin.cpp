/*
 * Reads and writes the display's clipboard through one helper, which throws std::runtime_error
 * when there is none.
 */
#include "clipboard_plugin.h"

#include <QClipboard>
#include <QGuiApplication>

#include <stdexcept>

namespace {
QClipboard &clipboard() {
    // The cast yields null under a plain QCoreApplication or with no application object, so
    // QGuiApplication::clipboard() is not called without a GUI.
    QClipboard *board =
        qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
    if (!board)
        throw std::runtime_error("no clipboard without a display");
    return *board;
}
} // namespace

void ClipboardPlugin::setText(const QString &text) {
    clipboard().setText(text, QClipboard::Clipboard);
}

QString ClipboardPlugin::text() const {
    return clipboard().text(QClipboard::Clipboard);
}
