// Built, together with the host program's own main(), into a copy of the host that the journeys which quit the app,
// start it again or kill it run as child processes over one home folder. QY_JOURNEY_PHASE names what the listener
// does once the app shows (after putting off the newer version the sample server offers); the phase taps the real
// widgets and prints what the listener sees, a line each. Without QY_JOURNEY_PHASE it is the host as a user runs it.
//   "search-play"     searches "海", opens the album 岛屿声音合辑 from the results, plays 潮汐与渔歌, skips 15 s ahead
//                     and quits by closing the window once it has played past QY_JOURNEY_PLAY_PAST_MS; prints
//                     "episodeResults=…", "albumResults=…", "played=ID", "quitAtMs=N", "quitting=…".
//   "search-resume"   waits for the home to bring back the last episode ("restored=TITLE"), searches again, opens
//                     the same album and taps its continue-listening card ("card=LABEL"); once the episode plays from
//                     QY_JOURNEY_RESUME_FROM_MS on, prints "resumedAtMs=N", "resumedAfterMs=N" and quits.
//   "download:ALBUM"  opens the album, plays its first episode, downloads it from the player, goes back, plays the
//                     second and downloads it too: "added ID" for each, then "queued".
//   "download-resume" opens the download manager: "row ID STATUS BYTES" for each unfinished download, "rows"; taps
//                     each row's status button and waits for both to finish: "completed ID PATH" for each finished
//                     download, "done"; then waits for "play" on its standard input, taps the first finished download
//                     and prints "played ITEM POSITION_MS PAGE" once it plays past a second.
// Anything unexpected prints "error: why"; the search phases then end the program with exit code 3.
#include "journey_ui.h"

#include "route/app_router.h"
#include "route/router.h"
#include "screen/home/home_banner_box.h"
#include "screen/home/home_parent_page.h"
#include "screen/home/home_recommend_page.h"
#include "screen/home/home_recommend_parts.h"
#include "screen/mine/completed_item_widget.h"
#include "screen/mine/download_manager_page.h"
#include "screen/mine/downloading_item_widget.h"
#include "screen/play/audio_playing_page.h"
#include "screen/program/rec_col_details_page.h"
#include "screen/program/rec_col_latest_play_card.h"
#include "screen/search/search_bar.h"
#include "screen/search/search_main_page.h"
#include "screen/search/search_program_collection_page.h"
#include "service/download_manager_service.h"
#include "widget/album_item_widget.h"
#include "widget/delegate_list_view.h"
#include "widget/episode_item_widget.h"
#include "widget/paged_list_view.h"
#include "widget/playback_progress_semantics.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

using namespace std::chrono_literals;
using namespace journey;

