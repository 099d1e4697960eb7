#pragma once

// The whole app as its host program starts it, inside the test process: the main window with the host's own
// plugins (libmpv with the null audio output, the MPRIS session, the real preferences and secret stores), the
// application's start-up, and the sample server's catalogue with its media mirror over loopback on ephemeral ports.
// A journey drives it through clicks, keys and the router, and looks at what the listener would see.
#include "fake_backend.h"
#include "journey_ui.h"
#include "sample_server.h"
#include "test_env.h"

#include "bean/cdn_baseurl_candidates_bean.h"
#include "db/pref_keys.h"
#include "db/user_data.h"
#include "engine_view.h"
#include "main_window.h"
#include "plugin_registry.h"
#include "route/app_router.h"
#include "route/page_stack.h"
#include "route/router.h"
#include "tavro_app.h"
#include "utils/app_utils.h"

#include <httplib.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMutex>
#include <QTest>

#include <memory>
#include <optional>
#include <string>
#include <vector>

extern "C" void qy_app_main(PluginRegistry *registry, EngineView *view);

namespace journey {

// The sample server's CDN candidates in the form the resolver caches them, or empty.
inline QString cdnCandidatesOf(const FakeBackend &server) {
    httplib::Client client("127.0.0.1", server.port());
    client.set_connection_timeout(3);
    client.set_read_timeout(5);
    const httplib::Result result = client.Get("/api/podcast-management/cdn-baseurl/candidates");
    if (!result || result->status != 200)
        return {};
    const qy::ordered_json json = qy::ordered_json::parse(result->body, nullptr, false);
    const std::optional<CdnBaseUrlCandidatesBean> candidates =
        json.is_object() ? CdnBaseUrlCandidatesBean::tryParse(json) : std::nullopt;
    return candidates ? QString::fromStdString(candidates->toJson().dump()) : QString();
}

} // namespace journey

struct JourneyApp {
    // Declared first so that it goes last: the plugins it owns serve the app's singletons until TestEnv has
    // retired them.
    std::unique_ptr<MainWindow> window;
    TestEnv env;
    FakeBackend server;
    FakeBackend mirror;
    // The lines the sample server wrote for whoever runs it.
    std::shared_ptr<QStringList> console = std::make_shared<QStringList>();

    ~JourneyApp() {
        // The pages go while the services they watch are still there.
        if (window) {
            window->hide();
            delete window->engineView()->rootWidget();
            QCoreApplication::processEvents();
        }
        server.stop();
        mirror.stop();
    }

    // Starts the servers and the app as the host does; why says what failed.
    bool start(QString *why, QSize size = QSize(1280, 800)) {
        installSampleMediaMirror(mirror);
        if (!mirror.start()) {
            *why = QStringLiteral("the media mirror did not start");
            return false;
        }
        SampleCdnOptions cdn;
        cdn.mirror = &mirror;
        auto lines = console;
        auto *guard = new QMutex;
        installSampleServer(
            server,
            [lines, guard](const std::string &line) {
                QMutexLocker locker(guard);
                lines->append(QString::fromStdString(line));
            },
            cdn);
        if (!server.start()) {
            *why = QStringLiteral("the sample server did not start");
            return false;
        }
        const QString candidates = journey::cdnCandidatesOf(server);
        if (candidates.isEmpty()) {
            *why = QStringLiteral("the sample server gave no CDN candidates");
            return false;
        }
        window = std::make_unique<MainWindow>();
        window->awakeFromNib();
        // The sample server on a port of its own: the stored overrides that start-up reads before any request.
        PluginRegistry *registry = &window->engineView()->registry();
        PluginRegistry::setGlobal(registry);
        UserData::resetForTests();
        const QString base = QString::fromStdString(server.baseUrl());
        UserData *store = awaitTask(UserData::getInstance());
        awaitTask(store->setStringValue(PrefKeys::apiBaseUrl, base));
        awaitTask(store->setStringValue(PrefKeys::cdnProbeBaseUrl, base));
        awaitTask(store->setStringValue(PrefKeys::cdnBaseUrlConfigJson, candidates));
        window->resize(size);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) {
            *why = QStringLiteral("the window did not show");
            return false;
        }
        qy_app_main(registry, window->engineView());
        if (!journey::waitFor([this] { return app() && app()->localizationReady() && AppRouter::router(); }, 20000)) {
            *why = QStringLiteral("the root view did not come");
            return false;
        }
        // The home asks whether a newer version is out, and the sample server has one: the listener puts it off.
        if (!journey::waitFor([this] { return top() && top()->findChild<QAbstractButton *>(kUpdateLater); }, 20000)) {
            *why = QStringLiteral("the home did not offer the sample server's newer version");
            return false;
        }
        journey::tap(top()->findChild<QAbstractButton *>(kUpdateLater));
        if (!journey::waitFor([this] { return top() == currentPage(); }, 10000)) {
            *why = QStringLiteral("the update dialog did not close");
            return false;
        }
        return true;
    }
    static constexpr const char *kUpdateLater = "updateDialogLater";

    // Pushes a location as a link or a button of the app would; the push's own task (completed when the page is
    // popped) is kept until the journey ends.
    void push(const QString &location) { _pushes.push_back(router()->push(location)); }

    TavroApp *app() const { return window ? qobject_cast<TavroApp *>(window->engineView()->rootWidget()) : nullptr; }
    Router *router() const { return AppRouter::router(); }
    PageStack *stack() const { return app() ? app()->navigator() : nullptr; }
    QWidget *currentPage() const { return stack() ? stack()->currentPage() : nullptr; }
    template <class Page> Page *page() const { return qobject_cast<Page *>(currentPage()); }
    QString location() const { return router() ? router()->currentLocation() : QString(); }
    // The topmost widget of the stack: a dialog over the page, or the page.
    QWidget *top() const { return stack() ? stack()->topWidget() : nullptr; }

private:
    std::vector<QCoro::Task<QVariant>> _pushes;
};
