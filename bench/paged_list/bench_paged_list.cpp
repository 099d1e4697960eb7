// Paged list: album rows grown to 1,020 in pages of 30 in PagedListView over a PagingController, against a
// QListView (uniform item sizes) over a QStringListModel of the same names, in the same run and alternating
// which goes first. A run shows the list, answers its first page and waits for the first painted row; then, page
// by page, it scrolls by wheel and by page, goes to the end, and appends the next page there. A frame is the
// step, the posted events it causes (layout requests, queued calls, the list's request for the next page) and
// the paint they end in; the baseline's item layout, which it runs on a zero timer, is run inside its append.
//
//   bench_paged_list [--rounds N]      runs the measurement (11 rounds unless told)
//   bench_paged_list --channel [--rounds N]
//                                      runs the channel page's measurement instead (channel_list_bench.h)
//   bench_paged_list --gallery DIR     draws the list's six states with album rows at 1280 and 420 px wide into
//                                      DIR/state-<state>-<width>.png and DIR/states.png, the album rows and
//                                      tiles into DIR/album-rows-<width>.png, album-tiles-<width>.png and
//                                      album-gallery.png, and a sample channel's content into
//                                      DIR/channel-content-<width>.png
#include "album_gallery.h"
#include "bench_support.h"
#include "channel_list_bench.h"
#include "fake_backend.h"
#include "frame_timing.h"
#include "sample_catalogue.h"
#include "sample_channels.h"
#include "test_env.h"

#include "bean/album_bean.h"
#include "db/pref_keys.h"
#include "db/user_data.h"
#include "service/cdn_baseurl_resolver.h"
#include "utils/log_utils.h"
#include "widget/album_paged_rows.h"
#include "widget/paged_list_view.h"
#include "widget/paging_controller.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStringListModel>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

