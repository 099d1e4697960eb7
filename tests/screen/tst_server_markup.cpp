// Text from the server shows as written wherever the app shows it: the whole app over the sample server, every
// name, title, message and note of its JSON answers starting with markup that names a picture file. No label,
// tooltip or dialog takes that markup for rich text: none opens the picture, and the markup reads as it came.
#include "fake_backend.h"
#include "fake_video_player.h"
#include "markup_marker.h"
#include "route_locations.h"
#include "sample_catalogue.h"
#include "sample_route_ids.h"
#include "sample_home.h"
#include "sample_server.h"
#include "server_quiet.h"
#include "test_env.h"

#include "bean/audio_bean.h"
#include "db/pref_keys.h"
#include "db/user_data.h"
#include "net/app_net.h"
#include "route/app_router.h"
#include "route/page_stack.h"
#include "route/router.h"
#include "service/audio_player_service.h"
#include "service/cdn_baseurl_resolver.h"
#include "tavro_app.h"
#include "utils/app_utils.h"
#include "utils/guarded_context.h"

#include <QApplication>
#include <QLabel>
#include <QtTest>

#include "json/json.h"

#include <memory>
#include <set>
#include <string>

namespace {
using Json = qy::ordered_json;

// The keys whose texts the app shows as they come: names, titles, descriptions, messages, notes.
const std::set<std::string> &markupShownKeys() {
    static const std::set<std::string> keys{
        "albumName",    "deletionImpact",    "deletionReason", "description", "displayName",    "email",
        "keyword",      "message",           "name",           "oneWord",     "playedCountStr", "podcastName",
        "releaseNotes", "statusDescription", "subtitle",       "text",        "title"};
    return keys;
}

void markupShownTexts(Json &value, const std::string &markup) {
    if (value.is_array()) {
        for (Json &element : value)
            markupShownTexts(element, markup);
        return;
    }
    if (!value.is_object())
        return;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (it.value().is_string() && markupShownKeys().count(it.key()) && !it.value().get<std::string>().empty())
            it.value() = markup + it.value().get<std::string>();
        else
            markupShownTexts(it.value(), markup);
    }
}

// A JSON answer with its shown texts behind the markup; anything else as it came.
std::string markupAnswer(const std::string &body, const std::string &markup) {
    try {
        Json json = qy::parseJson(body);
        markupShownTexts(json, markup);
        return json.dump();
    } catch (const std::exception &) {
        return body;
    }
}

// The catalogue's first episode of a kind (1 audio, 2 video).
Json markupEpisodeOfKind(const SampleCatalogue &catalogue, int kind) {
    for (const Json &episode : catalogue.episodes) {
        if (episode.value("episodeType", 0) == kind)
            return episode;
    }
    qFatal("the sample catalogue has no episode of kind %d", kind);
}

// A widget for a failure message: its name and its class, and those of its parent.
QString markupWhere(const QWidget *widget) {
    const QWidget *parent = widget->parentWidget();
    return widget->objectName() + QLatin1Char(' ') + QString::fromLatin1(widget->metaObject()->className()) +
           QStringLiteral(" in ") +
           (parent ? parent->objectName() + QLatin1Char(' ') + QString::fromLatin1(parent->metaObject()->className())
                   : QStringLiteral("no parent"));
}

// The whole app on the sample server, with a playback engine over the fake player, shown at 1280 x 800.
struct MarkupApp {
    TestEnv env;
    MarkupMarker marker;
    FakeBackend server;
    SampleCatalogue catalogue;
    AudioPlayerService *engine = nullptr;
    std::unique_ptr<TavroApp> view;

    MarkupApp() {
        // The video page loads its details once a player takes the video.
        env.registry().registerPlugin(QStringLiteral("FakeVideoPlayerFactory"),
                                      std::make_unique<FakeVideoPlayerFactory>());
        installSampleServer(server, [](const std::string &) {});
        // A newer version on offer, so that its release notes show.
        installSampleUpdateOffer(server, "0.2.0");
        server.editJsonAnswers(
            [markup = marker.markupUtf8()](const std::string &body) { return markupAnswer(body, markup); });
        if (!server.start())
            qFatal("the sample server did not start");
        catalogue = makeSampleCatalogue(server.baseUrl());
        const QString base = QString::fromStdString(server.baseUrl());
        awaitTask(UserData::getInstance());
        awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, base));
        awaitTask(UserData::instance().setStringValue(PrefKeys::cdnProbeBaseUrl, base));
        CdnBaseUrlResolver::resetForTests();
        AppNet::resetForTests();
        AudioPlayerService::resetForTests();
        engine = awaitTask(AudioPlayerService::getInstance());
        AppUtils::instance().playerService = engine;
        view = std::make_unique<TavroApp>();
        view->resize(1280, 800);
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get()))
            qFatal("the window did not show");
        settle();
    }
    ~MarkupApp() {
        view.reset();
        AppUtils::instance().playerService = nullptr;
        AudioPlayerService::resetForTests();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Until the server has been quiet for a while: the page has what it asked for.
    void settle() { waitUntilServerQuiet(server, 250, 5000); }
    void open(const QString &location, const QVariant &extra = {}) {
        AppRouter::router()->startPush(location, extra);
        settle();
    }
    // The catalogue's first episode of a kind as the server sends it.
    AudioBean servedEpisode(int kind) const {
        return AudioBean::fromJson(
            qy::parseJson(markupAnswer(markupEpisodeOfKind(catalogue, kind).dump(), marker.markupUtf8())));
    }
    // The audio episode played as a new queue, and the home shown again under the player page it opened.
    void playAnEpisode() {
        AppUtils::instance().startNewPlayback({servedEpisode(1)}, 0);
        (void)QTest::qWaitFor([this] { return engine->mediaItem().has_value(); }, 5000);
        settle();
        while (AppRouter::router()->canPop())
            AppRouter::router()->pop();
        settle();
    }

    // What the app shows of the markup: every label and tooltip holding it shows it as written, and nothing has
    // opened the picture it names.
    void verifyShownAsWritten() {
        MarkupMarker::layOutEverything();
        for (QLabel *label : marker.labelsWithMarkup())
            QVERIFY2(MarkupMarker::showsAsWritten(label), qPrintable(markupWhere(label)));
        for (QWidget *widget : marker.widgetsWithMarkupTip())
            QVERIFY2(marker.tipShowsAsWritten(widget->toolTip()), qPrintable(markupWhere(widget) + " (tooltip)"));
        QVERIFY2(!marker.opened(), "a picture named in server text was opened");
    }
};
} // namespace

