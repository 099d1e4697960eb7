/*
 * Times the app's channel page against a plain QListView while both page through the same canned
 * answers, and separately renders the page's content to image files. measure registers the
 * answers, then calls runOurs and runPlain, which drive a widget through the calling thread's
 * event loop and hand back a Run of millisecond samples for it to pool and print. Both go through
 * scrollSteps and waitFor, so their frames come from identical steps. drawGallery does not depend
 * on measure. A QApplication must exist and the server must be running before either is called.
 */
#pragma once

// The channel page's list grown to 1,000 items, page by page from a fake backend over loopback, against a
// QListView whose pages come from a bare QNetworkAccessManager GET of the same answers (parsed with QJsonDocument
// into a QStringListModel), in the same run and alternating which goes first. A run shows the list and waits for
// its first row painted (the first page's request, answer and paint); then, page by page, it scrolls by wheel and
// by page, goes to the end and waits for the next page to arrive (not timed).
//
// And the gallery: a sample channel's content (header, banners, featured block, sections) at 1280 and 420 px.
#include "bench_support.h"
#include "fake_backend.h"
#include "frame_timing.h"
#include "sample_catalogue.h"

#include "bean/channel_bean.h"
#include "repository/channel_repository.h"
#include "screen/channel/channel_page.h"
#include "screen/channel/channel_page_content.h"
#include "screen/home/home_banner_box.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringListModel>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ChannelListBench {
inline constexpr int kItems = 1000;
// Also the spacing of the stored answers: they are keyed 0, 20, 40 ... 980, and a SkipCount
// between those keys gets an empty page.
inline constexpr int kPageSize = 20;
inline constexpr int kWidth = 600;
inline constexpr int kHeight = 800;
// Steps made per page grown. Going from 20 to 1,000 items takes 49 further pages, so a plain run
// yields 49 * 6 = 294 wheel samples and 49 * 2 = 98 page samples.
inline constexpr int kWheelSteps = 6;
inline constexpr int kPageSteps = 2;
inline const QString kChannel = QStringLiteral("bench-channel");

// Every page of the channel's 1,000 items, made once: podcasts, episodes and albums of the sample catalogue in
// turn, with their covers.
inline void serveChannelItems(FakeBackend &server, const SampleCatalogue &catalogue) {
    // Shared with the route's handler, which keeps the map alive after this function returns.
    auto pages = std::make_shared<std::map<int, std::string>>();
    // A field that is absent or not a string becomes an empty string, so an incomplete record
    // still makes an item.
    const auto text = [](const qy::ordered_json &record, const char *key) {
        const auto found = record.find(key);
        return found != record.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    for (int skip = 0; skip < kItems; skip += kPageSize) {
        qy::ordered_json items = qy::ordered_json::array();
        for (int i = skip; i < skip + kPageSize && i < kItems; ++i) {
            // Index 0 gives kind 1 (podcast), 1 gives 2 (episode), 2 gives 3 (album), and 3 starts
            // again at podcast.
            const int kind = 1 + i % 3;
            const qy::ordered_json &pool =
                kind == 1 ? catalogue.podcasts : (kind == 2 ? catalogue.episodes : catalogue.albums);
            // Wraps round when the pool is shorter than the list, so all three pools must hold at
            // least one record.
            const qy::ordered_json &record = pool[std::size_t(i) % pool.size()];
            // Wrapping repeats records, so the index is added to the id to keep the items
            // distinct.
            items.push_back({{"itemType", kind},
                             {"itemId", text(record, "id") + "-" + std::to_string(i)},
                             {"title", "第" + std::to_string(i + 1) + "条 · " + text(record, "name")},
                             {"subtitle", text(record, "description")},
                             {"coverUrl", text(record, "logoFullUrl")}});
        }
        (*pages)[skip] = qy::ordered_json{{"items", items}, {"totalCount", kItems}}.dump();
    }
    server.route("GET", "/api/podcast-management/flutter-channel/:channel/items", [pages](const FakeRequest &request) {
        // SkipCount must be present and numeric, because std::stoi throws otherwise. The requested
        // page length is not read: the answer's length was fixed when the pages were made.
        const int skip = std::stoi(request.queryParam("SkipCount"));
        const auto found = pages->find(skip);
        return FakeResponse{
            200, found != pages->end() ? found->second : R"({"items":[],"totalCount":1000})", "application/json", {}};
    });
}

// Samples of one pass from an empty list to 1,000 items, in milliseconds; wheel and page gain one
// entry per step.
struct Run {
    double firstPageMs = 0;
    std::vector<double> wheel;
    std::vector<double> page;
};

// Appends to the run's samples, so calling it after each page collects the frames of the whole
// growth, from short list to long.
inline void scrollSteps(QAbstractScrollArea &view, Run &run) {
    QWidget *viewport = view.viewport();
    for (int i = 0; i < kWheelSteps; ++i) {
        run.wheel.push_back(timeFrame(view, [&] {
            const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
            // One notch of a common mouse wheel is 120 units, and a negative y scrolls down.
            // sendEvent delivers it at once, so the handling falls inside the timed callback.
            QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport, &wheel);
        }));
    }
    for (int i = 0; i < kPageSteps; ++i)
        run.page.push_back(
            timeFrame(view, [&] { view.verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd); }));
}

