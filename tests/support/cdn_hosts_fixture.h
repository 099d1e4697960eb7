#pragma once

// The playback engine over the real libmpv player (null audio output), with up to three media hosts on their own
// loopback ports as the CDN candidates of one base-URL type, each with a scripted fault. The candidates come from
// the API's candidates endpoint, as after a refresh. The app clock runs ten times faster, so that the load
// time-outs (15 s and 30 s) pass in seconds while a healthy load stays far inside them.
#include "engine_fixture.h"
#include "sample_catalogue.h"
#include "tone_queue_fixture.h"

#include "plugins/audio_player/audio_player_plugin.h"
#include "repository/cdn_baseurl_repository.h"
#include "utils/app_clock.h"

#include <QtTest>

#include <array>
#include <chrono>
#include <memory>
#include <string>

enum class HostFault { none, refused, hang, forbidden, missing };
Q_DECLARE_METATYPE(QList<HostFault>)

inline constexpr double kFailoverClockSpeed = 10;

struct CdnHostsFixture : EngineFixture {
    std::array<FakeBackend, 3> hosts;
    QStringList bases; // the candidates in order: "<host>/media"
    const CdnBaseUrlType type = CdnBaseUrlType::fromOrdinal(1);

    // reconnectDelayMax: how long ffmpeg goes on retrying a broken body; 0 s gives up at once. player: a libmpv
    // player factory of the test's own instead (another audio output).
    explicit CdnHostsFixture(const QList<HostFault> &faults,
                             std::chrono::seconds reconnectDelayMax = std::chrono::seconds(7),
                             std::unique_ptr<IAudioPlayerFactory> player = {})
        : EngineFixture(false, player ? std::move(player) : libmpv(reconnectDelayMax)) {
        CdnBaseUrlResolver::resetForTests();
        // The network the engine saw at start-up, so that a later change counts as one.
        CdnBaseUrlResolver::instance().onNetworkChanged(
            AudioPlayerServiceProbe::networkSignature(connectivity->checkConnectivity()));
        for (qsizetype i = 0; i < faults.size(); ++i)
            addHost(std::size_t(i), faults.at(i));
        qy::ordered_json candidates = qy::ordered_json::array();
        for (const QString &base : std::as_const(bases))
            candidates.push_back(base.toStdString());
        const qy::ordered_json config = {
            {"configVersion", "hosts-1"},
            {"groups", qy::ordered_json::array({{{"baseUrlType", 1}, {"candidates", candidates}}})},
            {"apiHosts", qy::ordered_json::array({server.baseUrl()})}};
        server.routeJson("GET", CdnBaseUrlRepository::candidatesPath.toStdString(), config.dump());
        awaitTask(CdnBaseUrlResolver::instance().loadConfig());
        if (CdnBaseUrlResolver::instance().candidatesFor(type) != bases)
            qFatal("the candidates did not load");
        AppClock::instance().setSpeedFactor(kFailoverClockSpeed);
    }
    ~CdnHostsFixture() {
        AppClock::instance().setSpeedFactor(1);
        if (!QTest::qWaitFor([] { return !CdnBaseUrlResolver::instance().isRefreshing(); }, 10000))
            qWarning("a resolver refresh was still running at the end of the case");
        for (FakeBackend &host : hosts)
            host.stop();
        CdnBaseUrlResolver::resetForTests();
    }

    // libmpv players whose sound output writes into the file at path (mpv's "pcm" output, as fast as it decodes):
    // it cannot open while the file's folder is missing, as a sound device that is not there, and opens once the
    // folder exists.
    class PcmOutputLibmpv : public IAudioPlayerFactory {
    public:
        explicit PcmOutputLibmpv(QString path) : _path(std::move(path)) {}
        std::unique_ptr<IAudioPlayer> createPlayer() override {
            AudioPlayerPlugin libmpv;
            libmpv.setAudioOutput(QStringLiteral("pcm"));
            libmpv.setReconnectDelayMax(std::chrono::seconds(7));
            libmpv.setMoreOptions({{"ao-pcm-file", _path}});
            return libmpv.createPlayer();
        }

    private:
        QString _path;
    };

    static std::unique_ptr<IAudioPlayerFactory> libmpv(std::chrono::seconds reconnectDelayMax) {
        auto plugin = nullOutputLibmpv();
        plugin->setReconnectDelayMax(reconnectDelayMax);
        return plugin;
    }

