#pragma once

#include "interfaces/app_lifecycle.h"

#include <QPointer>
#include <QWidget>

class NavigatorKey;
class PageStack;
class TavroViewModel;

// The application's root view: it owns the router's page stack behind the navigator key, the
// locale and its texts, the theme, and follows the application lifecycle for the playback
// engine. One per process.
class TavroApp : public QWidget {
    Q_OBJECT
public:
    // Throws RouterError when a root view has already set up the router.
    explicit TavroApp(QWidget *parent = nullptr);
    ~TavroApp() override;

    // The root navigator's key, created on first use and never replaced.
    static NavigatorKey &navigatorKey();

    TavroViewModel *viewModel() const { return _viewModel; }
    PageStack *navigator() const { return _navigator; }
    // False until the first frame has cached the texts for code without a view.
    bool localizationReady() const { return _localizationReady; }

    // Also reached by the platform's lifecycle notifications.
    void didChangeAppLifecycleState(AppLifecycleState state);

signals:
    void localizationReadyChanged();

protected:
    // The screen metrics are recorded on every show and resize.
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _recordScreenMetrics();
    void build();
    // Wraps what the router shows; context is the view above the page stack.
    void builder(QWidget *context);
    void cacheLocalizationAfterFrame(QWidget *context);

    TavroViewModel *_viewModel = nullptr;
    QWidget *_builderHost = nullptr;
    PageStack *_navigator = nullptr;
    bool _localizationReady = false;
    bool _localizationScheduled = false;
};
