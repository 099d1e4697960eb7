/*
 * Checks the album item in its three styles, a list row and two kinds of grid tile, along with its
 * menu buttons and the page it opens. Each test builds an AlbumItemFixture, fills an AlbumItemData
 * and creates an item from it, then mostly reads the pieces of the computed layout instead of
 * pixels. Tests in which a page or a menu may open call openApp() first, so that navigation has a
 * root view to land in. The share service and the picture cache outlive a test, so they are reset
 * around it.
 */
#include "api_backend_fixture.h"
#include "recording_share_plugins.h"
#include "test_env.h"

#include "db/user_data.h"
#include "navigate/navigate_utils.h"
#include "plugins/clipboard/clipboard_plugin.h"
#include "route/page_stack.h"
#include "screen/program/rec_col_details_page.h"
#include "service/cdn_baseurl_resolver.h"
#include "service/share_service.h"
#include "tavro_app.h"
#include "utils/image_utils.h"
#include "widget/album_item_widget.h"

#include <QAccessible>
#include <QBuffer>
#include <QMenu>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using AlbumPiece = AlbumItemPiece::Kind;

namespace {
// Used both to set up the route and to pick its requests out of the server's log, so the two
// cannot drift apart.
const std::string kAlbumShareLinkRoute = "/api/podcast-management/flutter-share-link";

// Has neither a cover address nor a podcast logo, so a test that wants a picture must add one. The
// play count is a ready-made text and is shown as it stands.
AlbumBean sampleAlbum(qint64 episodeCount = 3) {
    AlbumBean album;
    album.id = QStringLiteral("alb-1");
    album.name = QStringLiteral("N");
    PodcastBean podcast;
    podcast.name = QStringLiteral("P");
    album.podcast = podcast;
    album.playedCountStr = QStringLiteral("1.5万");
    album.episodeCount = episodeCount;
    return album;
}

// Leaves the menu and the last-row flag at their defaults; tests set them on the result.
AlbumItemData albumData(std::optional<AlbumBean> album, AlbumItemStyle style = AlbumItemStyle::list) {
    AlbumItemData data;
    data.album = std::move(album);
    data.style = style;
    return data;
}

// Items shown in a window of their own, at a chosen window width; the root view is up when a test navigates.
struct AlbumItemFixture : ApiBackendFixture {
    // Points into the plugin that the registry owns. It is taken before the move in the
    // constructor, since the unique_ptr is empty after it.
    RecordingShareSheet *sheet = nullptr;
    QWidget window;
    // Declared last and so destroyed first, while the environment and the server are still there
    // for its pages.
    std::unique_ptr<TavroApp> app;