// Keeps the event loop turning until done() holds. The condition is tested first, so one already
// met costs no turn of the loop; after 20 seconds qFatal ends the process, because a run with a
// page missing would give meaningless figures.
inline void waitFor(const std::function<bool()> &done, const char *what) {
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > 20000)
            qFatal("channel bench: %s did not happen", what);
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// Notes when the first row of a list is first painted: the list builds it and may paint it within the same turn of
// the loop that brings the answer, so the watch is on the whole application from before the list shows.
struct FirstRowPaint : QObject {
    PagedListView *list;
    QElapsedTimer clock;
    // Negative until the paint is seen; runOurs waits for it to turn non-negative.
    double ms = -1;
    explicit FirstRowPaint(PagedListView *list) : list(list) {
        // The clock starts here, so the object has to be made right before the list is shown;
        // building the page beforehand is not counted.
        qApp->installEventFilter(this);
        clock.start();
    }
    ~FirstRowPaint() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override {
        // An application-wide filter sees the event before the row does, so the time is taken as
        // the row's painting begins. The row is looked up at each paint event because it does not
        // exist yet when the watch starts, and the cheap tests come first since all the
        // application's events pass through here.
        if (ms < 0 && event->type() == QEvent::Paint && watched == list->builtRow(0))
            ms = double(clock.nsecsElapsed()) / 1e6;
        // False lets the event go on to its receiver; true would swallow the paint.
        return false;
    }
};

// Builds a fresh page per call and destroys it on return, so no run starts with rows left from an
// earlier one.
inline Run runOurs() {
    Run run;
    auto page = std::make_unique<ChannelPage>(kChannel, QStringLiteral("基准频道"));
    page->resize(kWidth, kHeight);
    {
        // The inner scope removes the filter before any scroll frame is timed; left in place, it
        // would add its cost to those frames.
        FirstRowPaint firstRow(page->list());
        page->show();
        waitFor([&] { return firstRow.ms >= 0; }, "the first page");
        run.firstPageMs = firstRow.ms;
    }
    PagingController<ChannelItemBean> *controller = page->pagingController();
    while (controller->itemCount() < kItems) {
        // Read before scrolling, since the steps themselves may bring the list near its end and
        // let the next page in; that growth then satisfies the wait below.
        const int before = controller->itemCount();
        scrollSteps(*page->list(), run);
        QScrollBar *bar = page->list()->verticalScrollBar();
        bar->setValue(bar->maximum());
        waitFor([&] { return controller->itemCount() > before || !controller->nextKey(); }, "a further page");
        // No next key and no growth means the list ended early. Leaving the loop lets the count
        // check below report it.
        if (!controller->nextKey() && controller->itemCount() == before)
            break;
    }
    if (controller->itemCount() != kItems)
        qFatal("the channel page holds %d items", controller->itemCount());
    return run;
}