namespace {

void say(const QString &line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

bool fail(const QString &why) {
    say(QStringLiteral("error: ") + why);
    return false;
}

void report(const QString &key, const QString &value) {
    say(key + QLatin1Char('=') + value);
}

const QString kKeyword = QStringLiteral("海");
const QString kAlbum = QStringLiteral("岛屿声音合辑");
const QString kEpisode = QStringLiteral("潮汐与渔歌");

struct StepFailed {
    QString why;
};

void require(bool ok, const QString &why) {
    if (!ok)
        throw StepFailed{why};
}

template <class Page> Page *waitForPage(const QString &what, int timeoutMs = 10000) {
    Page *page = nullptr;
    require(QTest::qWaitFor([&] { return (page = qobject_cast<Page *>(currentPage())) != nullptr; }, timeoutMs),
            what + " did not open");
    return page;
}

bool playing(const QString &title) {
    return engine() && engine()->isPlaying() && engine()->mediaItem() && engine()->mediaItem()->title == title;
}

// From the home: the search field, the keyword, the results (episodes and albums), the album.
RecColDetailsPage *openTheAlbumFromSearch() {
    auto *home = waitForPage<HomeParentPage>(QStringLiteral("the home"), 20000);
    auto *recommend = home->findChild<HomeRecommendPage *>();
    require(recommend != nullptr, QStringLiteral("the home has no recommend tab"));
    require(QTest::qWaitFor([&] { return !recommend->findChildren<RecommendCategoryBlock *>().isEmpty(); }, 10000),
            QStringLiteral("the home's blocks never showed"));

    QAbstractButton *searchField = nullptr;
    for (QAbstractButton *button : recommend->findChildren<QAbstractButton *>()) {
        if (button->accessibleName() == QStringLiteral("搜索") && button->isVisible())
            searchField = button;
    }
    require(searchField != nullptr, QStringLiteral("no search field on the home"));
    require(tap(searchField), QStringLiteral("the search field cannot be tapped"));
    auto *search = waitForPage<SearchMainPage>(QStringLiteral("the search page"));
    QLineEdit *field = search->searchBar()->field();
    require(tap(field), QStringLiteral("the search field cannot be tapped"));
    commitText(field, kKeyword);
    QTest::keyClick(field, Qt::Key_Return);

    auto *results = waitForPage<SearchProgramCollectionPage>(QStringLiteral("the results page"));
    require(QTest::qWaitFor([&] { return !results->episodePagingController()->items().isEmpty(); }, 10000),
            QStringLiteral("no episode results"));
    QStringList episodes;
    for (const AudioBean &episode : results->episodePagingController()->items())
        episodes << episode.name.value_or(QString());
    report(QStringLiteral("episodeResults"), episodes.join(QLatin1Char('|')));
    require(tap(results->albumsTab()), QStringLiteral("the albums tab cannot be tapped"));
    AlbumItemWidget *albumRow = nullptr;
    require(QTest::qWaitFor(
                [&] {
                    for (QWidget *row : results->albumList()->builtRows()) {
                        auto *item = qobject_cast<AlbumItemWidget *>(row);
                        if (!item)
                            item = row->findChild<AlbumItemWidget *>();
                        if (item && item->values().name == kAlbum)
                            albumRow = item;
                    }
                    return albumRow != nullptr;
                },
                10000),
            QStringLiteral("the album is not among the album results"));
    QStringList albums;
    for (const AlbumBean &album : results->albumPagingController()->items())
        albums << album.name.value_or(QString());
    report(QStringLiteral("albumResults"), albums.join(QLatin1Char('|')));
    require(tap(albumRow), QStringLiteral("the album row cannot be tapped"));
    auto *album = waitForPage<RecColDetailsPage>(QStringLiteral("the album page"));
    require(QTest::qWaitFor([&] { return album->list()->builtRowWidget(0) != nullptr; }, 10000),
            QStringLiteral("the album's episodes never showed"));
    return album;
}

void playAndQuit() {
    RecColDetailsPage *album = openTheAlbumFromSearch();
    EpisodeItemWidget *row = nullptr;
    for (int i = 0; i < album->list()->rowCount() && !row; ++i) {
        auto *candidate = qobject_cast<EpisodeItemWidget *>(album->list()->builtRowWidget(i));
        if (candidate && candidate->values().title == kEpisode)
            row = candidate;
    }
    require(row != nullptr, QStringLiteral("the album has no row for ") + kEpisode);
    require(tap(row), QStringLiteral("the episode row cannot be tapped"));
    require(QTest::qWaitFor([] { return playing(kEpisode) && engine()->currentPosition() >= 1s; }, 15000),
            QStringLiteral("the episode did not play"));
    report(QStringLiteral("played"),
           engine()->mediaItem()->extras.value(QStringLiteral("playingEpisodeId")).toString());

    // 15 s ahead on the player page (the progress slider's increase action), so the place to come back to is
    // well past where a fresh start would be.
    auto *player = waitForPage<AudioPlayingPage>(QStringLiteral("the player page"));
    QAccessibleInterface *progress = QAccessible::queryAccessibleInterface(player->progressSemantics());
    require(progress && progress->actionInterface(), QStringLiteral("the progress slider has no actions"));
    require(QTest::qWaitFor(
                [&] {
                    return progress->actionInterface()->actionNames().contains(
                        QAccessibleActionInterface::increaseAction());
                },
                5000),
            QStringLiteral("the progress slider offers no skip ahead"));
    progress->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    const auto pastMs = std::chrono::milliseconds(qEnvironmentVariableIntValue("QY_JOURNEY_PLAY_PAST_MS"));
    require(QTest::qWaitFor([&] { return playing(kEpisode) && engine()->currentPosition() >= pastMs; }, 15000),
            QStringLiteral("the episode did not play past the skip"));
    report(QStringLiteral("quitAtMs"), QString::number(engine()->currentPosition().count()));
    report(QStringLiteral("quitting"), QStringLiteral("closing the window"));
    mainWindow()->close();
}

void resume() {
    // The home brings back the last episode from the history (shown, not played) once it has drawn: the listener
    // looks at the home until it has.
    waitForPage<HomeParentPage>(QStringLiteral("the home"), 20000);
    require(QTest::qWaitFor(
                [] { return engine() && engine()->mediaItem() && engine()->mediaItem()->title == kEpisode; }, 15000),
            QStringLiteral("the home did not bring back the last episode"));
    report(QStringLiteral("restored"), engine()->mediaItem()->title);
    RecColDetailsPage *album = openTheAlbumFromSearch();
    RecColLatestPlayCard *card = album->latestPlayCard();
    require(QTest::qWaitFor([&] { return card->isVisible(); }, 10000),
            QStringLiteral("the album shows no continue-listening card"));
    report(QStringLiteral("card"), card->accessibleLabel());
    require(tap(card), QStringLiteral("the card cannot be tapped"));
    require(QTest::qWaitFor([] { return playing(kEpisode); }, 15000),
            QStringLiteral("the card did not start the episode"));
    QElapsedTimer sincePlaying;
    sincePlaying.start();
    const auto fromMs = std::chrono::milliseconds(qEnvironmentVariableIntValue("QY_JOURNEY_RESUME_FROM_MS"));
    // Where it resumes is reached at once (a seek), not by playing there from the start.
    require(QTest::qWaitFor([&] { return playing(kEpisode) && engine()->currentPosition() >= fromMs; }, 8000),
            QStringLiteral("the episode did not resume at its place"));
    report(QStringLiteral("resumedAtMs"), QString::number(engine()->currentPosition().count()));
    report(QStringLiteral("resumedAfterMs"), QString::number(sincePlaying.elapsed()));
    mainWindow()->close();
}

QString playingEpisodeId() {
    AudioPlayerService *player = engine();
    if (!player || !player->mediaItem())
        return {};
    return player->mediaItem()->extras.value(QStringLiteral("playingEpisodeId")).toString();
}

// From the album page: plays the row's episode (the player opens) and downloads it there.
bool downloadRow(int row) {
    if (!journey::waitFor([row] {
            auto *album = current<RecColDetailsPage>();
            return album && qobject_cast<EpisodeItemWidget *>(album->list()->builtRowWidget(row));
        }))
        return fail(QStringLiteral("the album's row %1 did not show").arg(row));
    auto *album = current<RecColDetailsPage>();
    auto *item = qobject_cast<EpisodeItemWidget *>(album->list()->builtRowWidget(row));
    const QString title = item->values().title;
    journey::tap(item);
    if (!journey::waitFor([&] {
            auto *player = current<AudioPlayingPage>();
            return player && player->titleLabel()->text() == title && player->downloadButton()->isVisible() &&
                   player->downloadButton()->isEnabled() && !playingEpisodeId().isEmpty();
        }))
        return fail(QStringLiteral("the player did not open on ") + title);
    const QString id = playingEpisodeId();
    journey::tap(current<AudioPlayingPage>()->downloadButton());
    if (!journey::waitFor([&] { return DownloadManagerService::instance().addedEpisodeIds.contains(id); }))
        return fail(QStringLiteral("the download of ") + id + QStringLiteral(" was not added"));
    say(QStringLiteral("added ") + id);
    journey::tap(current<AudioPlayingPage>()->backButton());
    return journey::waitFor([] { return current<RecColDetailsPage>() != nullptr; }) ||
           fail(QStringLiteral("back did not return to the album"));
}

void downloadPhase(const QString &albumId) {
    AppRouter::router()->go(QStringLiteral("/album/") + albumId);
    if (downloadRow(0) && downloadRow(1))
        say(QStringLiteral("queued"));
}

bool stdinSays(const char *word) {
    static QByteArray buffer;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    while (::poll(&input, 1, 0) > 0 && (input.revents & POLLIN)) {
        char chunk[256];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0)
            break;
        buffer.append(chunk, int(got));
    }
    return buffer.contains(word);
}

void downloadResumePhase() {
    AppRouter::router()->go(QStringLiteral("/mine/downloadManager"));
    if (!journey::waitFor([] {
            auto *page = current<DownloadManagerPage>();
            return page && !page->isWaitingForTasks() && page->downloadingRows().size() == 2;
        })) {
        fail(QStringLiteral("the download manager did not list two unfinished downloads"));
        return;
    }
    auto *page = current<DownloadManagerPage>();
    for (DownloadingItemWidget *row : page->downloadingRows())
        say(QStringLiteral("row %1 %2 %3")
                .arg(row->episodeId(),
                     row->statusButton()->accessibleName().replace(QLatin1Char(' '), QLatin1Char('_')))
                .arg(row->shownDownloadedSize()));
    say(QStringLiteral("rows"));
    // The listener taps each waiting download's button; one runs at a time, the other waits its turn.
    for (DownloadingItemWidget *row : page->downloadingRows())
        journey::tap(row->statusButton());
    if (!journey::waitFor([page] { return page->downloadingRows().isEmpty(); }, 60000)) {
        fail(QStringLiteral("the downloads did not finish"));
        return;
    }
    QTest::mouseClick(page->tabButtons()[1], Qt::LeftButton);
    if (!journey::waitFor([page] { return page->completedRows().size() == 2; })) {
        fail(QStringLiteral("the finished tab did not list both"));
        return;
    }
    for (CompletedItemWidget *row : page->completedRows())
        say(QStringLiteral("completed %1 %2").arg(row->episodeId(), row->row().filePath.value_or(QString())));
    say(QStringLiteral("done"));

    if (!journey::waitFor([] { return stdinSays("play"); }, 60000)) {
        fail(QStringLiteral("no word to play"));
        return;
    }
    CompletedItemWidget *first = page->completedRows().first();
    const QString path = first->row().filePath.value_or(QString());
    journey::tap(first);
    if (!journey::waitFor(
            [&] {
                AudioPlayerService *player = engine();
                return player && player->isPlaying() && player->mediaItem() && player->mediaItem()->id == path &&
                       player->currentPosition().count() > 1000;
            },
            20000)) {
        fail(QStringLiteral("the downloaded file did not play"));
        return;
    }
    say(QStringLiteral("played %1 %2 %3")
            .arg(engine()->mediaItem()->id)
            .arg(engine()->currentPosition().count())
            .arg(current<AudioPlayingPage>() ? QStringLiteral("AudioPlayingPage") : QStringLiteral("-")));
}

void runSearchPhase(void (*phase)()) {
    try {
        phase();
    } catch (const StepFailed &failure) {
        fail(failure.why);
        QCoreApplication::exit(3);
    }
}

void runPhase(const QString &phase) {
    if (!homeSettled()) {
        fail(QStringLiteral("the home did not settle after its first load"));
        if (phase.startsWith(QStringLiteral("search-")))
            QCoreApplication::exit(3);
        return;
    }
    if (phase == QLatin1String("search-play"))
        runSearchPhase(playAndQuit);
    else if (phase == QLatin1String("search-resume"))
        runSearchPhase(resume);
    else if (phase.startsWith(QStringLiteral("download:")))
        downloadPhase(phase.mid(int(qstrlen("download:"))));
    else if (phase == QLatin1String("download-resume"))
        downloadResumePhase();
    else
        fail(QStringLiteral("unknown phase ") + phase);
}

void startWhenShown() {
    const QString phase = qEnvironmentVariable("QY_JOURNEY_PHASE");
    if (phase.isEmpty())
        return;
    // Once the loop runs, the window is made and the app loads; the phase starts when the app's root view is there.
    auto *timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, phase] {
        TavroApp *app = rootApp();
        if (!app || !app->localizationReady() || !AppRouter::router())
            return;
        timer->deleteLater();
        timer->stop();
        runPhase(phase);
    });
    timer->start();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startWhenShown)
