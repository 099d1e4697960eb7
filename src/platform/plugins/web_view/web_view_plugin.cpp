/*
 * Loads the web engine library when the first controller is asked for, then leaves the making of
 * controllers to the backend object inside it.
 */
#include "web_view_plugin.h"

#include <QCoreApplication>
#include <QDir>
#include <QPluginLoader>

#include <stdexcept>

WebViewPlugin::WebViewPlugin(QString enginePath, QObject *parent)
    : IWebView(parent), _enginePath(enginePath.isEmpty() ? defaultEnginePath() : std::move(enginePath)) {}

// The engine stays loaded for the life of the process: its views may outlive this plugin object.
WebViewPlugin::~WebViewPlugin() = default;

QString WebViewPlugin::defaultEnginePath() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libqy_web_engine.so"));
}

std::unique_ptr<IWebViewController> WebViewPlugin::createController() {
    if (!_backend) {
        if (!_loader)
            _loader = new QPluginLoader(_enginePath, this);
        // On failure _backend stays null and the loader is kept, so the next call asks it again. A
        // root object that is not an IWebViewBackend counts as a failure too.
        QObject *instance = _loader->instance();
        _backend = instance ? qobject_cast<IWebViewBackend *>(instance) : nullptr;
        if (!_backend)
            throw std::runtime_error("cannot load the web engine: " + _loader->errorString().toStdString());
    }
    return _backend->createController();
}
