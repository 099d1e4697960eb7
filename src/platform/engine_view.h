#pragma once

#include <QPointer>
#include <QWidget>

class PluginRegistry;
class QStackedLayout;

// The widget the application's root view lives in. It owns the plugin registry of the engine
// and loads the application code library, whose entry point receives the registry and this view.
class EngineView : public QWidget {
    Q_OBJECT
public:
    // Name of the C entry point that the application code library exports.
    static constexpr const char *kEntryPoint = "qy_app_main";
    using EntryPoint = void (*)(PluginRegistry *registry, EngineView *view);

    explicit EngineView(QWidget *parent = nullptr);
    ~EngineView() override;

    PluginRegistry &registry();

    // Loads the library at the path (or the file name resolved beside the executable) and calls
    // its entry point. Returns an error text, empty on success.
    QString loadApp(const QString &libraryPath);

    // Replaces the content shown by the engine. Takes ownership.
    void setRootWidget(QWidget *root);
    QWidget *rootWidget() const;

signals:
    void rootWidgetChanged(QWidget *root);

private:
    std::unique_ptr<PluginRegistry> _registry;
    QStackedLayout *_layout = nullptr;
    QPointer<QWidget> _root;
};