    // An episode whose media is "podcast/<id>.wav" on the type's base; every host serves it.
    static MediaItem routedTone(const QString &episodeId) {
        MediaItem item = episodeItem(episodeId);
        item.extras.insert(QStringLiteral("playingCdnUrl"), QStringLiteral("podcast/") + episodeId + ".wav");
        item.extras.insert(QStringLiteral("playingCdnBaseUrlType"), MediaItem::integerValue(1));
        return item;
    }
    QString urlOn(qsizetype host, const QString &episodeId) const {
        return bases.at(host) + QStringLiteral("/podcast/") + episodeId + ".wav";
    }
    std::size_t mediaRequests(std::size_t host) const {
        std::size_t n = 0;
        for (const FakeRequest &request : hosts[host].requests())
            n += request.path.rfind("/media/", 0) == 0 ? 1 : 0;
        return n;
    }
    // Every failure the engine reported to the resolver, by the base it named.
    QStringList failureReports() const {
        QStringList reported;
        for (const QString &line : env.logLinesStartingWith(QStringLiteral("🔀 Route ")))
            reported << line.section(QLatin1Char(' '), 2, 2);
        for (const QString &line : env.logLinesStartingWith(QStringLiteral("📉 cdn report(failure) via ")))
            reported << line.section(QStringLiteral(": "), -1);
        return reported;
    }
    qint64 appNowMs() const { return AppClock::instance().monotonicMs(); }

    // Every answer of the host for episode id breaks off after the given seconds of audio; a request for the rest
    // (a range starting past zero) gets restStatus instead when it is set.
    void breakOff(std::size_t host, const QString &episodeId, double seconds, int restStatus = 0) {
        const auto tone = std::make_shared<const std::string>(makeWavTone(6, 440));
        const std::size_t cut = 44 + std::size_t(seconds * 8000) * 2;
        hosts[host].route("GET", "/media/podcast/" + episodeId.toStdString() + ".wav",
                          [tone, cut, restStatus](const FakeRequest &request) {
                              const std::size_t start = std::min(rangeStart(request), tone->size() - 1);
                              if (start > 0 && restStatus != 0)
                                  return FakeResponse{restStatus, "gone", "text/plain", {}};
                              FakeResponse response;
                              response.contentType = "audio/wav";
                              response.headers.emplace_back("Accept-Ranges", "bytes");
                              response.body = tone->substr(start);
                              if (!request.header("Range").empty()) {
                                  response.status = 206;
                                  response.headers.emplace_back("Content-Range",
                                                                "bytes " + std::to_string(start) + "-" +
                                                                    std::to_string(tone->size() - 1) + "/" +
                                                                    std::to_string(tone->size()));
                              }
                              response.dropAfterBytes = start < cut ? cut - start : 0;
                              return response;
                          });
    }

    // "bytes=a-" or "bytes=a-b": the first byte asked for, 0 without a range.
    static std::size_t rangeStart(const FakeRequest &request) {
        const std::string range = request.header("Range");
        if (range.rfind("bytes=", 0) != 0)
            return 0;
        return std::stoull(range.substr(6, range.find('-') - 6));
    }

private:
    void addHost(std::size_t i, HostFault fault) {
        if (fault == HostFault::refused) {
            bases << QStringLiteral("http://127.0.0.1:%1/media").arg(FakeBackend::refusedPort());
            return;
        }
        if (!hosts[i].start())
            qFatal("media host did not start");
        for (const char *id : {"a", "b"})
            hosts[i].serveFile(std::string("/media/podcast/") + id + ".wav", makeWavTone(6, 440), "audio/wav");
        switch (fault) {
        case HostFault::hang:
            // Accepts and never answers within any attempt.
            hosts[i].fault("GET", "/media/*", FakeFault{.delayBeforeHeadersMs = 60000});
            break;
        case HostFault::forbidden:
            hosts[i].fault("GET", "/media/*", FakeFault{.status = 403});
            break;
        case HostFault::missing:
            hosts[i].fault("GET", "/media/*", FakeFault{.status = 404});
            break;
        default:
            break;
        }
        bases << QString::fromStdString(hosts[i].baseUrl()) + QStringLiteral("/media");
    }
};