    AlbumItemFixture() {
        ShareService::resetForTests();
        auto recording = std::make_unique<RecordingShareSheet>();
        sheet = recording.get();
        env.registry().registerPlugin(QStringLiteral("RecordingShareSheet"), std::move(recording));
        env.registry().registerPlugin(QStringLiteral("ClipboardPlugin"), std::make_unique<ClipboardPlugin>());
        server.route("POST", kAlbumShareLinkRoute, [](const FakeRequest &) {
            return FakeResponse{200, R"({"link":"https://s.example/alb"})", "application/json", {}};
        });
        window.resize(600, 900);
    }
    // The share service outlives this fixture, so a link still being made is waited for before the
    // server goes away. This runs in the destructor's body, ahead of any member's destruction. The
    // result is dropped: after ten seconds the teardown simply goes on.
    ~AlbumItemFixture() {
        (void)QTest::qWaitFor([] { return !ShareService::instance().isGeneratingLink(); }, 10000);
        ShareService::resetForTests();
    }
    // The window owns the item, so tests never delete it. A second call adds another item and
    // leaves the first in place, still readable. The item is shown explicitly because a child
    // added to a window that is already visible stays hidden otherwise.
    AlbumItemWidget *show(AlbumItemData data, int windowWidth = 600) {
        window.resize(windowWidth, 900);
        auto *item = new AlbumItemWidget(std::move(data), &window);
        item->resize(windowWidth, item->heightForWidth(windowWidth));
        window.show();
        item->show();
        return item;
    }
    // The root view, for the pages the item opens.
    PageStack &openApp() {
        // User data must be loaded before the root view is built. The stack returned belongs to
        // the app and lives as long as the fixture.
        awaitTask(UserData::getInstance());
        app = std::make_unique<TavroApp>();
        app->resize(800, 600);
        app->show();
        if (!QTest::qWaitForWindowExposed(app.get()))
            qFatal("the root view did not show");
        return *app->navigator();
    }
    // Gives the bodies of the share-link requests in order of arrival; an empty list means that
    // none was made.
    QStringList shareLinkRequests() const {
        QStringList links;
        for (const FakeRequest &request : server.requests())
            if (request.path == kAlbumShareLinkRoute)
                links << QString::fromStdString(request.body);
        return links;
    }
};

// PNG loses nothing, so a pixel of the drawn cover can later be compared with exactly this colour.
QByteArray encodedPicture(QColor colour) {
    QImage image(QSize(40, 40), QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return bytes;
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    // Returning false passes the event on, so the widget paints as usual while it is being
    // counted.
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};
} // namespace

// Qt Test stores its columns in QVariant, which needs these types declared before addColumn and
// QFETCH can use them.
Q_DECLARE_METATYPE(AlbumItemStyle)
Q_DECLARE_METATYPE(AlbumBean)

class TestAlbumItemWidget : public QObject {
    Q_OBJECT
private slots:
    void countsNamesAndLabel_data() {
        QTest::addColumn<AlbumBean>("album");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QStringList>("rowTexts"); // name, podcast name (when shown), count, play count
        QTest::addColumn<QString>("tileBadge");    // "" when the tile has no count badge

        // The spoken label and the drawn text write the count differently: "共 3 节" with blanks for
        // the label, "共3节" without for the row and the badge.
        QTest::newRow("three episodes") << sampleAlbum(3) << QStringLiteral("专辑，N，P，共 3 节")
                                        << QStringList{"N", "P", "共3节", "1.5万"} << QStringLiteral("共3节");
        // A count of zero is dropped from the label and from the tile, but the row still shows
        // "共0节".
        QTest::newRow("no episodes") << sampleAlbum(0) << QStringLiteral("专辑，N，P")
                                     << QStringList{"N", "P", "共0节", "1.5万"} << QString();
        // With nothing known, the name remains as an empty piece and the play count falls back to
        // "0", while the podcast's line is gone. That leaves three texts instead of four.
        AlbumBean bare;
        QTest::newRow("nothing known") << bare << QStringLiteral("专辑") << QStringList{"", "共0节", "0"} << QString();
        AlbumBean unnamedPodcast = sampleAlbum(12);
        // A podcast without a name is treated like no podcast in the texts: no line for it and no
        // empty part between commas in the label.
        unnamedPodcast.podcast->name = QString();
        unnamedPodcast.playedCountStr.reset();
        QTest::newRow("podcast without a name") << unnamedPodcast << QStringLiteral("专辑，N，共 12 节")
                                                << QStringList{"N", "共12节", "0"} << QStringLiteral("共12节");
    }
    void countsNamesAndLabel() {
        QFETCH(AlbumBean, album);
        QFETCH(QString, label);
        QFETCH(QStringList, rowTexts);
        QFETCH(QString, tileBadge);
        AlbumItemFixture f;

        AlbumItemWidget *row = f.show(albumData(album));
        QCOMPARE(row->accessibleLabel(), label);
        const AlbumItemLayout &rowLayout = row->itemLayout();
        // The texts are joined in the order of the rowTexts column, name to play count. A podcast
        // that is not shown contributes an empty list, which is why the expected lists vary in
        // length.
        QStringList shown = rowLayout.texts(AlbumPiece::name) + rowLayout.texts(AlbumPiece::podcastName) +
                            rowLayout.texts(AlbumPiece::countText) + rowLayout.texts(AlbumPiece::playedText);
        QCOMPARE(shown, rowTexts);
        QCOMPARE(rowLayout.count(AlbumPiece::cover), 1);
        QVERIFY(rowLayout.has(AlbumPiece::listenerIcon));
        QCOMPARE(rowLayout.find(AlbumPiece::cover)->rect.size(), QSizeF(64, 64));

        AlbumItemWidget *tile = f.show(albumData(album, AlbumItemStyle::responsiveGrid));
        QCOMPARE(tile->accessibleLabel(), label);
        QCOMPARE(tile->itemLayout().texts(AlbumPiece::countBadge),
                 tileBadge.isEmpty() ? QStringList() : QStringList{tileBadge});
        // The play count is the last entry of each rowTexts list, whether or not a podcast name
        // stands before it.
        QCOMPARE(tile->itemLayout().texts(AlbumPiece::playedBadge), QStringList{rowTexts.last()});
        QVERIFY(!tile->itemLayout().has(AlbumPiece::countText));
    }

