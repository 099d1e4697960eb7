// Built, together with the host program's own main(), into a copy of the host that a journey runs as a child
// process over one home folder. QY_JOURNEY_STEPS names what the listener does once the app shows:
//   play    search "海", open the album 岛屿声音合辑 from the results, play 潮汐与渔歌, skip 15 s ahead, and quit
//           the app by closing its window once it has played past QY_JOURNEY_PLAY_PAST_MS;
//   resume  search again, open the same album, and tap its continue-listening card.
// What the listener saw is printed as "journey: key=value" lines; a step that fails prints "journey: failed: why"
// and the program ends with exit code 3. Without QY_JOURNEY_STEPS it is the host as a user runs it.
#include "journey_hands.h"

#include "main_window.h"
#include "route/navigator_key.h"
#include "route/page_stack.h"
#include "screen/home/home_banner_box.h"
#include "screen/home/home_parent_page.h"
#include "screen/home/home_recommend_page.h"
#include "screen/home/home_recommend_parts.h"
#include "screen/play/audio_playing_page.h"
#include "screen/program/rec_col_details_page.h"
#include "screen/program/rec_col_latest_play_card.h"
#include "screen/search/search_bar.h"
#include "screen/search/search_main_page.h"
#include "screen/search/search_program_collection_page.h"
#include "service/audio_player_service.h"
#include "tavro_app.h"
#include "utils/app_utils.h"
#include "widget/album_item_widget.h"
#include "widget/delegate_list_view.h"
#include "widget/episode_item_widget.h"
#include "widget/paged_list_view.h"
#include "widget/playback_progress_semantics.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTimer>

#include <chrono>
#include <cstdio>

using namespace std::chrono_literals;

namespace {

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

void report(const QString &key, const QString &value) {
    std::printf("journey: %s=%s\n", key.toUtf8().constData(), value.toUtf8().constData());
    std::fflush(stdout);
}

MainWindow *mainWindow() {
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<MainWindow *>(widget))
            return window;
    }
    return nullptr;
}

QWidget *currentPage() {
    PageStack *stack = TavroApp::navigatorKey().currentState();
    return stack ? stack->currentPage() : nullptr;
}

template <class Page> Page *waitForPage(const QString &what, int timeoutMs = 10000) {
    Page *page = nullptr;
    require(QTest::qWaitFor([&] { return (page = qobject_cast<Page *>(currentPage())) != nullptr; }, timeoutMs),
            what + " did not open");
    return page;
}

AudioPlayerService *engine() {
    return dynamic_cast<AudioPlayerService *>(AppUtils::instance().playerService);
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
    require(putOffTheUpdateOffer(mainWindow()), QStringLiteral("the update offer could not be put off"));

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
    // Chinese text arrives from the input method as a committed string.
    QInputMethodEvent typed;
    typed.setCommitString(kKeyword);
    QApplication::sendEvent(field, &typed);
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

void runSteps(const QString &steps) {
    try {
        if (steps == QLatin1String("play"))
            playAndQuit();
        else if (steps == QLatin1String("resume"))
            resume();
        else
            throw StepFailed{QStringLiteral("unknown steps ") + steps};
    } catch (const StepFailed &failure) {
        report(QStringLiteral("failed"), failure.why);
        QCoreApplication::exit(3);
    }
}

void watchHost() {
    const QString steps = qEnvironmentVariable("QY_JOURNEY_STEPS");
    if (steps.isEmpty())
        return;
    // Once the loop runs (the window is made and the app loads then); the steps wait for the home themselves.
    QTimer::singleShot(0, QCoreApplication::instance(), [steps] { runSteps(steps); });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(watchHost)
