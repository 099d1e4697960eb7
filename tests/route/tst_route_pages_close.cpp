// Every page of the route table goes when it is closed: opened over the home with sample ids against the sample
// server, left to load, popped, and its deferred deletions run, the page object is gone, and it left no window of
// its own (a menu, a dialog, a sheet) behind.
#include "fake_backend.h"
#include "route_locations.h"
#include "sample_catalogue.h"
#include "sample_route_ids.h"
#include "sample_server.h"
#include "server_quiet.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "net/app_net.h"
#include "route/app_router.h"
#include "route/page_stack.h"
#include "route/router.h"
#include "service/cdn_baseurl_resolver.h"
#include "tavro_app.h"

#include <QApplication>
#include <QPointer>
#include <QtTest>

#include <memory>

namespace {
// The windows of the application that are shown or could be (hidden tool tips and the like come and go with Qt).
QList<QPointer<QWidget>> openWindows() {
    QList<QPointer<QWidget>> windows;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible())
            windows << widget;
    }
    return windows;
}

void runDeferredDeletions() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
} // namespace

class TestRoutePagesClose : public QObject {
    Q_OBJECT
private slots:
    void everyPageIsDestroyedOnceClosed_data() {
        QTest::addColumn<QString>("route");
        for (const RouteDef &route : AppRouter::routes())
            QTest::newRow(qPrintable(route.path)) << route.path;
    }
    void everyPageIsDestroyedOnceClosed() {
        QFETCH(QString, route);
        TestEnv env;
        FakeBackend server;
        installSampleServer(server, [](const std::string &) {});
        QVERIFY(server.start());
        const QString base = QString::fromStdString(server.baseUrl());
        awaitTask(UserData::getInstance());
        awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, base));
        awaitTask(UserData::instance().setStringValue(PrefKeys::cdnProbeBaseUrl, base));
        CdnBaseUrlResolver::resetForTests();
        AppNet::resetForTests();
        auto view = std::make_unique<TavroApp>();
        view->resize(1280, 800);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        PageStack &stack = *view->navigator();
        Router &router = *AppRouter::router();
        QString location = filledLocation(route, sampleRouteIds(makeSampleCatalogue(server.baseUrl())));
        // The episode's page would start playing it.
        if (route == QLatin1String("/episode/:episodeId"))
            location += QStringLiteral("?autoplay=false");
        const int depth = stack.depth();
        const auto openAndClose = [&]() -> QPointer<QWidget> {
            router.startPush(location);
            const QPointer<QWidget> page = stack.currentPage();
            // The page loads what it came for: its requests come in and are answered, until the server has been
            // quiet for a while (or a bound has passed: what is checked is what happens after the close).
            waitUntilServerQuiet(server, 200, 3000);
            // A page may have closed itself, given its place to another or opened something over itself.
            while (stack.depth() > depth)
                router.pop();
            runDeferredDeletions();
            return page;
        };
        // The first open makes what the app makes once (services, caches); the second must leave nothing.
        QPointer<QWidget> first = openAndClose();
        QTRY_VERIFY2(first.isNull(), qPrintable(location + QStringLiteral(" is still alive after it was closed")));
        const QList<QPointer<QWidget>> windowsBefore = openWindows();
        const qsizetype appChildrenBefore = qApp->children().size();
        QPointer<QWidget> second = openAndClose();
        QTRY_VERIFY2(second.isNull(), qPrintable(location + QStringLiteral(" is still alive after it was closed")));
        QTRY_COMPARE(openWindows(), windowsBefore);
        // Nothing the page made hangs on the application object.
        QTRY_COMPARE(qApp->children().size(), appChildrenBefore);
        view.reset();
        runDeferredDeletions();
    }
};

QY_TEST_MAIN(TestRoutePagesClose)
#include "tst_route_pages_close.moc"
