// Episode list: 1,000, 10,000 and 100,000 parsed episodes as rows of the list layout in EpisodeListView, against
// a QListView of uniform item sizes over a QStringListModel of the same titles, in the same run and alternating which
// goes first. Each run builds its row data from the parsed records (the titles, for the baseline), shows the view and
// waits for the first painted row; then it scrolls by wheel, by page and by jumps of the scroll bar. A frame is
// the scroll step, the posted events it causes (layout requests, queued calls) and the paint they end in. Also
// the time to lay out and repaint the rows in view after the finished-episodes revision moves.
//
//   bench_episode_list [--rounds N]      runs the measurement (21 rounds unless told)
//   bench_episode_list --gallery F.png   draws every layout at 1280 and 400 px wide into F.png
//                       [--sections]    and each layout at each width into F-<layout>-<width>.png as well
#include "bench_support.h"
#include "fake_backend.h"
#include "frame_timing.h"
#include "sample_catalogue.h"
#include "test_env.h"

#include "bean/audio_bean.h"
#include "bean/play_history_bean.h"
#include "db/pref_keys.h"
#include "db/user_data.h"
#include "service/cdn_baseurl_resolver.h"
#include "service/finished_episodes_service.h"
#include "utils/app_utils.h"
#include "utils/log_utils.h"
#include "widget/episode_item_widget.h"
#include "widget/episode_list_view.h"

#include <QApplication>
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
#include <iterator>
#include <memory>

namespace {
// The order matters: the revision bump takes its row count from index 1, and the growth line at
// the end divides index 2 by index 1 under a fixed "10k to 100k" label. Changing a size here means
// changing that label too.
constexpr int kSizes[] = {1000, 10000, 100000};
constexpr int kDefaultRounds = 21;
// With 8 page steps and 6 jumps, the 16 wheel steps make 30 frames a run, so 21 rounds give 630
// frames per view and size.
constexpr int kWheelSteps = 16;
constexpr int kPageSteps = 8;
// Where the scroll bar is dropped, as fractions of its range: far apart, so every jump binds a whole view of rows.
constexpr double kJumps[] = {0.37, 0.81, 0.12, 0.64, 0.93, 0.25};
// Bump i scrolls to row i * 50, so nine bumps reach row 400. The list used for it must be longer
// than that.
constexpr int kBumps = 9;

// Stretches the sample to any length by going round it again. With 3 records, i = 4 takes record
// 1, appends "-4" to its id and puts the number 5 in its title. The catalogue must not be empty,
// since its size is the divisor.
QList<AudioBean> parsedEpisodes(const SampleCatalogue &catalogue, int count) {
    QList<AudioBean> out;
    out.reserve(count);
    const auto &episodes = catalogue.episodes;
    for (int i = 0; i < count; ++i) {
        qy::ordered_json record = episodes[std::size_t(i) % episodes.size()];
        // Finished marks are set by id, so repeats of one record need ids of their own. Otherwise
        // marking one row would mark its copies as well.
        record["id"] = record["id"].get<std::string>() + "-" + std::to_string(i);
        record["name"] = "第" + std::to_string(i + 1) + "条 · " + record["name"].get<std::string>();
        out << AudioBean::fromJson(record);
    }
    return out;
}

// The rows a list page makes of its records.
QList<EpisodeItemData> rowsOf(const QList<AudioBean> &episodes, int count) {
    // Takes the first count episodes, so count must not exceed the length of the list. That lets
    // one list parsed at the largest size serve the smaller sizes too.
    QList<EpisodeItemData> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        EpisodeItemData d;
        d.episode = episodes[i];
        d.style = EpisodeItemStyle::list;
        d.showMoreMenu = true;
        d.showDivider = true;
        d.showPodcastIcon = true;
        d.showPodcastName = true;
        // True for a single row: with count 1000 it is the one at i = 999.
        d.isLast = i + 1 == count;
        rows << std::move(d);
    }
    return rows;
}

// The baseline's counterpart of rowsOf. An episode without a name becomes an empty title instead
// of being skipped, so both views hold the same number of rows.
QStringList titlesOf(const QList<AudioBean> &episodes, int count) {
    QStringList titles;
    titles.reserve(count);
    for (int i = 0; i < count; ++i)
        titles << episodes[i].name.value_or(QString());
    return titles;
}