    void aPodcastIconShowsOnlyWhenItHasAnAddress_data() {
        QTest::addColumn<QString>("logo");
        QTest::addColumn<bool>("icon");
        QTest::newRow("with logo") << QStringLiteral("https://img.example/p.png") << true;
        QTest::newRow("without logo") << QString() << false;
    }
    void aPodcastIconShowsOnlyWhenItHasAnAddress() {
        QFETCH(QString, logo);
        QFETCH(bool, icon);
        AlbumItemFixture f;
        AlbumBean album = sampleAlbum();
        album.podcast->logoFullUrl = logo;
        AlbumItemWidget *row = f.show(albumData(album));
        QCOMPARE(row->itemLayout().has(AlbumPiece::podcastIcon), icon);
        const AlbumItemPiece *name = row->itemLayout().find(AlbumPiece::podcastName);
        QVERIFY(name);
        // The text column starts at 98. Without a logo the podcast's name begins there; with one
        // it moves right to make room for the icon.
        QCOMPARE(name->rect.left() > 98, icon);
    }

    void tilesFollowTheWindowWidth_data() {
        QTest::addColumn<AlbumItemStyle>("style");
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<double>("imageSize"); // 0: none given
        QTest::addColumn<int>("columns");
        QTest::addColumn<double>("side");
        // The space left after 30 px of outer margin and 12 px between neighbours is shared out
        // evenly. At 600 px with four columns that is (600 - 30 - 36) / 4 = 133.5.
        const auto responsive = [](int w, int columns) {
            QTest::addRow("responsive at %d", w)
                << AlbumItemStyle::responsiveGrid << w << 0.0 << columns << (w - 30.0 - (columns - 1) * 12.0) / columns;
        };
        // The widths stand on both sides of each step, 599 and 600 for instance, so a comparison
        // that is off by one pixel fails.
        responsive(420, 3);
        responsive(599, 3);
        responsive(600, 4);
        responsive(799, 4);
        responsive(800, 5);
        responsive(999, 5);
        responsive(1000, 6);
        responsive(1199, 6);
        responsive(1200, 7);
        responsive(1280, 7);
        // The plain grid style always divides by three, whatever the column count: (420 - 84) / 3
        // = 112, and about 398.7 at 1280. Its columns value serves just the check of
        // responsiveColumns().
        QTest::newRow("grid, default side at 420") << AlbumItemStyle::grid << 420 << 0.0 << 3 << (420 - 84) / 3.0;
        QTest::newRow("grid, default side at 1280") << AlbumItemStyle::grid << 1280 << 0.0 << 7 << (1280 - 84) / 3.0;
        QTest::newRow("grid, given side") << AlbumItemStyle::grid << 1280 << 150.0 << 7 << 150.0;
        QTest::newRow("responsive ignores a given side")
            << AlbumItemStyle::responsiveGrid << 799 << 150.0 << 4 << (799 - 30 - 36) / 4.0;
    }
    void tilesFollowTheWindowWidth() {
        QFETCH(AlbumItemStyle, style);
        QFETCH(int, windowWidth);
        QFETCH(double, imageSize);
        QFETCH(int, columns);
        QFETCH(double, side);
        AlbumItemFixture f;
        AlbumItemData data = albumData(sampleAlbum(), style);
        // Zero stands for "none given", in which case the optional is left unset and the style
        // works out its own side.
        if (imageSize > 0)
            data.imageSize = imageSize;
        QCOMPARE(AlbumItemWidget::responsiveColumns(windowWidth), columns);
        // Shown narrower than the window, as a grid cell is: the window's width decides.
        f.window.resize(windowWidth, 900);
        auto *tile = new AlbumItemWidget(data, &f.window);
        // A widget has whole pixels, so a side of 183.25 sits in a widget 184 wide while the cover
        // inside keeps the exact fraction.
        tile->resize(qCeil(side), tile->heightForWidth(qCeil(side)));
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        QCOMPARE(tile->viewWidth(), windowWidth);
        const AlbumItemPiece *cover = tile->itemLayout().find(AlbumPiece::cover);
        QVERIFY(cover);
        QCOMPARE(cover->rect.width(), side);
        QCOMPARE(cover->rect.height(), side);
        const AlbumItemPiece *name = tile->itemLayout().find(AlbumPiece::name);
        // The name has a fixed box, 6 px under the cover and 36 px high, so the tile's height
        // follows from the side alone: 133.5 + 6 + 36 = 175.5, rounded up to 176.
        QCOMPARE(name->rect, QRectF(cover->rect.left(), side + 6, side, 36));
        QCOMPARE(tile->itemLayout().height, qCeil(side + 6 + 36));
        QCOMPARE(tile->sizeHint().height(), qCeil(side + 6 + 36));
    }

