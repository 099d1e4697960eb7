/*
 * Loads the application library, calls its entry point with the plugin registry and this view, and
 * shows the root widget last given to setRootWidget().
 */
#include "engine_view.h"

#include "plugin_registry.h"
#include "startup_trace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QStackedLayout>

EngineView::EngineView(QWidget *parent)
    : QWidget(parent), _registry(std::make_unique<PluginRegistry>()), _layout(new QStackedLayout(this)) {
    _layout->setContentsMargins(0, 0, 0, 0);
}

// Members are destroyed after this body, and remaining child widgets later still in the QWidget
// base, so only an explicit delete puts the root ahead of _registry.
EngineView::~EngineView() {
    // Widgets of the application go first: they may still reach plugins while closing.
    delete _root;
}

PluginRegistry &EngineView::registry() {
    return *_registry;
}

QString EngineView::loadApp(const QString &libraryPath) {
    QString path = libraryPath;
    if (QFileInfo(path).isRelative())
        path = QDir(QCoreApplication::applicationDirPath()).filePath(path);
    // The library stays loaded for the life of the process.
    StartupTrace::mark("app library loading");
    // The destructor of QLibrary does not unload, so this local object may go while the
    // application's code is still in use.
    QLibrary library(path);
    if (!library.load())
        return QStringLiteral("cannot load %1: %2").arg(path, library.errorString());
    auto entry = reinterpret_cast<EntryPoint>(library.resolve(kEntryPoint));
    if (!entry)
        return QStringLiteral("%1 has no entry point %2").arg(path, QString::fromLatin1(kEntryPoint));
    StartupTrace::mark("app library loaded");
    entry(_registry.get(), this);
    return {};
}

void EngineView::setRootWidget(QWidget *root) {
    if (_root == root)
        return;
    if (_root) {
        _layout->removeWidget(_root);
        // Deletion waits for the event loop, so code of the old root may still be running when it
        // gets replaced.
        _root->deleteLater();
    }
    _root = root;
    if (root) {
        _layout->addWidget(root);
        _layout->setCurrentWidget(root);
    }
    emit rootWidgetChanged(root);
}

QWidget *EngineView::rootWidget() const {
    return _root;
}
