/*
 * Builds pages of album widgets at two window widths, saves each page as a PNG and pastes them all
 * into one sheet. The drawing function makes one list of albums, derives edge cases from it, and
 * hands the same item data to the row and tile page builders at each width. Both builders start
 * from a common titled page and size it to its content before it is shown. The pages have no
 * parent, so the drawing function owns and deletes them. A QApplication must exist, and the event
 * loop has to turn between showing and grabbing, because covers arrive in that time.
 */
#pragma once

// Album rows and tiles as the lists show them, drawn offscreen with the sample catalogue's albums and covers
// (served by a fake backend in the calling process), for looking at them.
#include "sample_catalogue.h"

#include "bean/album_bean.h"
#include "bean/podcast_bean.h"
#include "widget/album_item_widget.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>

namespace AlbumGallery {
// The final sheet takes exactly two columns, in this order: the wide one on the left, the narrow
// one on the right.
inline constexpr int kWidths[] = {1280, 420};
inline constexpr int kTileGap = 12;
inline constexpr int kTileMargin = 15;

// A white page as wide as the window, titled, that stands for the window the items are in.
inline QWidget *galleryPage(const QString &title, int width, QVBoxLayout **column) {
    auto *page = new QWidget;
    // Lets show() lay the page out and mark it visible without a window appearing on the desktop.
    page->setAttribute(Qt::WA_DontShowOnScreen);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, Qt::white);
    page->setPalette(palette);
    // Without this the palette's white would not be painted behind the items.
    page->setAutoFillBackground(true);
    *column = new QVBoxLayout(page);
    (*column)->setContentsMargins(0, 0, 0, 8);
    (*column)->setSpacing(0);
    auto *label = new QLabel(title, page);
    // Word wrap also gives the layout a height that depends on its width, which
    // totalHeightForWidth needs to size the finished page.
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("background:#263238; color:white; font-size:13px; padding:6px 12px;"));
    (*column)->addWidget(label);
    page->setFixedWidth(width);
    return page;
}

inline QWidget *rowsPage(const QList<AlbumItemData> &rows, int width) {
    QVBoxLayout *column = nullptr;
    QWidget *page = galleryPage(QStringLiteral("AlbumItemStyle.list · window %1 px").arg(width), width, &column);
    for (const AlbumItemData &data : rows)
        column->addWidget(new AlbumItemWidget(data, page));
    page->resize(width, column->totalHeightForWidth(width));
    return page;
}

// Tiles placed as a grid places them: 15 px margins, 12 px between tiles, as many to a line as fit.
inline QWidget *tileBlock(const QList<AlbumItemData> &tiles, int width, QWidget *page) {
    // The tiles are placed by hand, with no layout on the block, so its height has to be set
    // explicitly at the end.
    auto *block = new QWidget(page);
    int x = kTileMargin;
    int y = 8;
    int lineHeight = 0;
    for (const AlbumItemData &data : tiles) {
        auto *tile = new AlbumItemWidget(data, block);
        const double side = AlbumItemWidget::tileSide(data, width);
        // The widget is rounded up so a fractional side is not cut off, while the step to the next
        // tile uses the nearest pixel. A side of 120.4 gives a widget 121 wide and a step of 132,
        // leaving 11 px between the two.
        const int w = int(std::ceil(side));
        const int h = AlbumItemWidget::itemHeight(data, width);
        // The extra pixel forgives the rounding up of the last tile. At width 420 the limit is
        // 406: tiles of side 150 start at 15 and 177, and a third at 339 would end at 489, so it
        // wraps. A tile too wide for any line still gets placed, because the first on a line never
        // wraps.
        if (x + w > width - kTileMargin + 1 && x > kTileMargin) {
            x = kTileMargin;
            y += lineHeight + kTileGap;
            lineHeight = 0;
        }
        tile->setGeometry(x, y, w, h);
        x += int(std::round(side)) + kTileGap;
        lineHeight = qMax(lineHeight, h);
    }
    // The last line's height is added here, since the loop adds a line only when the next one
    // begins. An empty list gives 16 px.
    block->setFixedHeight(y + lineHeight + 8);
    return block;
}

