// Renders a page of the app into a PNG, for looking at pages without a display:
//   qy_screenshot --route LOCATION [--args JSON] [--click NAME]... [--size 1280x800] [--wait-ms N] [--port N]
//                 [--livestream N] [--play N] [--downloads] [--documents] [--sheet speed|sleep|font] [--signed-in]
//                 [--scroll PX]... [--fault PATH[=500|=wrong-type|=delay:MS|=...,delay:MS]]... [--empty PATH]
//                 [--feedback-podcast N] [--pick FILE]... [--type NAME=TEXT]... [--submit NAME]
//                 [--context-click NAME]... [--choose TEXT] [--offer-update VERSION]
//                 --out FILE.png
// The app starts as the host starts it (the same window, plugins and application library) in a
// throw-away home, against the sample server: one already running on the port, or the sample
// server started inside this process. Once the root view has drawn its first frame the location
// is pushed through the app's router; after the wait the widgets named by --click are clicked in
// order, with the wait after each (to show a sheet or dialog a control opens); --scroll then scrolls the page's
// largest scroll area, with the wait after it; --sheet then opens one of the
// picker sheets over the page, as the player pages open them; then the window is grabbed, and the name of
// the page on top is printed. A location of the home ("/", "/?tab=me") replaces the stack, as a link to it does,
// so the home shell the app opened with takes it. --play starts a sample episode before the location shows. --downloads
// first stores a few finished and unfinished downloads of sample episodes in the throw-away home, and once the page
// shows starts one that fails and one that runs, so the download manager has something to show. --documents opens the
// attachments of the --episode over the page shown, as an episode row's document button does. --signed-in signs
// the sample account in (the sign-in request, the bearer header, the stored session) before the location shows;
// without it the app is a guest's, and the sample server answers it as a guest.
// --fault makes the sample server started here answer GET PATH with a list whose one item has an id of the wrong
// type (also PATH=wrong-type), so the page shows its load error; --fault PATH=500 answers it with an HTTP 500
// instead, and --fault PATH=delay:MS answers it MS ms late (a wait longer than --wait-ms shows the page still
// loading); PATH=500,delay:MS and PATH=wrong-type,delay:MS give that answer that late. Repeatable, one path each.
// --empty makes it answer GET PATH with an empty list, so the page shows its empty view. --offer-update VERSION makes
// it answer that the latest app version is VERSION, so the home offers it in its update dialog when it is newer.
// --feedback-podcast N opens the page with {"EpisodeId": the sample catalogue's podcast N (from 1)}, as the podcast
// page opens its feedback form. --pick makes the image picker answer the given files in turn instead of opening its
// panel (nobody can click in it here), so a --click on a picture sheet's "选择图片" picks them.
// A --click of "hold:NAME" long-presses that widget instead, as a right click does. --context-click NAME then
// right-clicks the named widgets in order, after the clicks, and --choose TEXT picks the entry of that text in the
// popup menu then open (a row's context menu opened by the right-click, or a menu a click opened). Popup menus open
// at the grab are drawn into the picture where they stand over the window.
// --type NAME=TEXT types the text into the visible widget named NAME (key by key, as a keyboard would), before the
// clicks; repeatable, in order. --submit NAME then presses Enter in that widget, with the wait after it.
#include "engine_application.h"
#include "engine_view.h"
#include "fake_backend.h"
#include "generated/build_settings.h"
#include "main_window.h"
#include "plugins/image_picker/image_picker_plugin.h"
#include "route/app_router.h"
#include "route/page_stack.h"
#include "route/router.h"
#include "sample_account.h"
#include "sample_catalogue.h"
#include "sample_faults.h"
#include "sample_home.h"
#include "sample_livestreams.h"
#include "sample_server.h"
#include "tavro_app.h"

#include "bean/audio_bean.h"
#include "bean/cdn_baseurl_candidates_bean.h"
#include "bean/livestream_bean.h"
#include "bean/livestream_source_bean.h"
#include "bean/podcast_bean.h"
#include "bean/user_bean.h"
#include "db/database_helper.h"
#include "db/pref_keys.h"
#include "db/user_data.h"
#include "dialog/font_size_picker_dialog.h"
#include "dialog/playback_speed_picker_dialog.h"
#include "dialog/sleep_timer_picker_dialog.h"
#include "interfaces/media_item.h"
#include "plugin_registry.h"
#include "repository/account_repository.h"
#include "repository/cdn_baseurl_repository.h"
#include "service/app_file_paths.h"
#include "service/audio_player_service.h"
#include "service/download_manager_service.h"
#include "service/download_media_paths.h"
#include "utils/app_utils.h"
#include "utils/document_utils.h"
#include "utils/guarded_context.h"
#include "vm/login/login_view_model.h"

#include <httplib.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCommandLineParser>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>
#include <utility>

