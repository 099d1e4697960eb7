// The web engine side of the embedded web view, built as a library of its own and loaded on first use.
#include "interfaces/web_view.h"

#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QPointer>
#include <QtPlugin>

// Exported by QtGui (and used by the web engine itself) to set the context that Qt would make at start-up.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);

namespace {
bool isWebAddress(const QUrl &url) {
    const QString text = url.toString();
    return text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://"));
}

// The engine asks the page before every navigation, and before it hands a link of another scheme (mailto:,
// tel:, custom ones) to the desktop; a refusal here keeps it inside.
class PolicyPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

    IWebViewController::NavigationDelegate delegate;

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override {
        return delegate ? delegate(url) : isWebAddress(url);
    }
};

class WebEngineController : public IWebViewController {
public:
    WebEngineController() {
        _view = new QWebEngineView;
        _page = new PolicyPage(_view);
        _view->setPage(_page);
        connect(_page, &QWebEnginePage::loadStarted, this, [this] { emit pageStarted(_page->url()); });
        connect(_page, &QWebEnginePage::loadProgress, this, &IWebViewController::progressChanged);
        connect(_page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
            if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
                emit resourceError(info.errorString());
        });
        connect(_page, &QWebEnginePage::loadFinished, this, [this](bool) { emit pageFinished(_page->url()); });
    }
    ~WebEngineController() override {
        // The view belongs to whoever placed it; one that was never placed is ours to delete.
        if (_view && !_view->parent())
            delete _view;
    }

    QWidget *view() override { return _view; }
    void setJavaScriptEnabled(bool enabled) override {
        _page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, enabled);
    }
    void setBackgroundColor(const QColor &color) override { _page->setBackgroundColor(color); }
    void setNavigationDelegate(NavigationDelegate delegate) override {
        if (_page)
            _page->delegate = std::move(delegate);
    }
    void loadRequest(const QUrl &url) override { _page->load(url); }
    void reload() override { _page->triggerAction(QWebEnginePage::Reload); }

private:
    QPointer<QWebEngineView> _view;
    QPointer<PolicyPage> _page;
};
} // namespace

class WebEngineBackend : public QObject, public IWebViewBackend {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QyWebViewBackend_iid)
    Q_INTERFACES(IWebViewBackend)
public:
    WebEngineBackend() {
        // The engine draws through a shared OpenGL context that Qt makes at start-up only when asked to before the
        // application object exists, which would cost every start of the app. Loaded later, it gets one now.
        if (!QOpenGLContext::globalShareContext()) {
            auto *context = new QOpenGLContext(QCoreApplication::instance());
            context->create();
            qt_gl_set_global_share_context(context);
        }
    }

    std::unique_ptr<IWebViewController> createController() override { return std::make_unique<WebEngineController>(); }
};

#include "web_engine_backend.moc"