class TestServerMarkup : public QObject {
    Q_OBJECT
private slots:
    // The places that showed server text as rich text, each with the labels that show it.
    void serverTextShowsAsWritten_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("extra"); // "title": the page's title as a calling page hands it over
        QTest::addColumn<QStringList>("labels");
        const SampleCatalogue catalogue = makeSampleCatalogue("");
        const QMap<QString, QString> ids = sampleRouteIds(catalogue);
        QTest::newRow("channel page title")
            << filledLocation(QStringLiteral("/channel/:channelId"), ids) << "channel" << QStringList{"pageTitle"};
        QTest::newRow("category albums page title")
            << QStringLiteral("/program/collectionRec") << "category" << QStringList{"pageTitle"};
        QTest::newRow("bundle album page title")
            << QStringLiteral("/program/zipCollection") << "bundle" << QStringList{"pageTitle"};
        QTest::newRow("home category headings") << QStringLiteral("/") << "" << QStringList{"categoryBlockName"};
        QTest::newRow("update dialog release notes")
            << QStringLiteral("/") << "" << QStringList{"updateDialogNotesText"};
        QTest::newRow("album header podcast name and play count")
            << filledLocation(QStringLiteral("/album/:albumId"), ids) << ""
            << QStringList{"podcastName", "playedCount"};
        QTest::newRow("video page podcast name")
            << QStringLiteral("/play/video?episodeId=") +
                   QString::fromStdString(sampleIdOf(markupEpisodeOfKind(catalogue, 2)))
            << "" << QStringList{"authorName"};
        QTest::newRow("mini player title")
            << filledLocation(QStringLiteral("/album/:albumId"), ids) << "play" << QStringList{"botPlayTitle"};
        QTest::newRow("article title and its tooltip")
            << QStringLiteral("/episode/article_viewer") << "article" << QStringList{"articleTitle"};
    }
    void serverTextShowsAsWritten() {
        QFETCH(QString, location);
        QFETCH(QString, extra);
        QFETCH(QStringList, labels);
        MarkupApp app;
        const QMap<QString, QString> ids = sampleRouteIds(app.catalogue);
        const QString title = app.marker.markup() + QStringLiteral("标题");
        if (extra == QLatin1String("play"))
            app.playAnEpisode();
        if (extra == QLatin1String("channel"))
            app.open(location, QVariantMap{{QStringLiteral("name"), title}});
        else if (extra == QLatin1String("category"))
            app.open(location, QVariantMap{{QStringLiteral("podcastId"), ids.value(QStringLiteral("categoryId"))},
                                           {QStringLiteral("podcastName"), title}});
        else if (extra == QLatin1String("bundle"))
            app.open(location, QVariantMap{{QStringLiteral("albumId"), ids.value(QStringLiteral("albumId"))},
                                           {QStringLiteral("zipTitle"), title}});
        else if (extra == QLatin1String("article"))
            app.open(location, QVariant::fromValue(app.servedEpisode(3)));
        else if (location != QLatin1String("/"))
            app.open(location);
        for (const QString &name : labels) {
            QLabel *shown = nullptr;
            const auto find = [&] {
                for (QLabel *label : app.marker.labelsWithMarkup()) {
                    if (label->objectName() == name)
                        shown = label;
                }
                return shown != nullptr;
            };
            QTRY_VERIFY2_WITH_TIMEOUT(find(), qPrintable(name + QStringLiteral(" shows no server text")), 8000);
            MarkupMarker::layOutEverything();
            QVERIFY2(MarkupMarker::showsAsWritten(shown), qPrintable(name));
            // Drawn as text, the picture's size is not in the label's.
            QVERIFY2(shown->sizeHint().height() < MarkupMarker::kPictureHeight, qPrintable(name));
        }
        app.verifyShownAsWritten();
    }

    // Every page of the route table, opened with the sample ids.
    void noPageRendersServerMarkup_data() {
        QTest::addColumn<QString>("location");
        const QMap<QString, QString> ids = sampleRouteIds(makeSampleCatalogue(""));
        for (const RouteDef &route : AppRouter::routes()) {
            QString location = filledLocation(route.path, ids);
            // The episode's page would start playing it.
            if (route.path == QLatin1String("/episode/:episodeId"))
                location += QStringLiteral("?autoplay=false");
            QTest::newRow(qPrintable(route.path)) << location;
        }
    }
    void noPageRendersServerMarkup() {
        QFETCH(QString, location);
        MarkupApp app;
        if (location != QLatin1String("/"))
            app.open(location);
        app.verifyShownAsWritten();
    }
};

QY_TEST_MAIN(TestServerMarkup)
#include "tst_server_markup.moc"