namespace {
constexpr int kStartupLimitMs = 60000;

void fail(const QString &message) {
    std::fprintf(stderr, "qy_screenshot: %s\n", qPrintable(message));
}

enum class PortState { free, sampleServer, foreign };

// Whether something answers on the port and, if so, whether it is the sample server.
PortState probePort(int port, QString *why) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(3);
    // Something that accepts but never answers must not hold the tool up for long.
    client.set_read_timeout(5);
    const httplib::Result result = client.Get("/health");
    if (!result) {
        if (result.error() == httplib::Error::Connection)
            return PortState::free;
        *why = QStringLiteral("GET /health failed: %1").arg(QString::fromStdString(httplib::to_string(result.error())));
        return PortState::foreign;
    }
    const QJsonDocument body = QJsonDocument::fromJson(QByteArray::fromStdString(result->body));
    if (result->status == 200 && body.object().value(QStringLiteral("ok")).toBool())
        return PortState::sampleServer;
    *why = QStringLiteral("GET /health answered %1").arg(result->status);
    return PortState::foreign;
}

// The server's CDN candidates in the form the resolver caches them, or empty when it has none to give.
QString fetchCdnCandidates(int port, QString *why) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(3);
    client.set_read_timeout(5);
    const httplib::Result result = client.Get(CdnBaseUrlRepository::candidatesPath.toStdString());
    if (!result || result->status != 200) {
        *why = result ? QStringLiteral("answered %1").arg(result->status)
                      : QString::fromStdString(httplib::to_string(result.error()));
        return {};
    }
    const qy::ordered_json json = qy::ordered_json::parse(result->body, nullptr, false);
    const std::optional<CdnBaseUrlCandidatesBean> candidates =
        json.is_object() ? CdnBaseUrlCandidatesBean::tryParse(json) : std::nullopt;
    if (!candidates) {
        *why = QStringLiteral("not a candidate configuration");
        return {};
    }
    return QString::fromStdString(candidates->toJson().dump());
}

// Points the app at the sample server on a port other than the build's. The built-in bases (API, probe service,
// media hosts) all name the build's port, so each is replaced by a stored value that start-up reads before any
// request goes out: the API base override, the probe base the server settings would give, and the CDN candidates
// as if a refresh had cached them.
QCoro::Task<> pointAppAt(PluginRegistry *registry, int port, QString cdnCandidates) {
    PluginRegistry::setGlobal(registry);
    UserData *userData = co_await UserData::getInstance();
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    co_await userData->setStringValue(PrefKeys::apiBaseUrl, base);
    co_await userData->setStringValue(PrefKeys::cdnProbeBaseUrl, base);
    co_await userData->setStringValue(PrefKeys::cdnBaseUrlConfigJson, cdnCandidates);
}

// The episodes whose downloads --downloads stores: the first three finished, the others not: the first of those
// points at a missing file, so that starting it fails, the last reads the endless livestream (it keeps running)
// and the one between waits behind it.
constexpr int kSeededDownloads = 6;
QStringList g_unfinishedIds;
// The episode whose attachments --documents opens.
std::optional<AudioBean> g_documentsOf;

QCoro::Task<> seedDownloads(PluginRegistry *registry, int port) {
    PluginRegistry::setGlobal(registry);
    const SampleCatalogue catalogue = makeSampleCatalogue("http://127.0.0.1:" + std::to_string(port));
    int stored = 0;
    for (const qy::ordered_json &json : catalogue.episodes) {
        if (stored == kSeededDownloads)
            break;
        const AudioBean episode = AudioBean::fromJson(json);
        if (episode.episodeType != EpisodeTypeEnum::audio && episode.episodeType != EpisodeTypeEnum::video)
            continue;
        MediaItem item = AppUtils::convertAudioBeanToMediaItemBean(episode);
        if (!MediaItem::isInteger(item.extras.value(QStringLiteral("playingFileSize"))))
            item.extras.insert(QStringLiteral("playingFileSize"), MediaItem::integerValue(0));
        if (!MediaItem::isInteger(item.extras.value(QStringLiteral("playingPlayedDuration"))))
            item.extras.insert(QStringLiteral("playingPlayedDuration"), MediaItem::integerValue(0));
        LocalAudioBean row = AppUtils::mediaItemToLocalBean(item);
        if (episode.episodeType == EpisodeTypeEnum::video && episode.attachments.size() > 0)
            row.videoUrl = episode.attachments.first().fullUrl;
        row.publishDate = episode.publishDate;
        const QString path = mediaStagePath(AppFilePaths::applicationDocuments(), row);
        row.filePath = path;
        if (stored < 3) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(QByteArray(4096, '\0'));
            row.isDownloaded = 1;
            row.progress = 100;
            row.totalSize = row.totalSize > 0 ? row.totalSize : 7340032;
            row.downloadedSize = row.totalSize;
        } else {
            const QString id = row.episodeId.value_or(QString());
            if (stored == 3) {
                row.pathUrl = QStringLiteral("http://127.0.0.1:%1/cdn/podcast/missing.mp3").arg(port);
                g_unfinishedIds.prepend(id);
            } else if (stored == kSeededDownloads - 1) {
                // The endless livestream: a download of it keeps running while the picture is taken.
                row.pathUrl = QStringLiteral("http://127.0.0.1:%1/live/1-2.au").arg(port);
                row.totalSize = 4194304;
                g_unfinishedIds.insert(1, id);
            } else {
                g_unfinishedIds.append(id); // stays queued behind the running one
            }
        }
        QCoro::Task<qint64> inserting = DatabaseHelper::instance().insertAudio(row);
        co_await std::move(inserting);
        ++stored;
    }
}