namespace {
// Must be a whole multiple of kPageSize: 1020 / 30 gives 34 pages. With 1000 rows the division
// would drop the remainder, 33 pages would bring only 990 rows, and the row count check that ends
// each run would abort the bench.
constexpr int kTotalRows = 1020;
constexpr int kPageSize = 30;
constexpr int kPages = kTotalRows / kPageSize;
constexpr int kDefaultRounds = 11;
// Steps taken before each append, so a run of 33 appends times 33 × 6 = 198 wheel frames and 33 ×
// 2 = 66 page-step frames.
constexpr int kWheelSteps = 6;
constexpr int kPageSteps = 2;
constexpr int kListWidth = 600;
constexpr int kListHeight = 800;

// Makes count albums out of a smaller catalogue by going round its records again and again. The
// catalogue must hold at least one album, since the index is taken modulo its size.
QList<AlbumBean> parsedAlbums(const SampleCatalogue &catalogue, int count) {
    QList<AlbumBean> out;
    out.reserve(count);
    const auto &albums = catalogue.albums;
    for (int i = 0; i < count; ++i) {
        // A copy, so the edits below leave the catalogue as it is. With 40 records, i = 41 takes
        // record 1 again.
        qy::ordered_json record = albums[std::size_t(i) % albums.size()];
        // The row's index makes the id unique even where the same record comes round again; the
        // name gets its one-based number for the same reason, so i = 41 ends its id in "-41" and
        // is numbered 42.
        record["id"] = record["id"].get<std::string>() + "-" + std::to_string(i);
        record["name"] = "第" + std::to_string(i + 1) + "辑 · " + record["name"].get<std::string>();
        out << AlbumBean::fromJson(record);
    }
    return out;
}

// Gives one name per album, in the same order, with an empty string where an album has none.
// Leaving such albums out would shift the indexes by which runPlain picks each page's names.
QStringList namesOf(const QList<AlbumBean> &albums) {
    QStringList names;
    names.reserve(albums.size());
    for (const AlbumBean &album : albums)
        names << album.name.value_or(QString());
    return names;
}

// The album rows of a paged list: the row layout with its menu, the last one without a divider.
AlbumItemData albumRowOf(const AlbumBean &album, const PagedRowPlace &place) {
    AlbumItemData data;
    data.album = album;
    data.style = AlbumItemStyle::list;
    data.showMoreMenu = true;
    data.isLast = place.isLast();
    return data;
}

// Shared by the timed list and the gallery, so the pictures show the same rows that are measured.
PagedRowDelegate<AlbumBean> albumRows() {
    return albumRowDelegate<AlbumBean>(&albumRowOf);
}

// The times of one list grown from nothing to kTotalRows, in milliseconds. The first page has its
// own figure and is not among the appends, so appends holds kPages - 1 = 33 values.
struct Run {
    double firstPageMs = 0;
    std::vector<double> appends;
    std::vector<double> wheel;
    std::vector<double> page;
};

// Wheel and page steps down through the rows last appended.
void scrollFrames(QAbstractScrollArea &view, Run &run) {
    // Takes any scroll area, so that both views get exactly the same steps. The order matters for
    // the figures: the wheel steps come first and the page steps go on from where they ended.
    QWidget *viewport = view.viewport();
    QScrollBar *bar = view.verticalScrollBar();
    for (int i = 0; i < kWheelSteps; ++i) {
        run.wheel.push_back(timeFrame(view, [&] {
            const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
            // The wheel is turned over the middle of the viewport. An angle delta of -120 is one
            // notch of a common mouse wheel, and the minus sign scrolls down; the pixel delta is
            // left empty, so the view has to work from the angle.
            QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            // Sent, not posted: the view has handled the wheel by the time this returns, so its
            // work falls inside the timed step.
            QApplication::sendEvent(viewport, &wheel);
        }));
    }
    for (int i = 0; i < kPageSteps; ++i)
        run.page.push_back(timeFrame(view, [&] { bar->triggerAction(QAbstractSlider::SliderPageStepAdd); }));
}

// Pages count from 0: page 33, the last, is rows 990 to 1019.
QList<AlbumBean> pageOf(const QList<AlbumBean> &albums, int page) {
    return albums.mid(qsizetype(page) * kPageSize, kPageSize);
}

// Times one growth of the PagedListView. The list asks for a page through the controller's
// listener, which only notes the request; the code below answers it when it chooses, so that the
// waiting and the scrolling to the end stay out of the append's time.
Run runOurs(const QList<AlbumBean> &albums) {
    Run run;
    // Declared before the view, as is the noted request, so the view is destroyed first, while
    // what it works with still exists.
    PagingController<AlbumBean> controller;
    // The bench answers each page itself, when it has scrolled to the end, as a fetcher would on its answer.
    std::optional<PageRequest<AlbumBean>> asked;
    // The coroutine never suspends: it stores the request and finishes. A value in asked therefore
    // means that a page is wanted and not yet answered.
    controller.setPageRequestListener([&asked](PageRequest<AlbumBean> request) -> QCoro::Task<> {
        asked = request;
        co_return;
    });
    auto view = std::make_unique<PagedListView>();
    view->setController(&controller, albumRows());
    view->resize(kListWidth, kListHeight);
    // Runs the event loop until the list has asked, and returns at once if the request already
    // came in during the scroll frames. After five seconds without one the bench aborts, since
    // going on would use an empty request.
    const auto waitForRequest = [&] {
        QElapsedTimer waited;
        waited.start();
        while (!asked && waited.elapsed() < 5000)
            QApplication::processEvents();
        if (!asked)
            qFatal("the list asked for no page");
    };
    // Started once the list is built and has its controller, so the first page figure covers
    // showing, asking, answering and painting, but not the construction.
    QElapsedTimer start;
    start.start();
    view->show();
    waitForRequest();
    // The second argument is the key of the page to ask for next. The request is cleared only
    // after it has been answered, because the answer goes through it.
    asked->appendPage(pageOf(albums, 0), 1);
    asked.reset();
    QWidget *firstRow = nullptr;
    // The row widget does not exist right after the append; builtRow gives null until the event
    // loop has let the list build it, and only then is there something whose paint can be waited
    // for.
    while (!(firstRow = view->builtRow(0)))
        QApplication::processEvents();
    run.firstPageMs = msUntilPainted(firstRow, start);
    // Starts at 1 because page 0 was answered above.
    for (int page = 1; page < kPages; ++page) {
        scrollFrames(*view, run);
        // Going to the end is what makes the list want its next page. It happens before the timed
        // step, so the append figure starts with the answer in hand.
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        waitForRequest();
        run.appends.push_back(timeFrame(*view, [&] {
            // Page 32 still names 33 as the next key; for page 33 the test 34 < 34 fails and the
            // page is appended as the last, after which no further page is expected.
            if (page + 1 < kPages)
                asked->appendPage(pageOf(albums, page), page + 1);
            else
                asked->appendLastPage(pageOf(albums, page));
            // Cleared inside the step, before the posted events that belong to the frame are run.
            // Clearing it after timeFrame could wipe out a new request that those events bring,
            // and the next wait would then run into its limit.
            asked.reset();
        }));
    }
    // A page lost or added twice would make the timings meaningless, so a wrong count ends the
    // bench instead of giving a figure.
    if (controller.itemCount() != kTotalRows)
        qFatal("the list holds %d rows", controller.itemCount());
    return run;
}

// The baseline's counterpart of runOurs, with the same window size, page size and scroll steps.
// Nothing asks for pages here: the loop puts each one into the model itself.
Run runPlain(const QStringList &names) {
    Run run;
    // Declared before the view so that it outlives it; the view does not own its model.
    QStringListModel model;
    QListView view;
    view.resize(kListWidth, kListHeight);
    QElapsedTimer start;
    start.start();
    // Lets QListView take one item's size for all of them instead of measuring each, which makes
    // it a demanding baseline.
    view.setUniformItemSizes(true);
    model.setStringList(names.mid(0, kPageSize));
    view.setModel(&model);
    view.show();
    run.firstPageMs = msUntilPainted(view.viewport(), start);
    for (int page = 1; page < kPages; ++page) {
        scrollFrames(view, run);
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
        // Lets work left over from the jump to the end finish before the clock of the append
        // starts.
        QApplication::processEvents();
        run.appends.push_back(timeFrame(view, [&] {
            const int at = model.rowCount();
            // The rows go in blank and are then filled one at a time, each setData announcing its
            // own change. The row and the name run in step: for page 5, at is 150 and the names
            // start at 5 × 30 = 150.
            model.insertRows(at, kPageSize);
            for (int i = 0; i < kPageSize; ++i)
                model.setData(model.index(at + i), names[qsizetype(page) * kPageSize + i]);
            // The view lays its items out on a zero timer, before the next paint the user sees: that is part of
            // the append.
            view.doItemsLayout();
        }));
    }
    if (model.rowCount() != kTotalRows)
        qFatal("the baseline holds %d rows", model.rowCount());
    return run;
}

double maxOf(const std::vector<double> &values) {
    // An empty list gives 0, as there would be no element to dereference.
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// The two must be different vectors: inserting a vector's own range into itself is not allowed.
void append(std::vector<double> &to, const std::vector<double> &from) {
    to.insert(to.end(), from.begin(), from.end());
}

// One view's figures over all rounds.
struct Figures {
    std::vector<double> firstPage;     // per run
    std::vector<double> appends;       // every append of every run
    std::vector<double> wheel;         // every wheel frame
    std::vector<double> page;          // every page-step frame
    std::vector<double> longestAppend; // each run's longest of each kind
    std::vector<double> longestWheel;
    std::vector<double> longestPage;

    // Pools the frames of all runs and also keeps each run's longest of each kind. After 11 rounds
    // that is 11 first pages, 363 appends, 2178 wheel frames, 726 page-step frames and 11 values
    // in each of the longest lists.
    void add(const Run &run) {
        firstPage.push_back(run.firstPageMs);
        append(appends, run.appends);
        append(wheel, run.wheel);
        append(page, run.page);
        longestAppend.push_back(maxOf(run.appends));
        longestWheel.push_back(maxOf(run.wheel));
        longestPage.push_back(maxOf(run.page));
    }
};

void printSpreadLine(const char *what, const char *who, const std::vector<double> &values) {
    const Spread spread = spreadOf(values);
    std::printf("  %-26s %-9s min %8.2f  median %8.2f  p75 %8.2f  max %8.2f ms\n", what, who, spread.min, spread.median,
                spread.p75, maxOf(values));
}

// ------------------------------------------------------------------------------------------------------------
// Gallery

// A paged list in one state, as a page shows it.
struct StateSample {
    QString name;
    QString title;
    // Brings the controller into the state to be drawn; called once the list is already showing.
    std::function<void(PagingController<AlbumBean> &, const QList<AlbumBean> &)> setUp;
};

// Draws one state by driving a real list through its controller and grabbing the page. No request
// listener is set, so a page the list asks for stays unanswered and the loading states hold for as
// long as the drawing takes.
QImage drawState(const StateSample &sample, const QList<AlbumBean> &albums, int width, int height) {
    PagingController<AlbumBean> controller;
    auto *page = new QWidget;
    // The page is laid out and painted as a shown widget without a window appearing on the screen.
    page->setAttribute(Qt::WA_DontShowOnScreen);
    page->setFixedSize(width, height);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *label = new QLabel(sample.title + QStringLiteral(" · %1 px").arg(width), page);
    label->setStyleSheet(QStringLiteral("background:#263238; color:white; font-size:13px; padding:6px 12px;"));
    column->addWidget(label);
    auto *list = new PagedListView(page);
    list->setFirstPageErrorText(QStringLiteral("专辑加载失败，点击重试"));
    list->setNoItemsText(QStringLiteral("暂无专辑"));
    list->setController(&controller, albumRows());
    column->addWidget(list, 1);
    page->show();
    sample.setUp(controller, albums);
    // Lets the list take in the new state first, so that the scroll bar's maximum below counts the
    // rows just added. The next-page states differ at the end of the list, hence the scroll down.
    QApplication::processEvents();
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    // Covers come from the fake backend; give them time to arrive, and the spinners time to turn.
    QElapsedTimer wait;
    wait.start();
    // A fixed wait, not a check that the covers are there: six states at two widths take at least
    // 12 × 1.5 = 18 seconds.
    while (wait.elapsed() < 1500)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    const QImage image = page->grab().toImage();
    // Deletes the list with it, while the controller is still alive.
    delete page;
    return image;
}

// Draws every state at both widths, then one sheet with the two widths side by side, then the
// album gallery. The result is used as an exit code: 0 when all is written, 1 at the first folder
// or picture that cannot be.
int gallery(const QString &dir, const QList<AlbumBean> &albums, const SampleCatalogue &catalogue) {
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(dir));
        return 1;
    }
    const QList<StateSample> samples = {
        {QStringLiteral("first-page-loading"), QStringLiteral("首页加载中"), [](auto &, const auto &) {}},
        {QStringLiteral("first-page-error"), QStringLiteral("首页失败"),
         [](auto &c, const auto &) { c.setError(QStringLiteral("boom")); }},
        {QStringLiteral("no-items"), QStringLiteral("没有条目"), [](auto &c, const auto &) { c.appendLastPage({}); }},
        {QStringLiteral("next-page-loading"), QStringLiteral("下一页加载中"),
         [](auto &c, const auto &a) { c.appendPage(a.mid(0, 8), 1); }},
        {QStringLiteral("next-page-error"), QStringLiteral("下一页失败"),
         [](auto &c, const auto &a) {
             // The rows must come before the error: the same error on an empty list is the
             // first-page error above.
             c.appendPage(a.mid(0, 8), 1);
             c.setError(QStringLiteral("boom"));
         }},
        {QStringLiteral("no-more-items"), QStringLiteral("到底"),
         [](auto &c, const auto &a) { c.appendLastPage(a.mid(0, 8)); }},
    };
    const int height = 420;
    QList<QImage> columns;
    for (int width : {1280, 420}) {
        // Each state takes its height and a 12 px gap, so six of them make 6 × 432 = 2592 px, and
        // the third starts at y = 864.
        QImage column(width, int(samples.size()) * (height + 12), QImage::Format_ARGB32);
        column.fill(QColor(0xECEFF1));
        QPainter painter(&column);
        int y = 0;
        for (const StateSample &sample : samples) {
            const QImage image = drawState(sample, albums, width, height);
            const QString file = QDir(dir).filePath(QStringLiteral("state-%1-%2.png").arg(sample.name).arg(width));
            if (!image.save(file)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                return 1;
            }
            painter.drawImage(0, y, image);
            y += height + 12;
        }
        // Ended before the picture is copied into the list, so that no painter is still at work on
        // it when it is shared.
        painter.end();
        columns << column;
    }
    const int gap = 24;
    // 1280 + 24 + 420 = 1724 px wide.
    QImage sheet(columns[0].width() + gap + columns[1].width(), qMax(columns[0].height(), columns[1].height()),
                 QImage::Format_ARGB32);
    sheet.fill(QColor(0xECEFF1));
    QPainter painter(&sheet);
    painter.drawImage(0, 0, columns[0]);
    painter.drawImage(columns[0].width() + gap, 0, columns[1]);
    painter.end();
    const QString file = QDir(dir).filePath(QStringLiteral("states.png"));
    if (!sheet.save(file)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return 1;
    }
    std::printf("gallery: %s (%dx%d) and one picture per state and width\n", qPrintable(file), sheet.width(),
                sheet.height());
    return AlbumGallery::drawAlbumGallery(dir, catalogue);
}
} // namespace