inline QWidget *tilesPage(const QList<AlbumItemData> &responsive, const QList<AlbumItemData> &grid, int width) {
    QVBoxLayout *column = nullptr;
    const int columns = AlbumItemWidget::responsiveColumns(width);
    QWidget *page =
        galleryPage(QStringLiteral("AlbumItemStyle.responsiveGrid · window %1 px · %2 columns").arg(width).arg(columns),
                    width, &column);
    column->addWidget(tileBlock(responsive, width, page));
    auto *label = new QLabel(QStringLiteral("AlbumItemStyle.grid · imageSize 150, then the default side"), page);
    label->setStyleSheet(QStringLiteral("background:#455A64; color:white; font-size:13px; padding:6px 12px;"));
    column->addWidget(label);
    column->addWidget(tileBlock(grid, width, page));
    page->resize(width, column->totalHeightForWidth(width));
    return page;
}

// Writes, for windows 1280 and 420 px wide, FOLDER/album-rows-<width>.png (the row layout), album-tiles-<width>.png
// (responsive grid tiles, then grid tiles) and album-gallery.png (all of them side by side). 0 when all were
// written.
inline int drawAlbumGallery(const QString &folder, const SampleCatalogue &catalogue) {
    // The catalogue's albums, then more made from its podcasts and their covers, so that rows and tiles differ.
    QList<AlbumBean> albums;
    for (const auto &record : catalogue.albums)
        albums << AlbumBean::fromJson(record);
    QList<PodcastBean> podcasts;
    for (const auto &record : catalogue.podcasts)
        podcasts << PodcastBean::fromJson(record);
    // Both lists are indexed modulo their size below, so neither may be empty.
    if (albums.isEmpty() || podcasts.isEmpty()) {
        std::fprintf(stderr, "the sample catalogue has no albums or podcasts\n");
        return 1;
    }
    const QStringList names{
        QStringLiteral("晨间新闻精选"),     QStringLiteral("海岛夜话·第二季"), QStringLiteral("城市漫步"),
        QStringLiteral("古典音乐入门十讲"), QStringLiteral("灯塔守望者"),      QStringLiteral("周末读书会"),
        QStringLiteral("山野来信"),         QStringLiteral("深夜电台"),        QStringLiteral("科学小站"),
        QStringLiteral("旅行者的地图"),     QStringLiteral("厨房里的故事"),    QStringLiteral("老唱片")};
    // Tops the list up to 20; a catalogue that already has 20 gets none. The counter numbers the
    // added albums, so with 5 from the catalogue it runs from 0 to 14, and names repeat from 12
    // on.
    for (int i = 0; albums.size() < 20; ++i) {
        const PodcastBean &podcast = podcasts[i % podcasts.size()];
        AlbumBean album;
        album.id = QStringLiteral("gallery-%1").arg(i);
        album.name = names[i % names.size()];
        album.logoFullUrl = podcast.logoFullUrl;
        album.podcast = podcast;
        // Alternates two forms of count: 4 gives "5.4万", 5 gives "190".
        album.playedCountStr =
            i % 4 == 0 ? QStringLiteral("%1.%2万").arg(i + 1).arg(i % 10) : QString::number(37 * i + 5);
        // Stays within 1 to 40, so zero episodes appears only in the variant made for it.
        album.episodeCount = (i * 7) % 40 + 1;
        albums << album;
    }
    // Returns a copy, so the variants below can be changed without touching the list.
    const auto nth = [&](int i) { return albums[i % albums.size()]; };
    AlbumBean longName = nth(1);
    longName.name =
        QStringLiteral("一个很长很长的专辑名字：潮水、渔歌、灯塔守望者的故事，还有那班总在雾里迟到的渡轮与它的乘客们");
    AlbumBean empty = nth(2);
    empty.episodeCount = 0;
    empty.playedCountStr.reset();
    AlbumBean noPodcast = nth(3);
    noPodcast.podcast.reset();
    AlbumBean noPodcastIcon = nth(0);
    // A catalogue album may have no podcast, and then there is no icon to clear.
    if (noPodcastIcon.podcast)
        noPodcastIcon.podcast->logoFullUrl.reset();
    AlbumBean noCover = nth(4);
    noCover.logoFullUrl.reset();

    const auto item = [](const AlbumBean &album, AlbumItemStyle style) {
        AlbumItemData data;
        data.album = album;
        data.style = style;
        data.showMoreMenu = true;
        return data;
    };
    const QList<AlbumBean> shown = {nth(0), longName, empty, noPodcast, noPodcastIcon, noCover, nth(5)};
    QList<AlbumItemData> rows;
    for (const AlbumBean &album : shown)
        rows << item(album, AlbumItemStyle::list);
    // The favourites list's row: the page's own grey menu with the unfavourite entry.
    AlbumItemData favourite = item(nth(6), AlbumItemStyle::list);
    // The menu carries an album of its own, which has to be the one the row shows.
    favourite.moreMenuButton =
        AlbumMoreMenuButtonParams{.album = nth(6), .iconColor = QColor(0x9E, 0x9E, 0x9E), .showUnfavoriteOption = true};
    rows << favourite;
    AlbumItemData plain = item(nth(7), AlbumItemStyle::list);
    plain.showMoreMenu = false;
    plain.isLast = true;
    rows << plain;

    QList<AlbumItemData> responsive;
    for (int i = 0; i < 9; ++i) {
        // Positions 1, 2 and 5 take the edge cases; the others take albums 8 to 16, apart from
        // those three places.
        AlbumItemData data = item(i == 1   ? longName
                                  : i == 2 ? empty
                                  : i == 5 ? noCover
                                           : nth(i + 8),
                                  AlbumItemStyle::responsiveGrid);
        // Tiles 2, 5 and 8 go without the menu, so both layouts are seen.
        data.showMoreMenu = i % 3 != 2;
        responsive << data;
    }
    QList<AlbumItemData> grid;
    for (int i = 0; i < 4; ++i) {
        AlbumItemData data = item(nth(i + 2), AlbumItemStyle::grid);
        data.showMoreMenu = false;
        // The fourth tile keeps the default side, as the label above the block says.
        if (i < 3)
            data.imageSize = 150;
        grid << data;
    }

    // If the folder cannot be made, the first save fails and reports it.
    QDir().mkpath(folder);
    QList<QImage> columns;
    for (int width : kWidths) {
        QList<QWidget *> pages{rowsPage(rows, width), tilesPage(responsive, grid, width)};
        for (QWidget *page : pages)
            page->show();
        // Covers come from the fake backend; give them time to arrive and repaint.
        QElapsedTimer wait;
        // The wait is a fixed 2.5 s per width, whether or not the covers came sooner; one that
        // arrives later is missing from the picture.
        wait.start();
        while (wait.elapsed() < 2500)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        // Same order as the pages, since each file name is picked by the page's index.
        const QStringList names{QStringLiteral("album-rows-%1.png").arg(width),
                                QStringLiteral("album-tiles-%1.png").arg(width)};
        int height = 0;
        for (QWidget *page : pages)
            height += page->height() + 16;
        QImage column(width, height, QImage::Format_ARGB32);
        column.fill(QColor(0xECEFF1));
        QPainter painter(&column);
        int y = 0;
        for (qsizetype i = 0; i < pages.size(); ++i) {
            const QPixmap picture = pages[i]->grab();
            const QString path = QDir(folder).filePath(names[i]);
            if (!picture.save(path)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                return 1;
            }
            std::printf("gallery: %s (%dx%d)\n", qPrintable(path), picture.width(), picture.height());
            painter.drawPixmap(0, y, picture);
            y += pages[i]->height() + 16;
        }
        // Painting has to end before the image is copied into the list, because QImage shares its
        // data.
        painter.end();
        columns << column;
        qDeleteAll(pages);
    }
    const int gap = 24;
    // The widths add up to 1280 + 24 + 420 = 1724, and the shorter column leaves the background
    // showing beneath it.
    QImage sheet(columns[0].width() + gap + columns[1].width(), qMax(columns[0].height(), columns[1].height()),
                 QImage::Format_ARGB32);
    sheet.fill(QColor(0xECEFF1));
    QPainter painter(&sheet);
    painter.drawImage(0, 0, columns[0]);
    painter.drawImage(columns[0].width() + gap, 0, columns[1]);
    painter.end();
    const QString path = QDir(folder).filePath(QStringLiteral("album-gallery.png"));
    if (!sheet.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    std::printf("gallery: %s (%dx%d)\n", qPrintable(path), sheet.width(), sheet.height());
    return 0;
}
} // namespace AlbumGallery