// A run's frames by kind of step.
struct Frames {
    std::vector<double> wheel;
    std::vector<double> page;
    std::vector<double> jump;

    // Joins the three kinds in the order they were run, for figures that don't tell the kinds
    // apart. It works on a copy of the wheel frames, so the run keeps its separate lists.
    std::vector<double> all() const {
        std::vector<double> out = wheel;
        out.insert(out.end(), page.begin(), page.end());
        out.insert(out.end(), jump.begin(), jump.end());
        return out;
    }
};

// Drives either view through the same steps, using just what QAbstractScrollArea offers. Position
// carries over: the page steps go on from where the wheel stopped, while the jumps go to absolute
// places. The view must already be shown and filled, or the scroll bar has no range to move in.
Frames scrollFrames(QAbstractScrollArea &view) {
    Frames frames;
    QWidget *viewport = view.viewport();
    QScrollBar *bar = view.verticalScrollBar();
    for (int i = 0; i < kWheelSteps; ++i) {
        frames.wheel.push_back(timeFrame(view, [&] {
            const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
            // An angle delta of -120 is one notch of an ordinary mouse wheel, turned down.
            // sendEvent delivers it before returning, so the view's handling of it falls inside
            // the timed step.
            QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport, &wheel);
        }));
    }
    for (int i = 0; i < kPageSteps; ++i)
        frames.page.push_back(timeFrame(view, [&] { bar->triggerAction(QAbstractSlider::SliderPageStepAdd); }));
    for (double at : kJumps)
        frames.jump.push_back(timeFrame(view, [&] { bar->setValue(int(bar->maximum() * at)); }));
    // The range is read inside each timed jump, not once beforehand, so a view that corrects its
    // height while scrolling is still sent to the right fraction. A maximum of 1000 and a fraction
    // of 0.25 give 250.
    return frames;
}

struct Run {
    double shownMs = 0;
    Frames frames;
};

// One run on a new view, so no rows or scroll position are left from an earlier run. The clock
// starts after the view is made and sized but before its row data is built, and runPlain draws the
// line at the same place. count must be at least 1, because the run waits for row 0.
Run runOurs(const QList<AudioBean> &episodes, int count) {
    Run run;
    auto view = std::make_unique<EpisodeListView>();
    view->resize(600, 800);
    QElapsedTimer start;
    start.start();
    // The page keeps its rows while the list shows them.
    const QList<EpisodeItemData> rows = rowsOf(episodes, count);
    view->setRows(rows);
    view->show();
    QWidget *firstRow = nullptr;
    // A row has a widget of its own once the view has built it, and that happens while events are
    // handled. The loop turns the event loop until row 0 exists, and the time spent here is part
    // of shownMs.
    while (!(firstRow = view->builtRow(0)))
        QApplication::processEvents();
    run.shownMs = msUntilPainted(firstRow, start);
    run.frames = scrollFrames(*view);
    return run;
}

// The same run for the baseline. setModel does not take ownership, so the model is declared before
// the view: locals are destroyed in reverse order, and the view goes first.
Run runPlain(const QList<AudioBean> &episodes, int count) {
    Run run;
    auto model = std::make_unique<QStringListModel>();
    auto view = std::make_unique<QListView>();
    view->resize(600, 800);
    QElapsedTimer start;
    start.start();
    // Rows of one height, as a list of this length would be set up; without it the view measures every row
    // before it shows (two seconds for 100,000 titles).
    view->setUniformItemSizes(true);
    // The titles are gathered after the clock starts, as the row data is in runOurs, so both
    // figures include the step from parsed records to what the view takes.
    model->setStringList(titlesOf(episodes, count));
    view->setModel(model.get());
    view->show();
    // QListView draws its items on the viewport and has no widget per row, so the viewport's paint
    // stands for the first row here.
    run.shownMs = msUntilPainted(view->viewport(), start);
    run.frames = scrollFrames(*view);
    return run;
}