    // One more pixel of window adds a fifth column, so the tile shrinks from 183.25 to 144.4
    // although the window grew. The tile itself is not resized, which shows that it watches its
    // window.
    void aTileFollowsTheWindowAsItIsResized() {
        AlbumItemFixture f;
        AlbumItemWidget *tile = f.show(albumData(sampleAlbum(), AlbumItemStyle::responsiveGrid), 799);
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        QCOMPARE(tile->itemLayout().find(AlbumPiece::cover)->rect.width(), (799 - 30 - 36) / 4.0);
        f.window.resize(800, 900);
        // Retried because the tile may hear of the new size only when events are processed.
        QTRY_COMPARE(tile->itemLayout().find(AlbumPiece::cover)->rect.width(), (800 - 30 - 48) / 5.0);
        QCOMPARE(tile->sizeHint().width(), qCeil((800 - 30 - 48) / 5.0));
    }

    void dividers_data() {
        QTest::addColumn<AlbumItemStyle>("style");
        QTest::addColumn<bool>("isLast");
        QTest::addColumn<bool>("divider");
        QTest::newRow("row") << AlbumItemStyle::list << false << true;
        QTest::newRow("last row") << AlbumItemStyle::list << true << false;
        QTest::newRow("grid tile") << AlbumItemStyle::grid << false << false;
        QTest::newRow("responsive tile") << AlbumItemStyle::responsiveGrid << false << false;
        QTest::newRow("last responsive tile") << AlbumItemStyle::responsiveGrid << true << false;
    }
    void dividers() {
        QFETCH(AlbumItemStyle, style);
        QFETCH(bool, isLast);
        QFETCH(bool, divider);
        AlbumItemFixture f;
        AlbumItemData data = albumData(sampleAlbum(), style);
        data.isLast = isLast;
        AlbumItemWidget *item = f.show(data);
        const AlbumItemPiece *line = item->itemLayout().find(AlbumPiece::divider);
        QCOMPARE(bool(line), divider);
        if (line) {
            // Under the text column, at the row's foot.
            QCOMPARE(line->rect.left(), 98.0);
            QCOMPARE(line->rect.right(), 600.0);
            QCOMPARE(line->rect.height(), 0.5);
            QCOMPARE(line->rect.top(), item->itemLayout().height - 1.0);
            QCOMPARE(line->rect.left(), item->itemLayout().find(AlbumPiece::name)->rect.left());
        }
        if (style == AlbumItemStyle::list) {
            // The divider's pixel is the only difference between a row and the last row.
            AlbumItemData other = data;
            other.isLast = !isLast;
            // The sign follows the row under test: a last row is one pixel shorter than its
            // counterpart, any other row one pixel taller. A list that computes its heights ahead
            // must therefore pass isLast correctly.
            QCOMPARE(AlbumItemWidget::itemHeight(data, 600) - AlbumItemWidget::itemHeight(other, 600), isLast ? -1 : 1);
        }
    }

