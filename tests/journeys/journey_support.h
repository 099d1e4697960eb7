#pragma once

// What the listener journeys share: the sample backend (its catalogue and its media mirror) over loopback in the
// test's own process, the host's window with the whole app in it, and the listener's hands: clicks on the real
// widgets, scrolling, and waits bounded in time.
#include "journey_hands.h"

#include "fake_backend.h"
#include "sample_catalogue.h"
#include "sample_server.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "engine_view.h"
#include "main_window.h"
#include "plugins/shared_preferences/shared_preferences_plugin.h"
#include "route/navigator_key.h"
#include "route/page_stack.h"
#include "service/audio_player_service.h"
#include "tavro_app.h"
#include "utils/app_utils.h"

#include <QFile>
#include <QTest>

#include <memory>
#include <string>

// The process's resident memory in kB (VmRSS), for the journeys' memory lines.
inline long residentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// The REST service's paths, as the server logs them.
inline const std::string kJourneyApi = "/api/podcast-management";

// The playback engine the app started with.
inline AudioPlayerService *journeyEngine() {
    return dynamic_cast<AudioPlayerService *>(AppUtils::instance().playerService);
}

// The sample server as the README's run command starts it, on an ephemeral port: every endpoint, the catalogue's
// files and a media mirror that is the second CDN candidate of every type. fault breaks the first candidate of the
// episode audio's (and the video's) type.
class JourneyServer {
public:
    explicit JourneyServer(SampleCdnFault fault = SampleCdnFault::none) {
        installSampleMediaMirror(mirror);
        if (!mirror.start())
            qFatal("the media mirror did not start");
        installSampleServer(
            backend, [](const std::string &) {}, SampleCdnOptions{&mirror, fault});
        if (!backend.start())
            qFatal("the sample server did not start");
    }

    QString baseUrl() const { return QString::fromStdString(backend.baseUrl()); }

    // The requests the server received for path (query aside), in arrival order.
    std::vector<FakeRequest> received(const std::string &method, const std::string &path) const {
        std::vector<FakeRequest> found;
        for (const FakeRequest &request : backend.requests()) {
            if (request.method == method && request.path == path)
                found.push_back(request);
        }
        return found;
    }
    std::size_t receivedFromMirror(const std::string &prefix) const {
        std::size_t n = 0;
        for (const FakeRequest &request : mirror.requests())
            n += request.path.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    std::size_t receivedWithPrefix(const std::string &prefix) const {
        std::size_t n = 0;
        for (const FakeRequest &request : backend.requests())
            n += request.path.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    FakeBackend mirror;
    FakeBackend backend;
};

// Points a home's stored settings at the server, as a listener's settings would: the API base and the probe base.
inline bool pointHomeAt(const QString &preferencesFile, const QString &serverBase) {
    SharedPreferencesPlugin preferences(preferencesFile);
    awaitTask(preferences.load());
    return awaitTask(preferences.setString(PrefKeys::apiBaseUrl, serverBase)) &&
           awaitTask(preferences.setString(PrefKeys::cdnProbeBaseUrl, serverBase));
}

// The host's window as the host program makes it (its plugins registered in their order), with the app library
// loaded into it the way the host loads it: the whole app, in this process.
class JourneyHost {
public:
    JourneyHost() {
        window = std::make_unique<MainWindow>();
        window->awakeFromNib();
        window->resize(MainWindow::kInitialWidth, MainWindow::kInitialHeight);
        window->show();
        const QString error = window->engineView()->loadApp(QStringLiteral(QY_APP_LIBRARY));
        if (!error.isEmpty())
            qFatal("%s", qPrintable(error));
    }

    PageStack *stack() const { return TavroApp::navigatorKey().currentState(); }
    QWidget *page() const { return stack() ? stack()->currentPage() : nullptr; }
    QWidget *top() const { return stack() ? stack()->topWidget() : nullptr; }
    QString location() const { return stack() ? stack()->currentLocation() : QString(); }
    bool putOffUpdateOffer() const { return putOffTheUpdateOffer(window.get()); }

    template <class Page> Page *pageAs() const { return qobject_cast<Page *>(page()); }
    template <class Sheet> Sheet *sheetAs() const { return qobject_cast<Sheet *>(top()); }

    std::unique_ptr<MainWindow> window;
};