// The baseline: the same pages fetched with a bare network manager, their titles in a plain list.
inline Run runPlain(const QString &base) {
    Run run;
    static QNetworkAccessManager *network = new QNetworkAccessManager; // lives for the process
    // Declared before the view, so the view is destroyed first and does not outlive its model.
    QStringListModel model;
    QListView view;
    // Lets the view take one row's size for all rows, which keeps the baseline's layout cheap.
    view.setUniformItemSizes(true);
    view.setModel(&model);
    view.resize(kWidth, kHeight);
    // Blocks until the answer is in and its titles are in the model, whereas the channel page
    // loads through its own controller.
    const auto fetch = [&](int skip) {
        const QUrl url(base + QStringLiteral("/api/podcast-management/flutter-channel/%1/items?SkipCount=%2"
                                             "&MaxResultCount=%3")
                                  .arg(kChannel)
                                  .arg(skip)
                                  .arg(kPageSize));
        QNetworkReply *reply = network->get(QNetworkRequest(url));
        waitFor([reply] { return reply->isFinished(); }, "a baseline page");
        const QJsonArray items = QJsonDocument::fromJson(reply->readAll()).object().value("items").toArray();
        reply->deleteLater();
        QStringList titles;
        for (const QJsonValue &item : items)
            titles << item.toObject().value("title").toString();
        const int at = model.rowCount();
        model.insertRows(at, int(titles.size()));
        for (int i = 0; i < titles.size(); ++i)
            model.setData(model.index(at + i), titles[i]);
        // Lays the new rows out now. The view would otherwise put this off, leaving the scroll
        // bar's range old and the work to fall into the next timed frame.
        view.doItemsLayout();
    };
    QElapsedTimer start;
    start.start();
    view.show();
    fetch(0);
    run.firstPageMs = msUntilPainted(view.viewport(), start);
    while (model.rowCount() < kItems) {
        scrollSteps(view, run);
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
        // The row count doubles as the next SkipCount, which fits because each stored page holds
        // 20 items: 20, 40 and so on to 980.
        fetch(model.rowCount());
    }
    return run;
}