    void aTapEnterOrSpaceOpensTheAlbumPage_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("withId");
        // Crosses each way of activating the item with and without an id, which makes ten rows.
        for (const char *input : {"click", "enter", "return", "space", "accessible press"}) {
            QTest::addRow("%s, with id", input) << QString::fromLatin1(input) << true;
            QTest::addRow("%s, without id", input) << QString::fromLatin1(input) << false;
        }
    }
    void aTapEnterOrSpaceOpensTheAlbumPage() {
        QFETCH(QString, input);
        QFETCH(bool, withId);
        AlbumItemFixture f;
        // Opened before the tap, because the push has to find a page stack; the page it creates is
        // checked further down.
        PageStack &stack = f.openApp();
        AlbumBean album = sampleAlbum();
        if (!withId)
            album.id.reset();
        AlbumItemData data = albumData(album);
        // The menu is switched on so that these inputs are tried on an item that also has a button
        // inside.
        data.showMoreMenu = true;
        AlbumItemWidget *row = f.show(data);
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        QSignalSpy pushes(&NavigateUtils::instance(), &NavigateUtils::pushRequested);
        if (input == "click") {
            QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(40, 20));
        } else if (input == "accessible press") {
            QAccessibleInterface *node = QAccessible::queryAccessibleInterface(row);
            // This is the call a screen reader makes; it has to end in the same navigation as a
            // click.
            node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        } else {
            const Qt::Key key = input == "enter" ? Qt::Key_Enter : input == "return" ? Qt::Key_Return : Qt::Key_Space;
            row->setFocus();
            QTest::keyClick(row, key);
        }
        // Exactly one push: a key that is handled both on its own and as a click would open the
        // page twice.
        QCOMPARE(pushes.size(), 1);
        QCOMPARE(pushes[0][0].toString(), QStringLiteral("/collect/recDetails"));
        // A missing id is passed as an empty string under the same key and not left out. The type
        // check at the end makes sure the page gets a string and not an invalid value.
        const QVariantMap expected{{QStringLiteral("albumId"), withId ? QStringLiteral("alb-1") : QString()}};
        QCOMPARE(pushes[0][1].toMap(), expected);
        auto *page = qobject_cast<RecColDetailsPage *>(stack.currentPage());
        QVERIFY(page);
        QCOMPARE(page->objectName(), QStringLiteral("RecColDetailsPage"));
        QCOMPARE(page->arguments(), expected);
        QCOMPARE(page->arguments().value(QStringLiteral("albumId")).typeId(), QMetaType::QString);
    }

    void theMenuButtonIsNotATapOnTheItem() {
        AlbumItemFixture f;
        f.openApp();
        AlbumItemData data = albumData(sampleAlbum());
        data.showMoreMenu = true;
        AlbumItemWidget *row = f.show(data);
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        QSignalSpy pushes(&NavigateUtils::instance(), &NavigateUtils::pushRequested);
        AlbumMoreMenuButton *button = row->menuButton();
        QVERIFY(button && button->isVisible());
        // Asks which child lies at the button's centre, so that a click there reaches the button
        // and not the row beneath it.
        QCOMPARE(row->childAt(button->geometry().center()), button);
        // The press pops the menu up in a loop of its own, which the timer ends.
        bool popped = false;
        // Must be set before the click, which does not return while the menu is open; without the
        // timer the test would hang there.
        QTimer::singleShot(100, button, [&] {
            popped = button->menu()->isVisible();
            button->menu()->close();
        });
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(popped);
        QTest::qWait(50);
        QCOMPARE(pushes.size(), 0);
    }