// An empty list gives 0, because dereferencing the end iterator that max_element then returns
// would be undefined. minOf does the same.
double maxOf(const std::vector<double> &values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

double minOf(const std::vector<double> &values) {
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

// Takes a copy because it sorts, which leaves the caller's values in run order. The index is
// rounded down: 21 values give 63 / 4 = 15, the 16th smallest, and 4 values give the largest. The
// list must not be empty, so printSpread needs at least one value too.
double p75Of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[(values.size() * 3) / 4];
}

void append(std::vector<double> &to, const std::vector<double> &from) {
    to.insert(to.end(), from.begin(), from.end());
}

// What one view gave at one size over all rounds.
struct Figures {
    std::vector<double> shown;   // per run
    std::vector<double> frames;  // every frame of every run
    std::vector<double> longest; // each run's longest frame
    // Each run's longest frame of one kind of step.
    std::vector<double> longestWheel;
    std::vector<double> longestPage;
    std::vector<double> longestJump;
};

void printSpread(const char *what, const char *who, const std::vector<double> &values) {
    std::printf("  %-22s %-9s min %8.2f  median %8.2f  p75 %8.2f  max %8.2f ms\n", what, who, minOf(values),
                medianOf(values), p75Of(values), maxOf(values));
}

// Whole thousands are shortened by integer division: 10000 becomes "10k". A size such as 1500
// would read "1k", so sizes from 1000 up should be multiples of 1000 to keep their labels
// distinct.
QString sizeName(int rows) {
    return rows >= 1000 ? QStringLiteral("%1k").arg(rows / 1000) : QString::number(rows);
}

// ------------------------------------------------------------------------------------------------------------
// Gallery

QWidget *section(const QString &title, const QList<EpisodeItemData> &rows, int width) {
    // The page has no parent, so the caller owns it and gallery deletes it at the end. The label
    // and the rows are its children and go with it.
    auto *page = new QWidget;
    // Lets show() lay out and polish the page as a visible widget without putting a window on the
    // screen.
    page->setAttribute(Qt::WA_DontShowOnScreen);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, Qt::white);
    page->setPalette(palette);
    page->setAutoFillBackground(true);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(0);
    auto *label = new QLabel(title, page);
    label->setStyleSheet(QStringLiteral("background:#263238; color:white; font-size:13px; padding:6px 12px;"));
    column->addWidget(label);
    for (const EpisodeItemData &data : rows)
        column->addWidget(new EpisodeItemWidget(data, page));
    // The width is fixed first, then the height is asked for at that width, as rows may need more
    // height when they are narrow. Nothing outside the page lays it out, so it has to be given its
    // size here.
    page->setFixedWidth(width);
    page->resize(width, column->totalHeightForWidth(width));
    return page;
}

