// Episode list: 10,000 parsed rows of the list layout in EpisodeListView, from show() to the first painted row,
// and scroll frames by wheel and by page, against a default QListView over a QStringListModel of the same
// titles in the same run (alternating which goes first). Also the time to lay out and repaint the rows in view
// after the finished-episodes revision moves.
//
//   bench_episode_list                   runs the measurement
//   bench_episode_list --gallery F.png   draws every layout at 1280 and 400 px wide into F.png
//                       [--sections]    and each layout at each width into F-<layout>-<width>.png as well
#include "bench_support.h"
#include "fake_backend.h"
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
#include <QScrollBar>
#include <QStringListModel>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

namespace {
constexpr int kRows = 10000;
constexpr int kRuns = 9;
constexpr int kWheelSteps = 40;
constexpr int kPageSteps = 15;

QList<AudioBean> parsedEpisodes(const SampleCatalogue &catalogue, int count) {
    QList<AudioBean> out;
    out.reserve(count);
    const auto &episodes = catalogue.episodes;
    for (int i = 0; i < count; ++i) {
        qy::ordered_json record = episodes[std::size_t(i) % episodes.size()];
        record["id"] = record["id"].get<std::string>() + "-" + std::to_string(i);
        record["name"] = "第" + std::to_string(i + 1) + "条 · " + record["name"].get<std::string>();
        out << AudioBean::fromJson(record);
    }
    return out;
}

// Waits until target has been painted once after the call, and says how long from start that took.
double msUntilPainted(QWidget *target, const QElapsedTimer &start) {
    struct Watcher : QObject {
        QWidget *target;
        bool painted = false;
        bool eventFilter(QObject *watched, QEvent *event) override {
            if (watched == target && event->type() == QEvent::Paint)
                painted = true;
            return false;
        }
    } watcher;
    watcher.target = target;
    qApp->installEventFilter(&watcher);
    while (!watcher.painted)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    qApp->removeEventFilter(&watcher);
    return double(start.nsecsElapsed()) / 1e6;
}

struct Frames {
    std::vector<double> wheel;
    std::vector<double> page;
};

// One scroll step: the event, then the view painted at once, as a frame would be.
double frame(QAbstractScrollArea &view, const std::function<void()> &step) {
    QElapsedTimer timer;
    timer.start();
    step();
    view.viewport()->repaint();
    return double(timer.nsecsElapsed()) / 1e6;
}

Frames scrollFrames(QAbstractScrollArea &view) {
    Frames frames;
    QWidget *viewport = view.viewport();
    for (int i = 0; i < kWheelSteps; ++i) {
        frames.wheel.push_back(frame(view, [&] {
            const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
            QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport, &wheel);
        }));
    }
    for (int i = 0; i < kPageSteps; ++i)
        frames.page.push_back(
            frame(view, [&] { view.verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd); }));
    return frames;
}

struct Run {
    double shownMs = 0;
    Frames frames;
};

Run runOurs(const QList<EpisodeItemData> &rows) {
    Run run;
    auto view = std::make_unique<EpisodeListView>();
    view->resize(600, 800);
    QElapsedTimer start;
    start.start();
    view->setRows(rows);
    view->show();
    QWidget *firstRow = nullptr;
    while (!(firstRow = view->builtRow(0)))
        QApplication::processEvents();
    run.shownMs = msUntilPainted(firstRow, start);
    run.frames = scrollFrames(*view);
    return run;
}

Run runPlain(const QStringList &titles) {
    Run run;
    auto model = std::make_unique<QStringListModel>();
    auto view = std::make_unique<QListView>();
    view->resize(600, 800);
    QElapsedTimer start;
    start.start();
    model->setStringList(titles);
    view->setModel(model.get());
    view->show();
    run.shownMs = msUntilPainted(view->viewport(), start);
    run.frames = scrollFrames(*view);
    return run;
}

double maxOf(const std::vector<double> &values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

void append(std::vector<double> &to, const std::vector<double> &from) {
    to.insert(to.end(), from.begin(), from.end());
}

// ------------------------------------------------------------------------------------------------------------
// Gallery

QWidget *section(const QString &title, const QList<EpisodeItemData> &rows, int width) {
    auto *page = new QWidget;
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
    page->setFixedWidth(width);
    page->resize(width, column->totalHeightForWidth(width));
    return page;
}

int gallery(const QString &file, const SampleCatalogue &catalogue, bool perSection) {
    QList<AudioBean> all;
    for (const auto &record : catalogue.episodes)
        all << AudioBean::fromJson(record);
    const auto byType = [&](EpisodeTypeEnum type, int skip = 0) {
        for (const AudioBean &e : all) {
            if (e.episodeType == type && skip-- == 0)
                return e;
        }
        return all.first();
    };
    const auto withAttachments = [&](int count) {
        for (const AudioBean &e : all) {
            if (e.attachments.size() == count)
                return e;
        }
        return all.first();
    };
    AudioBean longTitle = byType(EpisodeTypeEnum::audio, 3);
    longTitle.name = QStringLiteral(
        "一个很长很长的标题：在海边的小镇上，我们听见了潮水、渔歌、灯塔守望者的故事，还有那班总在雾里迟到的渡轮");
    AudioBean noSize = byType(EpisodeTypeEnum::audio, 4);
    noSize.size = 0;
    AudioBean finished = byType(EpisodeTypeEnum::audio, 1);
    FinishedEpisodesService &service = FinishedEpisodesService::instance();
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
        entry.currentDuration = 3 + 2 * n;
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
        while (wait.elapsed() < 2500)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        int height = 0;
        for (QWidget *page : shown)
            height += page->height();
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
                const QString layout = sections[i].title.section(QLatin1Char('.'), 1);
                picture.save(stem + QStringLiteral("-%1-%2.png").arg(layout).arg(width));
            }
        }
        painter.end();
        columns << column;
    }
    const int gap = 24;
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