int main(int argc, char **argv) {
    // Comes before everything else, since widgets, fonts and the event loop need the application
    // object.
    EngineApplication app(argc, argv);
    TestEnv env;
    debugPrintFunction() = [](const QString &, std::optional<int>) {};
    // The stored settings have to be loaded before the values below can be written to them.
    runInEventLoop(UserData::getInstance(), 10000);
    awaitTask(UserData::instance().setStringValue(PrefKeys::myDefId, QStringLiteral("bench-device")));
    CdnBaseUrlResolver::resetForTests();
    FakeBackend server;
    if (!server.start())
        return 1;
    installSampleCatalogue(server);
    // Only possible now: the server's address is known once it has started. The sample covers'
    // addresses are built from it as well.
    awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, QString::fromStdString(server.baseUrl())));
    const SampleCatalogue catalogue = makeSampleCatalogue(server.baseUrl());
    const QList<AlbumBean> albums = parsedAlbums(catalogue, kTotalRows);

    int rounds = kDefaultRounds;
    bool channel = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--channel") == 0)
            channel = true;
        // The options below take a value, so one standing last without its value is ignored.
        // --channel needs none and is therefore tested before this.
        if (i + 1 == argc)
            break;
        // Acts as soon as it is met and ends the program, so a --rounds or --channel beside it has
        // no effect.
        if (std::strcmp(argv[i], "--gallery") == 0) {
            installSampleChannels(server);
            const QString dir = QString::fromLocal8Bit(argv[i + 1]);
            const int drawn = gallery(dir, albums, catalogue);
            // A failure in the first gallery is the exit code, and the channel pictures are then
            // not drawn.
            return drawn != 0 ? drawn : ChannelListBench::drawGallery(dir);
        }
        // Text that is not a number reads as 0 and is raised to 1, so at least one round runs and
        // the medians have values.
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = qMax(1, std::atoi(argv[i + 1]));
    }
    // Decided after all arguments are read, so --rounds counts on either side of --channel.
    if (channel)
        return ChannelListBench::measure(server, catalogue, rounds);

    // Includes the warm-up runs, whose own figures are thrown away.
    QElapsedTimer wall;
    wall.start();
    const QStringList names = namesOf(albums);
    // Warm both: fonts, styles and the first window are made once per process.
    runOurs(albums);
    runPlain(names);
    Figures ours, plain;
    for (int round = 0; round < rounds; ++round) {
        const auto one = [&](bool mine) {
            if (mine)
                ours.add(runOurs(albums));
            else
                plain.add(runPlain(names));
        };
        // The two conditions are opposites, so each round runs both views once: ours first in even
        // rounds, the baseline first in odd ones. Of 11 rounds ours leads in 6, which spreads
        // whatever the first place costs or gains over both.
        one(round % 2 == 0);
        one(round % 2 != 0);
    }

    std::printf("album rows at %dx%d grown to %d in pages of %d, %d alternating rounds after a warm-up; baseline: "
                "QListView (uniform item sizes) over a QStringListModel of the names\n",
                kListWidth, kListHeight, kTotalRows, kPageSize, rounds);
    std::printf("first page: showing the list, answering its first page, until its first row is painted. append: a "
                "page appended at the end, with its posted events and paint. frames: %d wheel and %d page steps per "
                "page, posted events and the paint included\n",
                kWheelSteps, kPageSteps);
    // Printed for the reader only; nothing compares the figures with them, and the exit code does
    // not depend on them.
    std::printf("targets: first page <= 100 ms; a page append <= 16 ms; wheel and page-step frames <= 16 ms (median "
                "and max)\n");
    printSpreadLine("first page", "ours", ours.firstPage);
    printSpreadLine("first page", "baseline", plain.firstPage);
    printSpreadLine("append (all runs)", "ours", ours.appends);
    printSpreadLine("append (all runs)", "baseline", plain.appends);
    printSpreadLine("wheel frame (all runs)", "ours", ours.wheel);
    printSpreadLine("wheel frame (all runs)", "baseline", plain.wheel);
    printSpreadLine("page frame (all runs)", "ours", ours.page);
    printSpreadLine("page frame (all runs)", "baseline", plain.page);
    printSpreadLine("longest append of a run", "ours", ours.longestAppend);
    printSpreadLine("longest append of a run", "baseline", plain.longestAppend);
    printSpreadLine("longest wheel of a run", "ours", ours.longestWheel);
    printSpreadLine("longest wheel of a run", "baseline", plain.longestWheel);
    printSpreadLine("longest page of a run", "ours", ours.longestPage);
    printSpreadLine("longest page of a run", "baseline", plain.longestPage);
    std::printf("wall time: %.1f s\n", double(wall.elapsed()) / 1000);

    // Whole-run figures: medians; "max" is the longest of all runs.
    std::printf("first page (ours): %.2f ms\n", medianOf(ours.firstPage));
    std::printf("first page (baseline): %.2f ms\n", medianOf(plain.firstPage));
    std::printf("page append median (ours): %.2f ms\n", medianOf(ours.appends));
    std::printf("page append median (baseline): %.2f ms\n", medianOf(plain.appends));
    std::printf("page append max (ours): %.2f ms\n", maxOf(ours.appends));
    std::printf("page append max (baseline): %.2f ms\n", maxOf(plain.appends));
    std::printf("wheel frame median (ours): %.2f ms\n", medianOf(ours.wheel));
    std::printf("wheel frame median (baseline): %.2f ms\n", medianOf(plain.wheel));
    std::printf("wheel frame max (ours): %.2f ms\n", maxOf(ours.wheel));
    std::printf("wheel frame max (baseline): %.2f ms\n", maxOf(plain.wheel));
    std::printf("page-step frame median (ours): %.2f ms\n", medianOf(ours.page));
    std::printf("page-step frame median (baseline): %.2f ms\n", medianOf(plain.page));
    std::printf("page-step frame max (ours): %.2f ms\n", maxOf(ours.page));
    std::printf("page-step frame max (baseline): %.2f ms\n", maxOf(plain.page));
    // Ours over the baseline, so above 1 ours is slower: medians of 30 ms and 20 ms give 1.50.
    std::printf("ratio first page: %.2f\n", medianOf(ours.firstPage) / medianOf(plain.firstPage));
    std::printf("ratio page append: %.2f\n", medianOf(ours.appends) / medianOf(plain.appends));
    std::printf("ratio wheel frame: %.2f\n", medianOf(ours.wheel) / medianOf(plain.wheel));
    std::printf("ratio page-step frame: %.2f\n", medianOf(ours.page) / medianOf(plain.page));
    // Copies, so the figures themselves stay as they are. Each run puts in three values, its
    // longest append, wheel and page-step frame, so 11 rounds give 33 values per view and the
    // ratio compares the medians of those.
    std::vector<double> oursLongest = ours.longestAppend, plainLongest = plain.longestAppend;
    append(oursLongest, ours.longestWheel);
    append(oursLongest, ours.longestPage);
    append(plainLongest, plain.longestWheel);
    append(plainLongest, plain.longestPage);
    // The figure the baseline bounds: a run's longest frame of any kind.
    std::printf("ratio: %.2f\n", medianOf(oursLongest) / medianOf(plainLongest));
    return 0;
}
