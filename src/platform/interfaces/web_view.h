#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QWidget;

// One embedded web view and its controller. Events arrive on the UI event loop.
class IWebViewController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~IWebViewController() override;

    // Asked before every navigation of the main page or a frame, the first load included, and before a link of
    // another scheme would be handed to the desktop; false blocks it. Without a delegate only http(s) passes.
    using NavigationDelegate = std::function<bool(const QUrl &target)>;

    // The view itself; the caller places it and owns it from then on through its parent.
    virtual QWidget *view() = 0;
    virtual void setJavaScriptEnabled(bool enabled) = 0;
    virtual void setBackgroundColor(const QColor &color) = 0;
    virtual void setNavigationDelegate(NavigationDelegate delegate) = 0;
    // A plain GET of the address, with no extra headers and no body.
    virtual void loadRequest(const QUrl &url) = 0;
    virtual void reload() = 0;

signals:
    void pageStarted(const QUrl &url);
    void pageFinished(const QUrl &url);
    void progressChanged(int percent);
    void resourceError(const QString &description);
};

// The embedded web view facility: makes controllers, each with its own view.
class IWebView : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~IWebView() override;

    // Throws std::runtime_error when the web engine cannot be loaded.
    virtual std::unique_ptr<IWebViewController> createController() = 0;
};

// What the separately loaded web engine library exports through its Qt plugin instance.
class IWebViewBackend {
public:
    virtual ~IWebViewBackend() = default;
    virtual std::unique_ptr<IWebViewController> createController() = 0;
};

#define QyWebViewBackend_iid "org.qingyu.tingfang.WebViewBackend/1.0"
Q_DECLARE_INTERFACE(IWebViewBackend, QyWebViewBackend_iid)