    void theDefaultMenu_data() {
        QTest::addColumn<AlbumItemStyle>("style");
        QTest::addColumn<bool>("showMoreMenu");
        QTest::addColumn<bool>("menu");
        QTest::addColumn<QColor>("iconColour"); // invalid: the theme's
        QTest::newRow("row with menu") << AlbumItemStyle::list << true << true << QColor();
        QTest::newRow("row without menu") << AlbumItemStyle::list << false << false << QColor();
        // Tiles ask for a white icon because it lies on the cover picture; a row leaves the colour
        // to the theme.
        QTest::newRow("tile with menu") << AlbumItemStyle::responsiveGrid << true << true << QColor(Qt::white);
        QTest::newRow("tile without menu") << AlbumItemStyle::grid << false << false << QColor();
    }
    void theDefaultMenu() {
        QFETCH(AlbumItemStyle, style);
        QFETCH(bool, showMoreMenu);
        QFETCH(bool, menu);
        QFETCH(QColor, iconColour);
        AlbumItemFixture f;
        AlbumItemData data = albumData(sampleAlbum(), style);
        data.showMoreMenu = showMoreMenu;
        AlbumItemWidget *item = f.show(data);
        QCOMPARE(item->itemLayout().has(AlbumPiece::menuButton), menu);
        QVERIFY(!item->itemLayout().has(AlbumPiece::callerMenuButton));
        QCOMPARE(item->shownButtons().size(), menu ? 1 : 0);
        // The menu is the item's only child widget.
        const QList<QWidget *> children = item->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        // Holds with or without a menu: names, icons and covers are drawn by the item and are no
        // widgets of their own, so layout pieces must not be looked for among the children.
        QCOMPARE(children.size(), item->menuButton() ? 1 : 0);
        // The rest reads the button, which need not exist on these rows.
        if (!menu)
            return;
        AlbumMoreMenuButton *button = item->menuButton();
        QVERIFY(button->isVisible());
        // The layout works in fractions and widgets in whole pixels; the button takes the smallest
        // whole rectangle that covers its piece.
        QCOMPARE(button->geometry(), item->itemLayout().find(AlbumPiece::menuButton)->rect.toAlignedRect());
        QCOMPARE(button->entryLabels(), QStringList{QStringLiteral("分享")});
        QCOMPARE(button->iconSize(), QSize(20, 20));
        QCOMPARE(button->params().album, sampleAlbum());
        // An unset colour is turned into an invalid QColor, so that both cases fit the one data
        // column.
        QCOMPARE(button->params().iconColor.value_or(QColor()), iconColour);
        if (style != AlbumItemStyle::list) {
            // At the cover's top right.
            const QRectF cover = item->itemLayout().find(AlbumPiece::cover)->rect;
            QVERIFY(cover.contains(button->geometry()));
            QVERIFY(button->geometry().right() > cover.center().x());
            QVERIFY(button->geometry().bottom() < cover.center().y());
        }
    }

    void aCallersMenuReplacesTheDefaultAndUnfavoriteOnlyTellsTheCaller() {
        AlbumItemFixture f;
        f.openApp();
        QList<AlbumMenuAction> told;
        AlbumMoreMenuButtonParams menu;
        menu.album = sampleAlbum();
        menu.showUnfavoriteOption = true;
        menu.iconColor = QColor(Qt::gray);
        menu.onMenuAction = [&](AlbumMenuAction action) { told << action; };
        AlbumItemData data = albumData(sampleAlbum());
        // The default menu is asked for as well, to show that the caller's replaces it and does
        // not stand beside it.
        data.showMoreMenu = true;
        data.moreMenuButton = menu;
        AlbumItemWidget *row = f.show(data);
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        QVERIFY(!row->menuButton());
        QVERIFY(!row->itemLayout().has(AlbumPiece::menuButton));
        AlbumMoreMenuButton *button = row->callerMenuButton();
        QVERIFY(button && button->isVisible());
        QCOMPARE(row->shownButtons(), QList<QWidget *>{button});
        QCOMPARE(button->entryLabels(), (QStringList{QStringLiteral("分享"), QStringLiteral("取消收藏")}));
        QCOMPARE(button->params().iconColor, std::optional<QColor>(QColor(Qt::gray)));

        QSignalSpy pushes(&NavigateUtils::instance(), &NavigateUtils::pushRequested);
        // Picks the entry directly, without popping the menu up, so no nested event loop has to be
        // ended.
        button->choose(AlbumMenuAction::unfavorite);
        QVERIFY(told == QList<AlbumMenuAction>{AlbumMenuAction::unfavorite});
        // A share or a navigation would start asynchronously, so it is given time to show before
        // the checks that nothing happened. Removing the album from a list is left to the caller.
        QTest::qWait(200);
        // Nothing of the menu's own: no share, no page, and the row still shows the album.
        QVERIFY(f.sheet->requests.isEmpty());
        QVERIFY(f.shareLinkRequests().isEmpty());
        QCOMPARE(pushes.size(), 0);
        QCOMPARE(row->values().name, QStringLiteral("N"));
        QVERIFY(row->isVisible());
    }