int main(int argc, char **argv) {
    EngineApplication app(argc, argv);
    TestEnv env;
    debugPrintFunction() = [](const QString &, std::optional<int>) {};
    runInEventLoop(UserData::getInstance(), 10000);
    awaitTask(UserData::instance().setStringValue(PrefKeys::myDefId, QStringLiteral("bench-device")));
    CdnBaseUrlResolver::resetForTests();
    FakeBackend server;
    if (!server.start())
        return 1;
    installSampleCatalogue(server);
    awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, QString::fromStdString(server.baseUrl())));
    const SampleCatalogue catalogue = makeSampleCatalogue(server.baseUrl());

    bool perSection = false;
    for (int i = 1; i < argc; ++i)
        perSection = perSection || std::strcmp(argv[i], "--sections") == 0;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--gallery") == 0)
            return gallery(QString::fromLocal8Bit(argv[i + 1]), catalogue, perSection);
    }

    const QList<AudioBean> episodes = parsedEpisodes(catalogue, kRows);
    QList<EpisodeItemData> rows;
    QStringList titles;
    for (int i = 0; i < episodes.size(); ++i) {
        EpisodeItemData d;
        d.episode = episodes[i];
        d.style = EpisodeItemStyle::list;
        d.showMoreMenu = true;
        d.showDivider = true;
        d.showPodcastIcon = true;
        d.showPodcastName = true;
        d.isLast = i + 1 == episodes.size();
        rows << d;
        titles << episodes[i].name.value_or(QString());
    }

    // Warm both: fonts, styles and the icon rasters are made once per process.
    runOurs(rows);
    runPlain(titles);
    std::vector<double> oursShown, plainShown;
    Frames ours, plain;
    for (int run = 0; run < kRuns; ++run) {
        const auto one = [&](bool mine) {
            const Run r = mine ? runOurs(rows) : runPlain(titles);
            (mine ? oursShown : plainShown).push_back(r.shownMs);
            append((mine ? ours : plain).wheel, r.frames.wheel);
            append((mine ? ours : plain).page, r.frames.page);
        };
        one(run % 2 == 0);
        one(run % 2 != 0);
    }

    // A revision bump: every built row asks whether it is finished and repaints.
    std::vector<double> bumps;
    {
        EpisodeListView view;
        view.resize(600, 800);
        view.setRows(rows);
        view.show();
        msUntilPainted(view.viewport(), QElapsedTimer());
        FinishedEpisodesService &service = FinishedEpisodesService::instance();
        for (int i = 0; i < kRuns; ++i) {
            view.verticalScrollBar()->setValue(view.rowTop(i * 50));
            view.viewport()->repaint();
            const QString id = *view.builtRows().at(1)->data().episode->id;
            QElapsedTimer timer;
            timer.start();
            service.markFinished(id, service.generation());
            view.viewport()->repaint();
            bumps.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }

    std::vector<double> oursFrames = ours.wheel, plainFrames = plain.wheel;
    append(oursFrames, ours.page);
    append(plainFrames, plain.page);
    std::printf("%d list rows at 600x800; medians of %d alternating runs after a warm-up; baseline: QListView over a "
                "QStringListModel of the titles\n",
                kRows, kRuns);
    std::printf("targets: shown <= 100 ms and <= 2x baseline; frames <= 16 ms, median <= 2x baseline; revision bump "
                "<= 16 ms\n");
    std::printf("shown (ours): %.1f ms\n", medianOf(oursShown));
    std::printf("shown (baseline): %.1f ms\n", medianOf(plainShown));
    std::printf("wheel frame median (ours): %.2f ms\n", medianOf(ours.wheel));
    std::printf("wheel frame max (ours): %.2f ms\n", maxOf(ours.wheel));
    std::printf("wheel frame median (baseline): %.2f ms\n", medianOf(plain.wheel));
    std::printf("wheel frame max (baseline): %.2f ms\n", maxOf(plain.wheel));
    std::printf("page frame median (ours): %.2f ms\n", medianOf(ours.page));
    std::printf("page frame max (ours): %.2f ms\n", maxOf(ours.page));
    std::printf("page frame median (baseline): %.2f ms\n", medianOf(plain.page));
    std::printf("page frame max (baseline): %.2f ms\n", maxOf(plain.page));
    std::printf("revision bump median: %.2f ms\n", medianOf(bumps));
    std::printf("revision bump max: %.2f ms\n", maxOf(bumps));
    std::printf("frame ratio: %.2f\n", medianOf(oursFrames) / medianOf(plainFrames));
    std::printf("ratio: %.2f\n", medianOf(oursShown) / medianOf(plainShown));
    return 0;
}