// The failing download first, then the one that keeps running, then one that waits.
QCoro::Task<> startSeededDownloads() {
    QCoro::Task<QList<LocalAudioBean>> loading = DownloadManagerService::instance().fetchTasks();
    co_await std::move(loading);
    for (const QString &id : std::as_const(g_unfinishedIds)) {
        QCoro::Task<> resuming = DownloadManagerService::instance().resumeTask(id);
        co_await std::move(resuming);
    }
}

// What the host does once its loop runs: load the application library, whose entry point runs
// the app's start-up.
QCoro::Task<> startApp(MainWindow *window, int port, QString cdnCandidates, bool downloads) {
    try {
        if (downloads)
            co_await seedDownloads(&window->engineView()->registry(), port);
        if (port != BuildSettings::kSampleServerPort)
            co_await pointAppAt(&window->engineView()->registry(), port, std::move(cdnCandidates));
    } catch (const std::exception &e) {
        fail(QStringLiteral("cannot point the app at port %1: %2").arg(port).arg(QString::fromUtf8(e.what())));
        QCoreApplication::exit(1);
        co_return;
    }
    const QString error = window->engineView()->loadApp(QStringLiteral("libApp.so"));
    if (!error.isEmpty()) {
        fail(error);
        QCoreApplication::exit(1);
    }
}

// The sample catalogue's episode by its number ("1004" names the id ending in "-000000001004").
std::optional<AudioBean> sampleEpisode(const QString &number, int port) {
    const std::string suffix = "-" + QStringLiteral("%1").arg(number, 12, QLatin1Char('0')).toStdString();
    const SampleCatalogue catalogue = makeSampleCatalogue("http://127.0.0.1:" + std::to_string(port));
    for (const qy::ordered_json &episode : catalogue.episodes) {
        const std::string id = episode.at("id").get<std::string>();
        if (id.size() > suffix.size() && id.compare(id.size() - suffix.size(), suffix.size(), suffix) == 0)
            return AudioBean::fromJson(episode);
    }
    return std::nullopt;
}

// Runs the host's start-up, shows the location once the root view has drawn, then grabs.
class Shooter : public QObject {
public:
    Shooter(MainWindow &window, QString location, QVariant extra, QStringList clicks, int waitMs, QString out,
            std::optional<qy::ordered_json> livestream, std::optional<AudioBean> episode)
        : _window(window), _location(std::move(location)), _extra(std::move(extra)), _clicks(std::move(clicks)),
          _waitMs(waitMs), _out(std::move(out)), _livestream(std::move(livestream)), _episode(std::move(episode)) {
        connect(_window.engineView(), &EngineView::rootWidgetChanged, this, &Shooter::rootShown);
        // Bounds the start-up only: once the page shows, --wait-ms may be as long as it likes.
        _startupLimit.setSingleShot(true);
        _startupLimit.callOnTimeout(this, [] {
            fail(QStringLiteral("the page did not show within %1 s").arg(kStartupLimitMs / 1000));
            QCoreApplication::exit(1);
        });
        _startupLimit.start(kStartupLimitMs);
    }

    // A picker sheet to open once the clicks are done: "speed", "sleep" or "font".
    void setSheet(QString sheet) { _sheet = std::move(sheet); }
    // Texts to type into named widgets before the clicks, and the widget to press Enter in after them.
    void setTyping(QList<QPair<QString, QString>> typing, QString submit) {
        _typing = std::move(typing);
        _submit = std::move(submit);
    }
    void setScrolls(QList<int> offsets) { _scrolls = std::move(offsets); }
    // Widgets to right-click once the clicks are done, and the entry to choose then in the menu that is open.
    void setContextClicks(QStringList names, QString choice) {
        _contextClicks = std::move(names);
        _choice = std::move(choice);
    }
    // Signs the sample account in before the location shows.
    void setSignedIn(bool signedIn) { _signedIn = signedIn; }

private:
    void rootShown(QWidget *root) {
        auto *app = qobject_cast<TavroApp *>(root);
        if (!app)
            return;
        if (app->localizationReady()) {
            openLocation();
        } else {
            connect(app, &TavroApp::localizationReadyChanged, this, &Shooter::openLocation, Qt::SingleShotConnection);
        }
    }

    void openLocation() {
        _startupLimit.stop();
        Router *router = AppRouter::router();
        if (!router) {
            fail(QStringLiteral("the root view has no router"));
            QCoreApplication::exit(1);
            return;
        }
        if (_signedIn)
            startDetached(signInThenShow());
        else
            showLocation();
    }