    void aTileIgnoresACallersMenu() {
        AlbumItemFixture f;
        AlbumItemData data = albumData(sampleAlbum(), AlbumItemStyle::responsiveGrid);
        // A caller's menu takes effect on rows alone. With showMoreMenu not asked for, the tile
        // ends up with no button of either kind.
        data.moreMenuButton = AlbumMoreMenuButtonParams{.album = sampleAlbum(), .showUnfavoriteOption = true};
        AlbumItemWidget *tile = f.show(data);
        QVERIFY(!tile->itemLayout().has(AlbumPiece::callerMenuButton));
        QVERIFY(!tile->itemLayout().has(AlbumPiece::menuButton));
        QVERIFY(tile->shownButtons().isEmpty());
        QVERIFY(!tile->callerMenuButton());
    }

    void accessibilityOffersOneButtonWithOnlyItsMenu_data() {
        QTest::addColumn<AlbumItemStyle>("style");
        QTest::addColumn<bool>("showMoreMenu");
        QTest::newRow("row with menu") << AlbumItemStyle::list << true;
        QTest::newRow("row without menu") << AlbumItemStyle::list << false;
        QTest::newRow("tile with menu") << AlbumItemStyle::responsiveGrid << true;
    }
    void accessibilityOffersOneButtonWithOnlyItsMenu() {
        QFETCH(AlbumItemStyle, style);
        QFETCH(bool, showMoreMenu);
        AlbumItemFixture f;
        AlbumBean album = sampleAlbum();
        // The logo adds an icon to the layout, which must not turn up as another accessible child.
        album.podcast->logoFullUrl = QStringLiteral("https://img.example/p.png");
        AlbumItemData data = albumData(album, style);
        data.showMoreMenu = showMoreMenu;
        AlbumItemWidget *item = f.show(data);
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(item);
        QVERIFY(node);
        QCOMPARE(node->role(), QAccessible::Button);
        QCOMPARE(node->text(QAccessible::Name), QStringLiteral("专辑，N，P，共 3 节"));
        // The item speaks for its drawn parts through its one label, so the menu button is the
        // sole child it may report.
        QCOMPARE(node->childCount(), showMoreMenu ? 1 : 0);
        if (showMoreMenu) {
            QCOMPARE(node->child(0)->text(QAccessible::Name), QStringLiteral("更多"));
            QCOMPARE(node->child(0)->object(), item->menuButton());
            // Assistive technology walks the tree in both directions, so child() and
            // indexOfChild() have to agree.
            QCOMPARE(node->indexOfChild(node->child(0)), 0);
        }
    }

    void aRecycledItemRebindsAndKeepsItsMenu() {
        AlbumItemFixture f;
        AlbumItemData first = albumData(sampleAlbum(3));
        first.showMoreMenu = true;
        AlbumItemWidget *row = f.show(first);
        AlbumMoreMenuButton *button = row->menuButton();
        QVERIFY(button);
        AlbumBean other = sampleAlbum(7);
        other.id = QStringLiteral("alb-2");
        other.name = QStringLiteral("另一张专辑");
        AlbumItemData second = albumData(other);
        second.showMoreMenu = true;
        second.isLast = true;
        row->bind(second);
        // The same button is kept and given the new record. Comparing pointers matters because a
        // list reuses its items while scrolling, and a new widget on each bind would be costly;
        // the params must still follow, or the menu would act on the previous album.
        QCOMPARE(row->menuButton(), button);
        QCOMPARE(button->params().album, other);
        QCOMPARE(row->accessibleLabel(), QStringLiteral("专辑，另一张专辑，P，共 7 节"));
        QCOMPARE(row->itemLayout().texts(AlbumPiece::countText), QStringList{QStringLiteral("共7节")});
        QVERIFY(!row->itemLayout().has(AlbumPiece::divider));
        // Rebound without a menu: the button hides and is no child to assistive technology.
        row->bind(albumData(other));
        QVERIFY(!button->isVisible());
        QVERIFY(row->shownButtons().isEmpty());
        // The record is shared with the data, not copied.
        AlbumItemData shared = albumData(other);
        row->bind(shared);
        QVERIFY(row->data().album.isSharedWith(shared.album));
    }

