#include "tavro_app.h"

#include "after_first_paint.h"
#include "design/my_theme.h"
#include "generated/l10n.h"
#include "generated/localization_scope.h"
#include "navigate/navigate_utils.h"
#include "one_shot.h"
#include "plugin_registry.h"
#include "route/app_router.h"
#include "route/navigator_key.h"
#include "route/page_stack.h"
#include "service/livestream_heartbeat_service.h"
#include "service/playback_engine.h"
#include "utils/app_clock.h"
#include "utils/app_utils.h"
#include "utils/guarded_context.h"
#include "utils/intl_utils.h"
#include "utils/log_utils.h"
#include "vm/tavro_view_model.h"

#include "utils/screen_metrics.h"
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QLocale>
#include <QTimer>
#include <QVBoxLayout>

#include <coroutine>
#include <exception>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {
const QString kApplicationTitle = QStringLiteral("青屿听坊");

// The server's listening-session end must not die with the process, but a hung network must
// not keep a closed app alive either.
constexpr std::chrono::milliseconds kDetachWorkLimit = 2s;

// Completes when every task has finished or the limit has passed, whichever is first. The
// tasks run on: a late one still finishes if the process lives on.
struct Settle : OneShot<> {
    int pending = 0;
    void finish() { resolve({}); }
};

QCoro::Task<> countDown(QCoro::Task<> task, std::shared_ptr<Settle> settle) {
    struct Done {
        std::shared_ptr<Settle> settle;
        ~Done() {
            if (--settle->pending == 0)
                settle->finish();
        }
    } done{std::move(settle)};
    co_await std::move(task);
}

QCoro::Task<> settleWithin(std::chrono::milliseconds limit, std::vector<QCoro::Task<>> tasks) {
    auto settle = std::make_shared<Settle>();
    settle->pending = int(tasks.size());
    for (auto &task : tasks)
        startDetached(countDown(std::move(task), settle));
    if (settle->pending == 0)
        co_return;
    // The timer lives and dies with this frame, so it can never fire into a finished wait.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [raw = settle.get()] { raw->finish(); });
    AppClock::instance().start(deadline, limit);
    co_await *settle;
}

} // namespace

NavigatorKey &TavroApp::navigatorKey() {
    static NavigatorKey *key = new NavigatorKey();
    return *key;
}

TavroApp::TavroApp(QWidget *parent) : QWidget(parent), _viewModel(new TavroViewModel(this)) {
    setObjectName(QStringLiteral("TavroApp"));
    setWindowTitle(kApplicationTitle);

    AppRouter::initialize();
    _viewModel->initAppLocaleLanguage();
    if (PluginRegistry::hasGlobal()) {
        if (auto *lifecycle = PluginRegistry::global().find<IAppLifecycle>())
            connect(lifecycle, &IAppLifecycle::stateChanged, this, &TavroApp::didChangeAppLifecycleState);
    }

    connect(_viewModel, &TavroViewModel::changed, this, &TavroApp::build);
    build();
}

TavroApp::~TavroApp() = default;

void TavroApp::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    _recordScreenMetrics();
}

void TavroApp::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    _recordScreenMetrics();
}

void TavroApp::_recordScreenMetrics() {
    // Before it is shown a widget reports a made-up size, not a laid-out one.
    if (isVisible())
        ScreenStatics::recordView(QSizeF(size()));
}

void TavroApp::build() {
    _recordScreenMetrics();
    const ThemeData &theme = MyTheme::getInstance().lightTheme;
    setPalette(theme.palette);
    setAutoFillBackground(true);

    const AppLocale locale = IntlUtils::resolveLocale(_viewModel->locale, AppLocale::fromQLocale(QLocale::system()),
                                                      AppLocalizationDelegate::supportedLocales());
    LocalizationScope::install(this, locale);
    setLocale(locale.toQLocale());

    if (!_navigator) {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        _builderHost = new QWidget(this);
        _builderHost->setObjectName(QStringLiteral("RootBuilder"));
        auto *hostLayout = new QVBoxLayout(_builderHost);
        hostLayout->setContentsMargins(0, 0, 0, 0);
        _navigator = AppRouter::router()->createNavigator(_builderHost);
        hostLayout->addWidget(_navigator);
        layout->addWidget(_builderHost);
    }
    builder(_builderHost);
}

void TavroApp::builder(QWidget *context) {
    NavigateUtils::getInstance(context);
    if (!_localizationReady)
        cacheLocalizationAfterFrame(context);
}

void TavroApp::cacheLocalizationAfterFrame(QWidget *context) {
    if (_localizationScheduled)
        return;
    _localizationScheduled = true;
    QPointer<QWidget> guard(context);
    AfterFirstPaint::schedule(this, [this, guard] {
        try {
            IntlUtils::initializeFromContext(guard);
        } catch (const std::exception &e) {
            debugPrint(QStringLiteral("Localization initialization error: ") + QString::fromUtf8(e.what()));
        }
        _localizationReady = true;
        emit localizationReadyChanged();
        build();
    });
}

void TavroApp::didChangeAppLifecycleState(AppLifecycleState state) {
    PlaybackEngine *engine = AppUtils::instance().playerService;
    switch (state) {
    case AppLifecycleState::resumed:
        if (engine)
            engine->onAppResumed();
        break;
    case AppLifecycleState::detached: {
        if (!engine)
            break;
        // Both start now and run side by side; the process waits a bounded time for them. The session's end
        // starts first: it takes the session, so the engine's livestream pause (which ends a session it finds
        // in work of its own that nobody waits for) finds none, and the end request is among what is awaited.
        std::vector<QCoro::Task<>> work;
        if (engine->isLivestreamMode())
            work.push_back(LivestreamHeartbeatService::instance().end());
        work.push_back(engine->stopForAppDetached());
        QCoro::Task<> settled = settleWithin(kDetachWorkLimit, std::move(work));
        IAppLifecycle *lifecycle =
            PluginRegistry::hasGlobal() ? PluginRegistry::global().find<IAppLifecycle>() : nullptr;
        if (lifecycle)
            lifecycle->deferExitUntil(std::move(settled));
        else
            startDetached(std::move(settled));
        break;
    }
    case AppLifecycleState::inactive:
    case AppLifecycleState::hidden:
    case AppLifecycleState::paused:
        break;
    }
}