    // The sample account signs in as the sign-in page signs a listener in: the request, then the session stored.
    QCoro::Task<> signInThenShow() {
        qy::ordered_json body = qy::ordered_json::object();
        body["name"] = kSampleAccountName;
        body["password"] = kSampleAccountPassword;
        UserBean answer;
        AccountRepository accounts;
        try {
            QCoro::Task<UserBean> request =
                accounts.loginApp(AppRouter::router()->navigator()->currentPage(), std::move(body));
            answer = co_await std::move(request);
        } catch (const std::exception &e) {
            fail(QStringLiteral("signing in failed: %1").arg(QString::fromUtf8(e.what())));
        }
        if (!answer.podcastUser) {
            fail(QStringLiteral("the sample account could not sign in"));
            QCoreApplication::exit(1);
            co_return;
        }
        QCoro::Task<> storing = LoginViewModel::storeSession(answer);
        co_await std::move(storing);
        std::fprintf(stderr, "qy_screenshot: signed in as %s\n", kSampleAccountName);
        showLocation();
    }

    void showLocation() {
        Router *router = AppRouter::router();
        if (_livestream)
            startDetached(playLivestream(*_livestream));
        if (_episode)
            startDetached(playEpisode(*_episode));
        // The root view already shows its initial location; pushing it again would only stack a copy.
        if (router->resolve(_location).matchedPath == QLatin1String("/") && !_extra.isValid())
            router->go(_location);
        else if (_location != router->currentLocation() || _extra.isValid())
            _pushed.emplace(router->push(_location, _extra));
        if (!g_unfinishedIds.isEmpty())
            startDetached(startSeededDownloads());
        if (g_documentsOf)
            DocumentUtils::instance().openEpisodeDocuments(router->navigator()->currentPage(), *g_documentsOf);
        QTimer::singleShot(_waitMs, this, &Shooter::typeNext);
    }

    // The first visible widget of that name, or an error that ends the tool.
    QWidget *visibleWidget(const QString &name, const char *what) {
        for (QWidget *widget : _window.findChildren<QWidget *>(name)) {
            if (widget->isVisible())
                return widget;
        }
        fail(QStringLiteral("no visible widget named %1 to %2").arg(name, QString::fromLatin1(what)));
        QCoreApplication::exit(1);
        return nullptr;
    }

