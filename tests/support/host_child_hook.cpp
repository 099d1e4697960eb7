// Built, together with the host program's own main(), into a copy of the host for the tests that watch it from
// outside. When QY_HOST_CHILD_LIVE_URL is set, it waits until the app has shown its root view, plays that URL as a
// livestream through the engine (as a livestream page does) and prints "live" once the stream plays and its
// listening session is open. When QY_HOST_CHILD_REPORT_START is set, it prints "first-paint libmpv=yes|no" once the
// root view has painted (whether libmpv was in the process when the paint came), and "player started" once the
// engine's player has been made behind it. Everything else is the host as a user runs it.
#include "bean/livestream_bean.h"
#include "bean/livestream_source_bean.h"
#include "engine_view.h"
#include "main_window.h"
#include "plugins/mpv/mpv_module.h"
#include "service/audio_player_service.h"
#include "service/livestream_heartbeat_service.h"
#include "utils/guarded_context.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

QCoro::Task<> playLivestream(QString url, std::shared_ptr<QPointer<AudioPlayerService>> engineOut) {
    QCoro::Task<AudioPlayerService *> instance = AudioPlayerService::getInstance();
    AudioPlayerService *engine = co_await std::move(instance);
    *engineOut = engine;
    LivestreamBean live;
    live.id = QStringLiteral("ch-1");
    live.name = QStringLiteral("晨光电台");
    LivestreamSourceBean source;
    source.id = QStringLiteral("src-1");
    source.url = url;
    QCoro::Task<> playing = engine->playLivestream(live, source);
    co_await std::move(playing);
}

bool rootShown() {
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<MainWindow *>(widget))
            return window->engineView() && window->engineView()->rootWidget();
    }
    return false;
}

void watchForStart() {
    const QString url = qEnvironmentVariable("QY_HOST_CHILD_LIVE_URL");
    if (url.isEmpty())
        return;
    auto *timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(50);
    auto engine = std::make_shared<QPointer<AudioPlayerService>>();
    auto started = std::make_shared<bool>(false);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, url, engine, started] {
        if (!*started) {
            if (!rootShown())
                return;
            *started = true;
            startDetached(playLivestream(url, engine));
            return;
        }
        if (*engine && (*engine)->isPlaying() && LivestreamHeartbeatService::instance().sessionId()) {
            std::printf("live\n");
            std::fflush(stdout);
            timer->stop();
        }
    });
    timer->start();
}

bool libmpvLoaded() {
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find("/libmpv.so") != std::string::npos;
}

QWidget *rootView() {
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<MainWindow *>(widget))
            return window->engineView() ? window->engineView()->rootWidget() : nullptr;
    }
    return nullptr;
}

// Sees every paint of the process; the first one inside the root view is its first frame, finished in the turn after.
class FirstPaintReporter : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::Paint || !watched->isWidgetType())
            return false;
        QWidget *root = rootView();
        auto *painted = static_cast<QWidget *>(watched);
        if (!root || (painted != root && !root->isAncestorOf(painted)))
            return false;
        QCoreApplication::instance()->removeEventFilter(this);
        // Looked at as the paint arrives: the work that waits for the first screen starts in the turn after it.
        const bool loaded = libmpvLoaded();
        QTimer::singleShot(0, QCoreApplication::instance(), [loaded] {
            std::printf("first-paint libmpv=%s\n", loaded ? "yes" : "no");
            std::fflush(stdout);
            auto *poll = new QTimer(QCoreApplication::instance());
            QObject::connect(poll, &QTimer::timeout, poll, [poll] {
                if (!MpvModule::isLoaded())
                    return;
                std::printf("player started\n");
                std::fflush(stdout);
                poll->deleteLater();
            });
            poll->start(20);
        });
        deleteLater();
        return false;
    }
};

void reportStart() {
    if (qEnvironmentVariableIsSet("QY_HOST_CHILD_REPORT_START"))
        QCoreApplication::instance()->installEventFilter(new FirstPaintReporter());
}

void watchHost() {
    watchForStart();
    reportStart();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(watchHost)
