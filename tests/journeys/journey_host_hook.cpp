// Built, together with the host program's own main(), into a copy of the host for the journeys that restart the app
// or kill it. QY_JOURNEY_PHASE names what the listener does once the app shows (after putting off the update the
// sample server offers); the hook taps the real widgets and prints what the listener sees, one line each:
//   "download:ALBUM"  opens the album, plays its first episode, downloads it from the player, goes back, plays the
//                     second and downloads it too: "added ID" for each, then "queued".
//   "resume"          opens the download manager: "row ID STATUS BYTES" for each unfinished download, "rows"; taps
//                     each row's status button and waits for both to finish: "completed ID PATH" for each finished
//                     download, "done"; then waits for "play" on its standard input, taps the first finished download
//                     and prints "played ITEM POSITION_MS" once it plays past a second.
// Anything unexpected prints "error: ..." and stops the phase.
#include "journey_ui.h"

#include "engine_view.h"
#include "main_window.h"
#include "route/app_router.h"
#include "route/page_stack.h"
#include "route/router.h"
#include "screen/mine/completed_item_widget.h"
#include "screen/mine/download_manager_page.h"
#include "screen/mine/downloading_item_widget.h"
#include "screen/play/audio_playing_page.h"
#include "screen/program/rec_col_details_page.h"
#include "service/audio_player_service.h"
#include "service/download_manager_service.h"
#include "tavro_app.h"
#include "utils/app_utils.h"
#include "widget/delegate_list_view.h"
#include "widget/episode_item_widget.h"

#include <QApplication>
#include <QTimer>

#include <poll.h>
#include <unistd.h>

#include <cstdio>

namespace {

void say(const QString &line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

TavroApp *rootApp() {
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<MainWindow *>(widget))
            return window->engineView() ? qobject_cast<TavroApp *>(window->engineView()->rootWidget()) : nullptr;
    }
    return nullptr;
}

PageStack *stack() {
    TavroApp *app = rootApp();
    return app ? app->navigator() : nullptr;
}

template <class Page> Page *current() {
    PageStack *pages = stack();
    return pages ? qobject_cast<Page *>(pages->currentPage()) : nullptr;
}

AudioPlayerService *engine() {
    return dynamic_cast<AudioPlayerService *>(AppUtils::instance().playerService);
}

QString playingEpisodeId() {
    AudioPlayerService *player = engine();
    if (!player || !player->mediaItem())
        return {};
    return player->mediaItem()->extras.value(QStringLiteral("playingEpisodeId")).toString();
}

bool fail(const QString &why) {
    say(QStringLiteral("error: ") + why);
    return false;
}

// Puts off the newer version the sample server offers, as the listener does on every start.
bool putOffUpdate() {
    const auto later = [] {
        PageStack *pages = stack();
        return pages && pages->topWidget() ? pages->topWidget()->findChild<QAbstractButton *>("updateDialogLater")
                                           : nullptr;
    };
    if (!journey::waitFor([&] { return later() != nullptr; }, 20000))
        return fail(QStringLiteral("no update offer"));
    journey::tap(later());
    return journey::waitFor([] { return stack()->topWidget() == stack()->currentPage(); }, 10000) ||
           fail(QStringLiteral("the update offer stayed"));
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

void resumePhase() {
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

void startWhenShown() {
    const QString phase = qEnvironmentVariable("QY_JOURNEY_PHASE");
    if (phase.isEmpty())
        return;
    auto *timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, phase] {
        TavroApp *app = rootApp();
        if (!app || !app->localizationReady() || !AppRouter::router())
            return;
        timer->deleteLater();
        timer->stop();
        if (!putOffUpdate())
            return;
        if (phase.startsWith(QStringLiteral("download:")))
            downloadPhase(phase.mid(int(qstrlen("download:"))));
        else if (phase == QLatin1String("resume"))
            resumePhase();
        else
            fail(QStringLiteral("unknown phase ") + phase);
    });
    timer->start();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startWhenShown)
