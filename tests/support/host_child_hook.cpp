// Built, together with the host program's own main(), into a copy of the host for the tests that stop it with a
// signal. When QY_HOST_CHILD_LIVE_URL is set, it waits until the app has shown its root view, plays that URL as a
// livestream through the engine (as a livestream page does) and prints "live" once the stream plays and its
// listening session is open. Everything else is the host as a user runs it.
#include "bean/livestream_bean.h"
#include "bean/livestream_source_bean.h"
#include "engine_view.h"
#include "main_window.h"
#include "service/audio_player_service.h"
#include "service/livestream_heartbeat_service.h"
#include "utils/guarded_context.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <memory>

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

} // namespace

Q_COREAPP_STARTUP_FUNCTION(watchForStart)