    static void sendKey(QWidget *target, int key, const QString &text) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(target, &release);
    }

    // --type, one field after the other, then --submit; the clicks follow.
    void typeNext() {
        if (!_typing.isEmpty()) {
            const auto [name, text] = _typing.takeFirst();
            QWidget *target = visibleWidget(name, "type into");
            if (!target)
                return;
            target->setFocus(Qt::OtherFocusReason);
            for (const QChar character : text)
                sendKey(target, 0, QString(character));
            typeNext();
            return;
        }
        if (!_submit.isEmpty()) {
            QWidget *target = visibleWidget(_submit, "submit in");
            if (!target)
                return;
            _submit.clear();
            sendKey(target, Qt::Key_Return, QStringLiteral("\r"));
            QTimer::singleShot(_waitMs, this, &Shooter::clickNext);
            return;
        }
        clickNext();
    }

    // Starts the channel's first source, as the livestream pages do, so that the player pages show it.
    static QCoro::Task<> playLivestream(qy::ordered_json livestream) {
        QCoro::Task<AudioPlayerService *> instance = AudioPlayerService::getInstance();
        AudioPlayerService *engine = co_await std::move(instance);
        const LivestreamBean live = LivestreamBean::fromJson(livestream);
        const LivestreamSourceBean source = LivestreamSourceBean::fromJson(livestream.at("sources").at(0));
        QCoro::Task<> playing = engine->playLivestream(live, source);
        co_await std::move(playing);
    }

    // Plays the episode alone, as a list row's tap starts it, without opening the player page.
    static QCoro::Task<> playEpisode(AudioBean episode) {
        QCoro::Task<AudioPlayerService *> instance = AudioPlayerService::getInstance();
        AudioPlayerService *engine = co_await std::move(instance);
        engine->playMediaItem(AppUtils::convertAudioBeanToMediaItemBean(episode));
    }

    // Scrolls the largest visible scroll area of the page on top to the offset (its end at most).
    void scrollPage() {
        QWidget *page = AppRouter::router()->navigator()->currentPage();
        QAbstractScrollArea *largest = nullptr;
        for (QAbstractScrollArea *area :
             page ? page->findChildren<QAbstractScrollArea *>() : QList<QAbstractScrollArea *>()) {
            if (area->isVisible() &&
                (!largest || area->height() * area->width() > largest->height() * largest->width()))
                largest = area;
        }
        if (largest)
            largest->verticalScrollBar()->setValue(_scrolls.takeFirst());
        else
            _scrolls.clear();
        QTimer::singleShot(_waitMs, this, &Shooter::clickNext);
    }

    // A right click on the widget's centre, as the pointer gives it: the button pressed and let go, and the context
    // menu event that asks the widget for its menu.
    void contextClickNext() {
        QWidget *target = visibleWidget(_contextClicks.takeFirst(), "right-click");
        if (!target)
            return;
        const QPointF centre = QRectF(target->rect()).center();
        const QPointF global = target->mapToGlobal(centre);
        QTimer::singleShot(_waitMs, this, &Shooter::clickNext);
        QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::RightButton, Qt::RightButton, {});
        QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::RightButton, {}, {});
        QCoreApplication::sendEvent(target, &press);
        QCoreApplication::sendEvent(target, &release);
        QContextMenuEvent menu(QContextMenuEvent::Mouse, centre.toPoint(), global.toPoint());
        QCoreApplication::sendEvent(target, &menu);
    }

    // Chooses the entry of that text in the popup menu on show, as a click on it would.
    void chooseEntry() {
        const QString choice = std::exchange(_choice, QString());
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *menu = qobject_cast<QMenu *>(top);
            if (!menu || !menu->isVisible())
                continue;
            for (QAction *action : menu->actions()) {
                if (action->text() == choice) {
                    QTimer::singleShot(_waitMs, this, &Shooter::clickNext);
                    action->trigger();
                    return;
                }
            }
        }
        fail(QStringLiteral("no open menu with an entry %1 to choose").arg(choice));
        QCoreApplication::exit(1);
    }

    void clickNext() {
        if (_clicks.isEmpty() && !_contextClicks.isEmpty()) {
            contextClickNext();
            return;
        }
        if (_clicks.isEmpty() && !_choice.isEmpty()) {
            chooseEntry();
            return;
        }
        if (_clicks.isEmpty() && !_scrolls.isEmpty()) {
            scrollPage();
            return;
        }
        if (_clicks.isEmpty()) {
            if (!_sheet.isEmpty())
                openSheet();
            else
                grab();
            return;
        }
        QString name = _clicks.takeFirst();
        // "hold:NAME" long-presses instead, as a right click does on the desktop.
        const bool hold = name.startsWith(QLatin1String("hold:"));
        if (hold)
            name = name.mid(5);
        QWidget *target = nullptr;
        for (QWidget *widget : _window.findChildren<QWidget *>(name)) {
            if (widget->isVisible()) {
                target = widget;
                break;
            }
        }
        if (!target) {
            fail(QStringLiteral("no visible widget named %1 to click").arg(name));
            QCoreApplication::exit(1);
            return;
        }
        // The next step is set off first: a click may open a menu that runs an event loop of its own until it
        // closes, and the steps after it (a --choose, the grab) run inside that loop.
        QTimer::singleShot(_waitMs, this, &Shooter::clickNext);
        if (hold) {
            const QPoint centre = target->rect().center();
            QContextMenuEvent menu(QContextMenuEvent::Mouse, centre, target->mapToGlobal(centre));
            QCoreApplication::sendEvent(target, &menu);
        } else if (auto *button = qobject_cast<QAbstractButton *>(target)) {
            button->click();
        } else {
            const QPointF centre = QRectF(target->rect()).center();
            const QPointF global = target->mapToGlobal(centre);
            QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton, {});
            QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, {}, {});
            QCoreApplication::sendEvent(target, &press);
            QCoreApplication::sendEvent(target, &release);
        }
    }

    void openSheet() {
        QWidget *page = AppRouter::router()->navigator()->currentPage();
        if (_sheet == QLatin1String("speed"))
            _opened.emplace(PlaybackSpeedPickerDialog::open(page, {{QStringLiteral("data"), 1.5}}));
        else if (_sheet == QLatin1String("sleep"))
            _opened.emplace(SleepTimerPickerDialog::open(page, SleepTimerOption::min30, true));
        else
            _opened.emplace(FontSizePickerDialog::open(page, 1));
        _sheet.clear();
        QTimer::singleShot(_waitMs, this, &Shooter::grab);
    }

    void grab() {
        QImage image = _window.grab().toImage();
        // A popup menu is a window of its own: it is drawn over the window's picture where it stands.
        QPainter painter(&image);
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top != &_window && top->isVisible() && top->windowType() == Qt::Popup)
                painter.drawPixmap(_window.mapFromGlobal(top->mapToGlobal(QPoint(0, 0))), top->grab());
        }
        painter.end();
        if (!image.save(_out, "PNG")) {
            fail(QStringLiteral("cannot write %1").arg(_out));
            QCoreApplication::exit(1);
            return;
        }
        const PageStack *navigator = AppRouter::router()->navigator();
        const QWidget *page = navigator ? navigator->currentPage() : nullptr;
        std::printf("%s\n", page ? qPrintable(page->objectName()) : "");
        std::fflush(stdout);
        QCoreApplication::exit(0);
    }

    MainWindow &_window;
    QString _location;
    QVariant _extra;
    QStringList _clicks;
    QStringList _contextClicks;
    QString _choice;
    int _waitMs;
    QString _out;
    std::optional<qy::ordered_json> _livestream;
    std::optional<AudioBean> _episode;
    // Completes only when the page is popped, which never happens here; kept so it outlives the loop.
    std::optional<QCoro::Task<QVariant>> _pushed;
    QString _sheet;
    QList<QPair<QString, QString>> _typing;
    QString _submit;
    QList<int> _scrolls;
    bool _signedIn = false;
    std::optional<QCoro::Task<QVariant>> _opened;
    QTimer _startupLimit;
};
} // namespace