inline double longest(const std::vector<double> &values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// The channel measurement; returns the process's exit code.
inline int measure(FakeBackend &server, const SampleCatalogue &catalogue, int rounds) {
    serveChannelItems(server, catalogue);
    const QString base = QString::fromStdString(server.baseUrl());
    QElapsedTimer wall;
    wall.start();
    // Warm-up: both results are dropped, so one-time costs such as creating the shared network
    // manager stay out of the samples. The wall time does include them.
    runOurs();
    runPlain(base);
    std::vector<double> oursFirst, plainFirst, oursWheel, plainWheel, oursPage, plainPage, oursLongest, plainLongest;
    for (int round = 0; round < rounds; ++round) {
        // Round 0 runs ours and then the baseline, round 1 the reverse, so neither side keeps the
        // benefit of going second.
        for (const bool mine : {round % 2 == 0, round % 2 != 0}) {
            const Run run = mine ? runOurs() : runPlain(base);
            (mine ? oursFirst : plainFirst).push_back(run.firstPageMs);
            auto &wheel = mine ? oursWheel : plainWheel;
            auto &page = mine ? oursPage : plainPage;
            // Frames of all runs are pooled, while the longest frame is kept once per run: 9
            // rounds give 9 longest values, and their median is not decided by a single bad run.
            wheel.insert(wheel.end(), run.wheel.begin(), run.wheel.end());
            page.insert(page.end(), run.page.begin(), run.page.end());
            (mine ? oursLongest : plainLongest).push_back(std::max(longest(run.wheel), longest(run.page)));
        }
    }
    std::printf("channel page at %dx%d grown to %d items in pages of %d over loopback, %d alternating rounds after a "
                "warm-up; baseline: QListView (uniform item sizes) over a QStringListModel, its pages fetched with a "
                "bare QNetworkAccessManager and parsed with QJsonDocument\n",
                kWidth, kHeight, kItems, kPageSize, rounds);
    std::printf("first page: showing the list until its first row is painted (request, answer, rows). frames: %d wheel "
                "and %d page steps per page, posted events and the paint included; the pages' arrival between them "
                "is not timed\n",
                kWheelSteps, kPageSteps);
    // The targets are printed for the reader; no figure is compared with them, and the exit code
    // stays 0 when one is missed.
    std::printf("targets: first page <= 100 ms; scroll frames <= 16 ms\n");
    const auto line = [](const char *what, const char *who, const std::vector<double> &values) {
        const Spread spread = spreadOf(values);
        std::printf("  %-26s %-9s min %8.2f  median %8.2f  p75 %8.2f  max %8.2f ms\n", what, who, spread.min,
                    spread.median, spread.p75, longest(values));
    };
    line("first page", "ours", oursFirst);
    line("first page", "baseline", plainFirst);
    line("wheel frame (all runs)", "ours", oursWheel);
    line("wheel frame (all runs)", "baseline", plainWheel);
    line("page frame (all runs)", "ours", oursPage);
    line("page frame (all runs)", "baseline", plainPage);
    line("longest frame of a run", "ours", oursLongest);
    line("longest frame of a run", "baseline", plainLongest);
    std::printf("wall time: %.1f s\n", double(wall.elapsed()) / 1000);
    std::printf("channel first page (ours): %.2f ms\n", medianOf(oursFirst));
    std::printf("channel first page (baseline): %.2f ms\n", medianOf(plainFirst));
    std::printf("channel wheel frame median (ours): %.2f ms\n", medianOf(oursWheel));
    std::printf("channel wheel frame max (ours): %.2f ms\n", longest(oursWheel));
    std::printf("channel page-step frame median (ours): %.2f ms\n", medianOf(oursPage));
    std::printf("channel page-step frame max (ours): %.2f ms\n", longest(oursPage));
    std::printf("channel longest frame of a run, median (ours): %.2f ms\n", medianOf(oursLongest));
    std::printf("channel longest frame of a run, median (baseline): %.2f ms\n", medianOf(plainLongest));
    std::printf("ratio first page: %.2f\n", medianOf(oursFirst) / medianOf(plainFirst));
    // The figure the baseline bounds: a run's longest scroll frame.
    std::printf("ratio: %.2f\n", medianOf(oursLongest) / medianOf(plainLongest));
    return 0;
}

// ------------------------------------------------------------------------------------------------------------
// Gallery

// The sample channel's content in a scroll area of the window's width, titled, grabbed whole.
inline QImage drawContent(const ChannelPageBean &page, int width) {
    auto *window = new QWidget;
    // Lets show() carry out the real layout without a window appearing on the screen.
    window->setAttribute(Qt::WA_DontShowOnScreen);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, Qt::white);
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    auto *column = new QVBoxLayout(window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *label =
        new QLabel(QStringLiteral("ChannelPageContent · %1 · window %2 px").arg(page.name).arg(width), window);
    label->setStyleSheet(QStringLiteral("background:#263238; color:white; font-size:13px; padding:6px 12px;"));
    column->addWidget(label);
    const QList<BannerBean> banners = page.banners;
    // The banners are captured by value, so the builder does not depend on the page object. Of the
    // gallery's widths, 1280 passes true for the width test and 420 passes false.
    ChannelPageContent::BannerBuilder banner = [banners, width](int contentWidth, QWidget *parent) -> QWidget * {
        return new HomeBannerBox(
            banners, contentWidth, width > 800, true, [](int) {}, parent);
    };
    auto *content = new ChannelPageContent(page, banners.isEmpty() ? nullptr : banner, {}, window);
    column->addWidget(content);
    // The height of 400 is provisional: the layout has to run once at the right width before the
    // true height is asked for.
    window->resize(width, 400);
    window->show();
    QApplication::processEvents();
    // The column has no margins or spacing, so title height plus content height is the exact
    // height.
    window->resize(width, label->sizeHint().height() + content->heightForWidth(width));
    // Covers come from the fake backend; give them time to arrive.
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 2000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    // Measured again because what arrived during the wait may have changed the content's height.
    window->resize(width, label->sizeHint().height() + content->heightForWidth(width));
    QApplication::processEvents();
    const QImage image = window->grab().toImage();
    // Deletes the label, layout and content with it; the image is a separate copy.
    delete window;
    return image;
}

// Draws DIR/channel-content-<width>.png for the sample channels' first one; 0 when written.
inline int drawGallery(const QString &dir) {
    const std::optional<ChannelPageBean> page =
        runInEventLoop(ChannelRepository().queryPage(QStringLiteral("morning")), 10000);
    if (!page) {
        std::fprintf(stderr, "the sample channel did not load\n");
        return 1;
    }
    for (int width : {1280, 420}) {
        const QImage image = drawContent(*page, width);
        const QString file = QDir(dir).filePath(QStringLiteral("channel-content-%1.png").arg(width));
        if (!image.save(file)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
        std::printf("gallery: %s (%dx%d)\n", qPrintable(file), image.width(), image.height());
    }
    return 0;
}
} // namespace ChannelListBench
