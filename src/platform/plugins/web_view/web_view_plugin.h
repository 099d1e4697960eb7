#pragma once

#include "interfaces/web_view.h"

#include <QString>

class QPluginLoader;

// The embedded web view. Its engine lives in a library of its own that is loaded on the first controller:
// linking the web engine into the host would cost every start-up, while only the article viewer embeds pages.
class WebViewPlugin : public IWebView {
    Q_OBJECT
public:
    // enginePath: the engine library; by default the one beside the program.
    explicit WebViewPlugin(QString enginePath = {}, QObject *parent = nullptr);
    ~WebViewPlugin() override;

    std::unique_ptr<IWebViewController> createController() override;

    // Whether the engine library has been loaded in this process.
    bool engineLoaded() const { return _backend != nullptr; }

    static QString defaultEnginePath();

private:
    QString _enginePath;
    QPluginLoader *_loader = nullptr;
    IWebViewBackend *_backend = nullptr;
};