// Draws real row widgets, not the list view, into one picture with a column for each width. It
// returns the exit code for main: 0, or 1 when the sheet could not be written.
int gallery(const QString &file, const SampleCatalogue &catalogue, bool perSection) {
    QList<AudioBean> all;
    for (const auto &record : catalogue.episodes)
        all << AudioBean::fromJson(record);
    // Finds the episode of a type after passing over skip others of that type. The type is tested
    // first, so skip goes down on matches alone: skip = 2 returns the third match. With too few
    // matches it falls back to the first episode of all, so the catalogue must hold at least one.
    const auto byType = [&](EpisodeTypeEnum type, int skip = 0) {
        for (const AudioBean &e : all) {
            if (e.episodeType == type && skip-- == 0)
                return e;
        }
        return all.first();
    };
    // Asks for exactly this number of attachments, not at least this number, and has the same
    // fallback as byType.
    const auto withAttachments = [&](int count) {
        for (const AudioBean &e : all) {
            if (e.attachments.size() == count)
                return e;
        }
        return all.first();
    };
    // These are copies, so changing the title or the size leaves the list that byType searches as
    // it was. The id stays, and the finished mark below goes by it.
    AudioBean longTitle = byType(EpisodeTypeEnum::audio, 3);
    longTitle.name = QStringLiteral(
        "一个很长很长的标题：在海边的小镇上，我们听见了潮水、渔歌、灯塔守望者的故事，还有那班总在雾里迟到的渡轮");
    AudioBean noSize = byType(EpisodeTypeEnum::audio, 4);
    noSize.size = 0;
    AudioBean finished = byType(EpisodeTypeEnum::audio, 1);
    FinishedEpisodesService &service = FinishedEpisodesService::instance();
    // The mark is passed together with the service's generation, read at the moment of the call.
    // The marks are set before any row widget is made, so the rows can draw as finished from the
    // start.
    service.markFinished(*finished.id, service.generation());
    service.markFinished(*longTitle.id, service.generation());
    const QString playingId = *byType(EpisodeTypeEnum::audio, 2).id;

    const auto rowOf = [&](const AudioBean &e, EpisodeItemStyle style) {
        EpisodeItemData d;
        d.episode = e;
        d.style = style;
        d.isPlaying = e.id == playingId;
        d.showMoreMenu = true;
        d.showDivider = true;
        d.showPodcastIcon = true;
        d.showPodcastName = true;
        return d;
    };
    // Positions count here: the changes to single rows below pick row 1 (attachments), row 2 (the
    // long title) and row 3 (the video) by index.
    const QList<AudioBean> common = {finished,
                                     withAttachments(2),
                                     longTitle,
                                     byType(EpisodeTypeEnum::video),
                                     byType(EpisodeTypeEnum::article),
                                     byType(EpisodeTypeEnum::audio, 2),
                                     noSize};
    struct Section {
        QString title;
        QList<EpisodeItemData> rows;
    };
    QList<Section> sections;
    // This order fixes the section indices used below: 1 is compact and 2 is list. A layout put in
    // front of them would shift those changes to the wrong section.
    for (EpisodeItemStyle style :
         {EpisodeItemStyle::normal, EpisodeItemStyle::compact, EpisodeItemStyle::list, EpisodeItemStyle::search}) {
        Section s{toString(style), {}};
        for (const AudioBean &e : common)
            s.rows << rowOf(e, style);
        s.rows.last().isLast = true;
        sections << s;
    }
    // The compact layout with a caller's menu after the default one.
    sections[1].rows[1].moreMenuButton = EpisodeMoreMenuButtonParams{.episode = withAttachments(2)};
    // The list layout without podcast line, and with a caller's menu replacing the default.
    sections[2].rows[2].showPodcastIcon = false;
    sections[2].rows[2].showPodcastName = false;
    sections[2].rows[3].moreMenuButton = EpisodeMoreMenuButtonParams{.episode = byType(EpisodeTypeEnum::video)};
    sections[2].rows << rowOf(byType(EpisodeTypeEnum::image), EpisodeItemStyle::list)
                     << rowOf(byType(EpisodeTypeEnum::other), EpisodeItemStyle::list)
                     << rowOf(byType(EpisodeTypeEnum::unknown), EpisodeItemStyle::list);

    Section chapter{toString(EpisodeItemStyle::chapter), {}};
    for (const AudioBean &e :
         {finished, byType(EpisodeTypeEnum::audio, 2), longTitle, byType(EpisodeTypeEnum::video)}) {
        EpisodeItemData d;
        // Chapter rows carry a media item converted from the episode in place of the episode
        // itself, which is why rowOf is not used for them.
        d.mediaItem = AppUtils::convertAudioBeanToMediaItemBean(e);
        d.style = EpisodeItemStyle::chapter;
        d.isPlaying = e.id == playingId;
        d.showMoreMenu = true;
        d.showPodcastIcon = true;
        d.showPodcastName = true;
        chapter.rows << d;
    }
    chapter.rows.last().isLast = true;
    sections << chapter;

    Section history{toString(EpisodeItemStyle::history), {}};
    int n = 0;
    for (const AudioBean &e :
         {byType(EpisodeTypeEnum::audio, 2), finished, withAttachments(1), byType(EpisodeTypeEnum::video), longTitle}) {
        PlayHistoryBean entry;
        entry.episode = e;
        // Gives the entries different positions: 3, 5, 7, 9 and 11 for n from 0 to 4.
        entry.currentDuration = 3 + 2 * n;
        // The entry gets an album just when the episode names one, so an episode without an album
        // id is drawn with the field unset.
        if (e.albumId) {
            AlbumBean album;
            album.id = e.albumId;
            album.name = e.albumName;
            entry.album = album;
        }
        EpisodeItemData d;
        d.playHistory = entry;
        d.style = EpisodeItemStyle::history;
        d.isPlaying = e.id == playingId;
        d.showMoreMenu = true;
        // The counter varies single rows: the second one (n = 1) offers deletion, and the fourth
        // (n = 3) goes without the podcast icon.
        d.showDeleteOption = n == 1;
        d.deleteLabel = QStringLiteral("删除播放记录");
        d.showPodcastIcon = n != 3;
        d.showPodcastName = true;
        d.showDivider = true;
        history.rows << d;
        ++n;
    }
    history.rows.last().isLast = true;
    sections << history;

    Section timeline{toString(EpisodeItemStyle::timeline), {}};
    QString previousDay;
    for (const AudioBean &e : {byType(EpisodeTypeEnum::audio, 2), finished, byType(EpisodeTypeEnum::video),
                               byType(EpisodeTypeEnum::image), longTitle}) {
        EpisodeItemData d = rowOf(e, EpisodeItemStyle::timeline);
        d.showTimelineDate = true;
        // The first ten characters stand for the day, which fits dates written as yyyy-mm-dd. The
        // date is set on a row when the day differs from the row before: days A, A, B put it on
        // the first and third rows. A first episode without a date gets none, because its empty
        // day equals the starting value.
        const QString day = e.publishDate.value_or(QString()).left(10);
        if (day != previousDay)
            d.timelineDate = e.publishDate;
        previousDay = day;
        timeline.rows << d;
    }
    timeline.rows.last().isLast = true;
    sections << timeline;

    QList<QWidget *> pages;
    QList<QImage> columns;
    // The order gives columns[0] the wide pictures and columns[1] the narrow ones, as the sheet
    // below expects.
    for (int width : {1280, 400}) {
        QList<QWidget *> shown;
        for (const Section &s : sections) {
            QWidget *page = section(s.title + QStringLiteral(" · %1 px").arg(width), s.rows, width);
            page->show();
            shown << page;
        }
        pages << shown;
        // Covers come from the sample server; give them time to arrive and repaint.
        QElapsedTimer wait;
        wait.start();
        // Waits the full 2.5 seconds for each width, handling events in slices of up to 20 ms so
        // that replies and repaints get through.
        while (wait.elapsed() < 2500)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        int height = 0;
        for (QWidget *page : shown)
            height += page->height();
        // The image can't grow, so the heights are summed before it is made. The loop below then
        // moves y down by the same heights.
        QImage column(width, height, QImage::Format_ARGB32);
        column.fill(QColor(0xECEFF1));
        QPainter painter(&column);
        int y = 0;
        for (qsizetype i = 0; i < shown.size(); ++i) {
            const QPixmap picture = shown[i]->grab();
            painter.drawPixmap(0, y, picture);
            y += shown[i]->height();
            if (perSection) {
                QString stem = file;
                if (stem.endsWith(QStringLiteral(".png")))
                    stem.chop(4);
                // Keeps what follows the first dot of the title, so a title of the form "a.b"
                // gives "b". With F.png as the file, the picture at 400 px is then saved as
                // F-b-400.png.
                const QString layout = sections[i].title.section(QLatin1Char('.'), 1);
                picture.save(stem + QStringLiteral("-%1-%2.png").arg(layout).arg(width));
            }
        }
        // Painting has to end before the image is copied into the list, while no painter is active
        // on it.
        painter.end();
        columns << column;
    }
    const int gap = 24;
    // The width is 1280 + 24 + 400 = 1704 pixels and the height is that of the taller column. The
    // space under the shorter one keeps the fill colour.
    QImage sheet(columns[0].width() + gap + columns[1].width(), qMax(columns[0].height(), columns[1].height()),
                 QImage::Format_ARGB32);
    sheet.fill(QColor(0xECEFF1));
    QPainter painter(&sheet);
    painter.drawImage(0, 0, columns[0]);
    painter.drawImage(columns[0].width() + gap, 0, columns[1]);
    painter.end();
    qDeleteAll(pages);
    if (!sheet.save(file)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return 1;
    }
    std::printf("gallery: %s (%dx%d)\n", qPrintable(file), sheet.width(), sheet.height());
    return 0;
}
} // namespace