// The --size argument read before the application exists, as the platform's screen is made from it; a bad value is
// left to the option parser to report.
static std::optional<QSize> windowSizeArgument(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg = argv[i];
        QByteArray value;
        if (arg == "--size" && i + 1 < argc)
            value = argv[i + 1];
        else if (arg.startsWith("--size="))
            value = arg.mid(7);
        else
            continue;
        const QList<QByteArray> parts = value.split('x');
        bool wideOk = false;
        bool highOk = false;
        const QSize size = parts.size() == 2 ? QSize(parts[0].toInt(&wideOk), parts[1].toInt(&highOk)) : QSize();
        if (wideOk && highOk && size.width() > 0 && size.height() > 0)
            return size;
        return std::nullopt;
    }
    return std::nullopt;
}

int main(int argc, char **argv) {
    // A fresh home, so the picture never depends on (or touches) the developer's own settings.
    QTemporaryDir home;
    if (!home.isValid()) {
        fail(QStringLiteral("cannot make a temporary home"));
        return 1;
    }
    qputenv("HOME", home.path().toUtf8());
    // The embedded web engine refuses to start as root with its sandbox on; this throw-away run only shows
    // our own sample pages, so it goes without.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    for (const char *folder : {"DATA", "CONFIG", "CACHE", "STATE"})
        qputenv(QByteArray("XDG_") + folder + "_HOME",
                (home.path() + '/' + QString::fromLatin1(folder).toLower()).toUtf8());
    // The sound server listens in the caller's runtime folder, which the throw-away one below hides: an output
    // named in QY_AUDIO_OUTPUT still finds it there.
    const QString callerRuntime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER") && !callerRuntime.isEmpty() &&
        QFileInfo::exists(callerRuntime + QStringLiteral("/pulse/native")))
        qputenv("PULSE_SERVER", (QStringLiteral("unix:") + callerRuntime + QStringLiteral("/pulse/native")).toUtf8());
    const QString runtime = home.path() + QStringLiteral("/runtime");
    if (QDir().mkpath(runtime))
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    // Offscreen unless told otherwise (QT_QPA_PLATFORM, or -platform xcb under xvfb-run). The offscreen screen is
    // as large as the window: its default of 800×600 would push menus of a wider window back inside that corner.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        const QSize screen = windowSizeArgument(argc, argv).value_or(QSize(1280, 800));
        const QString config = home.path() + QStringLiteral("/offscreen.json");
        QFile file(config);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(QStringLiteral(R"({"screens":[{"name":"shot","x":0,"y":0,"width":%1,"height":%2,)"
                                      R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})")
                           .arg(screen.width())
                           .arg(screen.height())
                           .toUtf8());
            file.close();
            qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
        } else {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
    }
    // Nobody listens to a picture: episodes play silently, also on a machine without a sound device, unless
    // QY_AUDIO_OUTPUT names an output.
    if (qEnvironmentVariableIsEmpty("QY_AUDIO_OUTPUT"))
        qputenv("QY_AUDIO_OUTPUT", "null");

    EngineApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qingyu-tingfang"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("青屿听坊"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Renders a page of the app into a PNG and prints the page's name."));
    parser.addHelpOption();
    parser.addOption({"route", "The location to show.", "location", "/"});
    parser.addOption({"args", "A JSON object handed to the page with the navigation.", "json"});
    parser.addOption({"click",
                      "Clicks the visible widget with this object name once the page shows; repeatable, "
                      "in order.",
                      "name"});
    parser.addOption({"type",
                      "Types TEXT into the visible widget named NAME once the page shows, before the clicks; "
                      "repeatable, in order.",
                      "name=text"});
    parser.addOption({"submit", "Presses Enter in the visible widget with this name after the typing.", "name"});
    parser.addOption({"context-click",
                      "Right-clicks the visible widget with this object name after the clicks; repeatable, in order.",
                      "name"});
    parser.addOption({"choose",
                      "Chooses the entry with this text in the popup menu open after the right-clicks (a row's "
                      "context menu, a menu a click opened).",
                      "text"});
    parser.addOption({"sheet", "Opens a picker sheet over the page after the clicks: speed, sleep or font.", "name"});
    parser.addOption({"scroll",
                      "Scrolls the page's largest scroll area to this offset after the clicks; again for each time "
                      "it is given, with the wait after each (a list that loads more as it scrolls grows between).",
                      "px"});
    parser.addOption({"size", "Window size as WIDTHxHEIGHT.", "size", "1280x800"});
    parser.addOption({"wait-ms", "Milliseconds between showing the page and the grab.", "ms", "800"});
    parser.addOption(
        {"port", "Port of the sample server on 127.0.0.1.", "port", QString::number(BuildSettings::kSampleServerPort)});
    parser.addOption({"out", "The PNG file to write.", "file"});
    parser.addOption({"downloads", "Stores sample downloads first, and starts two of them once the page shows."});
    parser.addOption({"signed-in", "Signs the sample account in before the location shows."});
    parser.addOption({"fault",
                      "The sample server started here answers GET on this path with a list item of the wrong type; "
                      "PATH=500 answers an HTTP 500, PATH=delay:MS answers MS ms late, PATH=500,delay:MS or "
                      "PATH=wrong-type,delay:MS both. Repeatable.",
                      "path[=500|=wrong-type][,delay:MS]"});
    parser.addOption({"empty", "The sample server started here answers GET on this path with an empty list.", "path"});
    parser.addOption({"offer-update",
                      "The sample server started here answers that the latest app version is this one (e.g. 0.2.0), "
                      "which the home offers when it is newer than the app's.",
                      "version"});
    parser.addOption({"feedback-podcast",
                      "Hands the page {\"EpisodeId\": podcast N of the sample catalogue (from 1)}, as the podcast page "
                      "opens its feedback form.",
                      "number"});
    parser.addOption({"pick",
                      "A picture file the image picker answers instead of opening its panel; repeatable, answered in "
                      "turn.",
                      "file"});
    parser.addOption({"documents", "Opens the attachments of the --episode over the page shown."});
    parser.addOption({"episode",
                      "An episode of the sample catalogue, by its number (e.g. 1014), handed to the page as the "
                      "arguments object (the article viewer takes one).",
                      "number"});
    parser.addOption({"livestream",
                      "Plays a livestream of the sample catalogue, by its position in the list (from 1), before the "
                      "location shows.",
                      "number"});
    parser.addOption({"play",
                      "Plays an audio episode of the sample catalogue, by its number (e.g. 1004), before the location "
                      "shows.",
                      "number"});
    parser.process(app);

    const QStringList size = parser.value("size").split('x');
    const int width = size.value(0).toInt();
    const int height = size.value(1).toInt();
    if (size.size() != 2 || width <= 0 || height <= 0) {
        fail(QStringLiteral("bad --size: %1 (want WIDTHxHEIGHT)").arg(parser.value("size")));
        return 2;
    }
    bool numeric = false;
    const int waitMs = parser.value("wait-ms").toInt(&numeric);
    if (!numeric || waitMs < 0) {
        fail(QStringLiteral("bad --wait-ms: %1").arg(parser.value("wait-ms")));
        return 2;
    }
    const int port = parser.value("port").toInt(&numeric);
    if (!numeric || port < 1 || port > 65535) {
        fail(QStringLiteral("bad --port: %1").arg(parser.value("port")));
        return 2;
    }
    QVariant extra;
    if (parser.isSet("args")) {
        QJsonParseError error;
        const QJsonDocument args = QJsonDocument::fromJson(parser.value("args").toUtf8(), &error);
        if (!args.isObject()) {
            fail(QStringLiteral("--args must be a JSON object: %1").arg(parser.value("args")));
            return 2;
        }
        extra = args.object().toVariantMap();
    }
    if (parser.isSet("episode")) {
        if (const std::optional<AudioBean> episode = sampleEpisode(parser.value("episode"), port))
            extra = QVariant::fromValue(*episode);
        if (!extra.isValid()) {
            fail(QStringLiteral("no sample episode %1").arg(parser.value("episode")));
            return 2;
        }
        // The episode's attachments open over the page; the page itself is opened without it.
        if (parser.isSet("documents")) {
            g_documentsOf = extra.value<AudioBean>();
            extra = QVariant();
        }
    } else if (parser.isSet("documents")) {
        fail(QStringLiteral("--documents needs --episode N"));
        return 2;
    }
    if (parser.isSet("feedback-podcast")) {
        const qy::ordered_json podcasts = makeSampleCatalogue("http://127.0.0.1:" + std::to_string(port)).podcasts;
        const int n = parser.value("feedback-podcast").toInt();
        if (n < 1 || std::size_t(n) > podcasts.size()) {
            fail(QStringLiteral("no sample podcast %1").arg(parser.value("feedback-podcast")));
            return 2;
        }
        extra = QVariantMap{
            {QStringLiteral("EpisodeId"), QVariant::fromValue(PodcastBean::fromJson(podcasts.at(std::size_t(n - 1))))}};
    }
    std::optional<AudioBean> played;
    if (parser.isSet("play")) {
        played = sampleEpisode(parser.value("play"), port);
        if (!played ||
            (played->episodeType != EpisodeTypeEnum::audio && played->episodeType != EpisodeTypeEnum::unknown)) {
            fail(QStringLiteral("no sample audio episode %1").arg(parser.value("play")));
            return 2;
        }
    }
    std::optional<qy::ordered_json> livestream;
    if (parser.isSet("livestream")) {
        const qy::ordered_json all = sampleLivestreams("http://127.0.0.1:" + std::to_string(port));
        const int n = parser.value("livestream").toInt();
        if (n < 1 || std::size_t(n) > all.size()) {
            fail(QStringLiteral("no sample livestream %1").arg(parser.value("livestream")));
            return 2;
        }
        livestream = all.at(std::size_t(n - 1));
    }
    const QString sheet = parser.value("sheet");
    if (!sheet.isEmpty() && sheet != QLatin1String("speed") && sheet != QLatin1String("sleep") &&
        sheet != QLatin1String("font")) {
        fail(QStringLiteral("bad --sheet: %1 (want speed, sleep or font)").arg(sheet));
        return 2;
    }
    QList<QPair<QString, QString>> typing;
    for (const QString &typed : parser.values("type")) {
        const qsizetype equals = typed.indexOf(QLatin1Char('='));
        if (equals <= 0) {
            fail(QStringLiteral("bad --type: %1 (want NAME=TEXT)").arg(typed));
            return 2;
        }
        typing.append({typed.left(equals), typed.mid(equals + 1)});
    }
    const QString out = parser.value("out");
    if (out.isEmpty()) {
        fail(QStringLiteral("--out FILE.png is required"));
        return 2;
    }

    std::vector<SamplePathFault> faults;
    for (const QString &spec : parser.values("fault")) {
        std::string reason;
        const std::optional<SamplePathFault> fault = parseSamplePathFault(spec.toStdString(), &reason);
        if (!fault) {
            fail(QStringLiteral("bad --fault: %1").arg(QString::fromStdString(reason)));
            return 2;
        }
        faults.push_back(*fault);
    }

    std::optional<std::string> offeredVersion;
    if (parser.isSet("offer-update")) {
        std::string reason;
        offeredVersion = parseSampleOfferedVersion(parser.value("offer-update").toStdString(), &reason);
        if (!offeredVersion) {
            fail(QStringLiteral("bad --offer-update: %1").arg(QString::fromStdString(reason)));
            return 2;
        }
    }

    std::optional<FakeBackend> server;
    QString why;
    switch (probePort(port, &why)) {
    case PortState::sampleServer:
        if (parser.isSet("fault") || parser.isSet("empty") || offeredVersion) {
            fail(QStringLiteral("--fault, --empty and --offer-update need the sample server started here: port %1 is "
                                "taken by one")
                     .arg(port));
            return 1;
        }
        break;
    case PortState::foreign:
        fail(QStringLiteral("127.0.0.1:%1 is taken by something that is not the sample server (%2); stop it or "
                            "choose another port with --port N")
                 .arg(port)
                 .arg(why));
        return 1;
    case PortState::free:
        setSampleServerBase("http://127.0.0.1:" + std::to_string(port));
        server.emplace();
        // Its console lines go to stderr: stdout carries only the page's name.
        installSampleServer(*server, [](const std::string &line) { std::fprintf(stderr, "%s\n", line.c_str()); });
        for (const SamplePathFault &fault : faults)
            installSamplePathFault(*server, fault);
        if (offeredVersion)
            installSampleUpdateOffer(*server, *offeredVersion);
        if (parser.isSet("empty")) {
            FakeFault none;
            none.status = 200;
            none.body = R"({"items":[],"totalCount":0})";
            server->fault("GET", parser.value("empty").toStdString(), none);
        }
        if (!server->start(port)) {
            fail(QStringLiteral("cannot listen on 127.0.0.1:%1 (taken meanwhile?); choose another port with --port N")
                     .arg(port));
            return 1;
        }
        break;
    }
    QString cdnCandidates;
    if (port != BuildSettings::kSampleServerPort) {
        cdnCandidates = fetchCdnCandidates(port, &why);
        if (cdnCandidates.isEmpty()) {
            fail(QStringLiteral("the sample server on 127.0.0.1:%1 gave no CDN candidates (%2)").arg(port).arg(why));
            return 1;
        }
    }

    MainWindow window;
    window.awakeFromNib();
    if (parser.isSet("pick")) {
        QStringList picks;
        for (const QString &file : parser.values("pick")) {
            if (!QFileInfo::exists(file)) {
                fail(QStringLiteral("no picture file %1 for --pick").arg(file));
                return 2;
            }
            picks << QFileInfo(file).absoluteFilePath();
        }
        auto *picker = window.engineView()->registry().find<ImagePickerPlugin>();
        if (!picker) {
            fail(QStringLiteral("the host registered no image picker for --pick"));
            return 1;
        }
        picker->answerChoicesWith(picks);
    }
    // Narrow pages are worth a look too, below the size the window allows a user.
    window.setMinimumSize(1, 1);
    window.resize(width, height);
    // The pointer rests outside the window, so nothing shows a hover state.
    QCursor::setPos(width * 2, height * 2);
    Shooter shooter(window, parser.value("route"), extra, parser.values("click"), waitMs, out, livestream, played);
    shooter.setSheet(sheet);
    shooter.setTyping(typing, parser.value("submit"));
    QList<int> scrolls;
    for (const QString &offset : parser.values("scroll"))
        scrolls << offset.toInt();
    shooter.setScrolls(scrolls);
    shooter.setContextClicks(parser.values("context-click"), parser.value("choose"));
    shooter.setSignedIn(parser.isSet("signed-in"));
    window.show();

    std::optional<QCoro::Task<>> starting;
    const bool downloads = parser.isSet("downloads");
    QTimer::singleShot(0, &window, [&] { starting.emplace(startApp(&window, port, cdnCandidates, downloads)); });
    return app.exec();
}