    // A list has to know a row's height before the row exists, so itemHeight() works from the data
    // alone. That holds only if a wrapping name cannot make the row taller.
    void rowHeightsComeFromTheDataNotTheText_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("short name") << QStringLiteral("短");
        QTest::newRow("long name") << QStringLiteral(
            "一个很长很长的专辑名字：潮水、渔歌、灯塔守望者的故事，还有那班总在雾里迟到的渡轮与它的乘客们");
    }
    void rowHeightsComeFromTheDataNotTheText() {
        QFETCH(QString, name);
        AlbumItemFixture f;
        AlbumBean album = sampleAlbum();
        album.name = name;
        AlbumItemWidget *row = f.show(albumData(album));
        // Measured with the one-letter sample name and then expected of both rows, including the
        // name that takes two lines.
        const int withPodcast = AlbumItemWidget::itemHeight(albumData(sampleAlbum()), 600);
        QCOMPARE(row->itemLayout().height, withPodcast);
        // A row's height does not depend on its width either, unlike a tile's, which follows from
        // its side.
        QCOMPARE(row->heightForWidth(300), withPodcast);
        // Every piece lies within the row, and the text column starts under the divider's start.
        for (const AlbumItemPiece &piece : row->itemLayout().pieces) {
            QVERIFY2(QRectF(0, 0, 600, withPodcast).contains(piece.rect), qPrintable(piece.text));
        }
        QCOMPARE(row->itemLayout().find(AlbumPiece::name)->lines, name.size() > 10 ? 2 : 1);
        AlbumBean noPodcast = album;
        noPodcast.podcast.reset();
        // Whether there is a podcast does count: without one its line is gone and the row is
        // shorter.
        QVERIFY(AlbumItemWidget::itemHeight(albumData(noPodcast), 600) < withPodcast);
    }

    void coversComeFromTheCacheAndRepaintOnArrival_data() {
        QTest::addColumn<AlbumItemStyle>("style");
        QTest::newRow("row") << AlbumItemStyle::list;
        QTest::newRow("tile") << AlbumItemStyle::responsiveGrid;
    }
    void coversComeFromTheCacheAndRepaintOnArrival() {
        QFETCH(AlbumItemStyle, style);
        AlbumItemFixture f;
        // Picture cache and address resolver are shared by the process, and the placeholder check
        // needs a cover that is not in memory yet. They are cleared here as well as at the end,
        // because a failed check returns before it reaches the last lines.
        CdnBaseUrlResolver::resetForTests();
        ImageUtils::getInstance().resetForTests();
        ImageUtils::getInstance().clearMemoryCache();
        const QColor red(0xd0, 0x20, 0x20);
        f.server.serveFile("/cdn/image/album.png", encodedPicture(red).toStdString(), "image/png");
        AlbumBean album = sampleAlbum();
        album.logoFullUrl = QString::fromStdString(f.server.baseUrl() + "/cdn/image/album.png");
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        // Connected before the item is shown, since painting it is what asks for the picture and
        // the signal must not be missed.
        QSignalSpy ready(&ImageUtils::getInstance(), &ImageUtils::pictureReady);
        AlbumItemWidget *item = f.show(albumData(album, style));
        PaintCounter counter(item);
        const QPoint inCover = item->itemLayout().find(AlbumPiece::cover)->rect.center().toPoint();
        // Painted before the picture is in memory: the placeholder, and the picture is asked for.
        QCOMPARE(item->grab().toImage().pixelColor(inCover), QColor(0xF2, 0xF2, 0xF2));
        QVERIFY(ready.wait(10000));
        // The baseline is taken once the picture has arrived, so that earlier paints do not count.
        // The item has to schedule a new paint by itself, without the test touching it.
        const int paintsAtArrival = counter.paints;
        QTRY_VERIFY(counter.paints > paintsAtArrival);
        QCOMPARE(item->grab().toImage().pixelColor(inCover), red);
        // Several paints asked for the cover, but the server was asked for it once.
        QCOMPARE(f.server.count("GET", "/cdn/image/album.png"), std::size_t(1));
        ImageUtils::getInstance().resetForTests();
        ImageUtils::getInstance().clearMemoryCache();
    }
};

QY_TEST_MAIN(TestAlbumItemWidget)
#include "tst_album_item_widget.moc"