// Sets up the application, the settings and the local server, then either draws the gallery or
// measures. The application object comes first because widgets and the event loop depend on it.
int main(int argc, char **argv) {
    EngineApplication app(argc, argv);
    TestEnv env;
    debugPrintFunction() = [](const QString &, std::optional<int>) {};
    // The user data is loaded to the end before instance() is used to store settings in it.
    runInEventLoop(UserData::getInstance(), 10000);
    awaitTask(UserData::instance().setStringValue(PrefKeys::myDefId, QStringLiteral("bench-device")));
    CdnBaseUrlResolver::resetForTests();
    FakeBackend server;
    if (!server.start())
        return 1;
    installSampleCatalogue(server);
    // The server's address is known once it has started, so the API setting and the catalogue,
    // which both need it, come after start().
    awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, QString::fromStdString(server.baseUrl())));
    const SampleCatalogue catalogue = makeSampleCatalogue(server.baseUrl());

    bool perSection = false;
    int rounds = kDefaultRounds;
    // A pass of its own, because --gallery returns from inside the next loop, and --sections may
    // stand after it on the command line.
    for (int i = 1; i < argc; ++i)
        perSection = perSection || std::strcmp(argv[i], "--sections") == 0;
    // Stops one short of the end because both options read the argument after them. An option
    // given last, without a value, is ignored. For --rounds, text that is not a number reads as 0
    // and is raised to 1, so every list of figures has a value.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--gallery") == 0)
            return gallery(QString::fromLocal8Bit(argv[i + 1]), catalogue, perSection);
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = qMax(1, std::atoi(argv[i + 1]));
    }

    QElapsedTimer wall;
    wall.start();
    // Parsing happens once, for the largest size and outside the timed part. The smaller sizes use
    // the front of the same list.
    const int most = *std::max_element(std::begin(kSizes), std::end(kSizes));
    const QList<AudioBean> episodes = parsedEpisodes(catalogue, most);

    // Warm both at every size: fonts, styles, icon rasters and the pictures are made once per process.
    for (int count : kSizes) {
        runOurs(episodes, count);
        runPlain(episodes, count);
    }
    constexpr int kSizeCount = int(std::size(kSizes));
    Figures ours[kSizeCount], plain[kSizeCount];
    for (int round = 0; round < rounds; ++round) {
        // Sizes turn inside a round instead of each size running all its rounds in a block, so a
        // slow spell of the machine is spread over the sizes.
        for (int s = 0; s < kSizeCount; ++s) {
            // Does one run and files its figures under the right view and size. Each run adds one
            // value to shown and to the longest lists, but all of its 30 frames to frames.
            const auto one = [&](bool mine) {
                const Run r = mine ? runOurs(episodes, kSizes[s]) : runPlain(episodes, kSizes[s]);
                Figures &f = mine ? ours[s] : plain[s];
                f.shown.push_back(r.shownMs);
                append(f.frames, r.frames.all());
                f.longest.push_back(maxOf(r.frames.all()));
                f.longestWheel.push_back(maxOf(r.frames.wheel));
                f.longestPage.push_back(maxOf(r.frames.page));
                f.longestJump.push_back(maxOf(r.frames.jump));
            };
            // Our view goes first in even rounds and the baseline in odd ones. With 21 rounds,
            // numbered from 0, that is 11 times against 10.
            one(round % 2 == 0);
            one(round % 2 != 0);
        }
    }

    // A revision bump: every built row asks whether it is finished and repaints.
    std::vector<double> bumps;
    {
        // The rows are declared before the view, so they outlive it.
        const QList<EpisodeItemData> rows = rowsOf(episodes, kSizes[1]);
        EpisodeListView view;
        view.resize(600, 800);
        view.setRows(rows);
        view.show();
        // Called for the wait alone: the timer was never started and the result is dropped. The
        // bumps must begin with a list that has been painted.
        msUntilPainted(view.viewport(), QElapsedTimer());
        FinishedEpisodesService &service = FinishedEpisodesService::instance();
        for (int i = 0; i < kBumps; ++i) {
            // Moves 50 rows on before each bump, to have other episodes in view. The repaint after
            // it comes before the timer starts, so building and drawing the newly reached rows is
            // not counted.
            view.verticalScrollBar()->setValue(view.rowTop(i * 50));
            view.viewport()->repaint();
            // The id is copied out before the mark is set. Taking it from the second built row
            // means the bump changes a row that exists, so at least two rows must be built by now.
            const QString id = *view.builtRows().at(1)->data().episode->id;
            QElapsedTimer timer;
            timer.start();
            service.markFinished(id, service.generation());
            // repaint() draws at once instead of queueing a paint event, so the paint is finished
            // when the timer is read.
            view.viewport()->repaint();
            bumps.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }

    std::printf("list rows at 600x800, %d alternating rounds after a warm-up; baseline: QListView (uniform "
                "item sizes) over a QStringListModel of the titles\n",
                rounds);
    std::printf("shown: building the row data, setting it, showing, until the first row is painted. frames: %d wheel "
                "steps, %d page steps, %d scroll-bar jumps per run, posted events and the paint included\n",
                kWheelSteps, kPageSteps, int(std::size(kJumps)));
    std::printf("targets: shown grows linearly, 100k rows <= 200 ms; longest frame <= 16 ms or <= baseline's\n");
    for (int s = 0; s < kSizeCount; ++s) {
        std::printf("%d rows\n", kSizes[s]);
        printSpread("shown", "ours", ours[s].shown);
        printSpread("shown", "baseline", plain[s].shown);
        printSpread("frame (all runs)", "ours", ours[s].frames);
        printSpread("frame (all runs)", "baseline", plain[s].frames);
        printSpread("longest frame of a run", "ours", ours[s].longest);
        printSpread("longest frame of a run", "baseline", plain[s].longest);
        printSpread("  of its wheel steps", "ours", ours[s].longestWheel);
        printSpread("  of its wheel steps", "baseline", plain[s].longestWheel);
        printSpread("  of its page steps", "ours", ours[s].longestPage);
        printSpread("  of its page steps", "baseline", plain[s].longestPage);
        printSpread("  of its jumps", "ours", ours[s].longestJump);
        printSpread("  of its jumps", "baseline", plain[s].longestJump);
    }
    std::printf("revision bump: median %.2f ms, max %.2f ms\n", medianOf(bumps), maxOf(bumps));
    std::printf("wall time: %.1f s\n", double(wall.elapsed()) / 1000);

    // Whole-run figures: medians over rounds; a run's longest frame is its slowest step.
    std::vector<double> oursLongest, plainLongest, oursFrames, plainFrames;
    // Besides printing each size, this pools the sizes for the closing figures: 3 sizes of 21
    // rounds give 63 longest frames and 1890 frames per view. Each size weighs the same, since all
    // have the same number of runs.
    for (int s = 0; s < kSizeCount; ++s) {
        // Kept in a variable because constData() points into it, and the lines below use that
        // pointer.
        const QByteArray n = sizeName(kSizes[s]).toUtf8();
        std::printf("shown %s (ours): %.1f ms\n", n.constData(), medianOf(ours[s].shown));
        std::printf("shown %s (baseline): %.1f ms\n", n.constData(), medianOf(plain[s].shown));
        std::printf("frame median %s (ours): %.2f ms\n", n.constData(), medianOf(ours[s].frames));
        std::printf("frame median %s (baseline): %.2f ms\n", n.constData(), medianOf(plain[s].frames));
        std::printf("longest frame %s (ours): %.2f ms\n", n.constData(), medianOf(ours[s].longest));
        std::printf("longest frame %s (baseline): %.2f ms\n", n.constData(), medianOf(plain[s].longest));
        append(oursLongest, ours[s].longest);
        append(plainLongest, plain[s].longest);
        append(oursFrames, ours[s].frames);
        append(plainFrames, plain[s].frames);
    }
    // The list is ten times as long, so purely linear growth gives about 10, and fixed costs pull
    // it lower: 20 ms and 180 ms would print 9.00.
    std::printf("shown growth 10k to 100k (ours): %.2f x\n", medianOf(ours[2].shown) / medianOf(ours[1].shown));
    std::printf("longest frame (ours): %.2f ms\n", medianOf(oursLongest));
    std::printf("longest frame (baseline): %.2f ms\n", medianOf(plainLongest));
    std::printf("revision bump: %.2f ms\n", medianOf(bumps));
    for (int s = 0; s < kSizeCount; ++s) {
        std::printf("ratio shown %s: %.2f\n", sizeName(kSizes[s]).toUtf8().constData(),
                    medianOf(ours[s].shown) / medianOf(plain[s].shown));
    }
    // Ours over the baseline, so a value below 1 means our view is the quicker one. The median is
    // taken over the frames of all sizes together, not as a mean of the ratios per size.
    std::printf("ratio frame median: %.2f\n", medianOf(oursFrames) / medianOf(plainFrames));
    // The figure the baseline bounds: a run's longest frame.
    std::printf("ratio: %.2f\n", medianOf(oursLongest) / medianOf(plainLongest));
    return 0;
}
