// The channel item cards, their shared texts and the text-scale rule, the three state views and the responsive
// album grid, on real widgets offscreen.
#include "test_env.h"

#include "bean/album_bean.h"
#include "design/my_theme.h"
#include "utils/accessibility_features.h"
#include "widget/album_item_widget.h"
#include "widget/channel_item_cards.h"
#include "widget/channel_state_views.h"
#include "widget/circular_progress_indicator.h"
#include "widget/responsive_album_grid.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using CardPiece = ChannelCardPiece::Kind;

namespace {
// Fills a bean with a fixed id and the given texts. Leaving out subtitle or cover gives an absent
// value, which the tests keep apart from one that is present but empty.
ChannelItemBean channelItem(ChannelItemType type, const QString &title, std::optional<QString> subtitle = {},
                            std::optional<QString> cover = {}) {
    ChannelItemBean item;
    item.type = type;
    item.itemId = QStringLiteral("id-1");
    item.title = title;
    item.subtitle = std::move(subtitle);
    item.coverUrl = std::move(cover);
    return item;
}

// A card shown alone in a window of its own.
template <class Card> struct ShownCard {
    QWidget window;
    // Not owned through this pointer: the constructor makes the card a child of the window, which
    // deletes it when the struct goes.
    Card *card;
    explicit ShownCard(Card *made, int width = 360) : card(made) {
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        card->setParent(&window);
        column->addWidget(card);
        // The stretch takes up the spare height of the 600-pixel window, so the card stays at the
        // top and is not pulled to fill it.
        column->addStretch();
        window.resize(width, 600);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("the card did not show");
        // Fixes the card at exactly the asked width and the height it wants there. The pieces read
        // later through cardLayout() can then be compared with numbers for that width.
        card->resize(width, card->heightForWidth(width));
    }
};

// Long enough to need more than three lines in the cards that use it. It holds no spaces, so
// joining wrapped lines without a separator can give back the exact text.
QString longTitle() {
    return QStringLiteral(
        "一段很长很长的精选标题，讲述清晨的城市、早市的烟火、公园里的太极声，以及骑车穿过梧桐道时遇到的每一个"
        "人和他们的故事，还有傍晚时分海边灯塔下的渔歌与潮汐，一直说到夜深人静");
}
} // namespace

class TestChannelItemCards : public QObject {
    Q_OBJECT
private slots:
    // The text scale is a setting outside the cards that would carry over into the next test. It
    // is reset on both sides of a test, because a failed check returns early and would skip a
    // reset at the end of the test's own body.
    void init() { AccessibilityFeatures::reset(); }
    void cleanup() { AccessibilityFeatures::reset(); }

    void everyKindHasItsNameAndHint_data() {
        // The type travels as an int, which Qt's test data handles without a metatype declaration
        // for the enum. The test casts it back before use.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("hint");
        QTest::newRow("podcast") << int(ChannelItemType::podcast) << "节目"
                                 << "进入节目，查看全部单集";
        QTest::newRow("episode") << int(ChannelItemType::episode) << "单集"
                                 << "打开单集";
        QTest::newRow("album") << int(ChannelItemType::album) << "专辑"
                               << "进入专辑";
        QTest::newRow("album category") << int(ChannelItemType::albumCategory) << "专辑分类"
                                        << "查看分类下的全部专辑";
        QTest::newRow("livestream") << int(ChannelItemType::livestream) << "直播"
                                    << "进入直播间收听";
    }
    void everyKindHasItsNameAndHint() {
        QFETCH(int, type);
        QFETCH(QString, name);
        QFETCH(QString, hint);
        QCOMPARE(channelItemKindName(ChannelItemType(type)), name);
        QCOMPARE(channelItemKindHint(ChannelItemType(type)), hint);
    }

    void theLabelAddsASubtitleOnlyWhenThereIsOne_data() {
        QTest::addColumn<std::optional<QString>>("subtitle");
        QTest::addColumn<QString>("label");
        QTest::newRow("no subtitle") << std::optional<QString>() << "专辑，晨读";
        // This optional does hold a value, an empty string, unlike the row above. Both must give
        // the same label, without a trailing comma.
        QTest::newRow("empty subtitle") << std::optional<QString>(QString()) << "专辑，晨读";
        QTest::newRow("a subtitle") << std::optional<QString>(QStringLiteral("早安")) << "专辑，晨读，早安";
    }
    void theLabelAddsASubtitleOnlyWhenThereIsOne() {
        QFETCH(std::optional<QString>, subtitle);
        QFETCH(QString, label);
        const ChannelItemBean item = channelItem(ChannelItemType::album, QStringLiteral("晨读"), subtitle);
        // The label joins kind, title and subtitle with "，", as in "专辑，晨读，早安". The free function
        // is checked first, then a shown row, which must expose the same text.
        QCOMPARE(channelItemSemanticsLabel(item), label);
        ShownCard shown(new ChannelItemRow(item));
        QCOMPARE(shown.card->accessibleLabel(), label);
    }

    // The rows cover two separate rules. A title loses the channel's name in 《》 at its start, and
    // a subtitle equal to the channel's name is left out. Without a channel name neither applies.
    void anAlbumCardDropsTheChannelNameItIsShownIn_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<std::optional<QString>>("subtitle");
        QTest::addColumn<std::optional<QString>>("channel");
        QTest::addColumn<QString>("shownTitle");
        QTest::addColumn<QString>("shownSubtitle");
        const std::optional<QString> none;
        const std::optional<QString> morning(QStringLiteral("晨读"));
        QTest::newRow("prefix dropped") << "《晨读》第一季" << none << morning << "第一季"
                                        << "";
        QTest::newRow("no channel name") << "《晨读》第一季" << none << none << "《晨读》第一季"
                                         << "";
        // The blanks after the prefix go with it: "《晨读》  第一季" is shown as "第一季", not with two
        // leading spaces.
        QTest::newRow("space after the prefix") << "《晨读》  第一季" << none << morning << "第一季"
                                                << "";
        // Dropping the prefix here would leave nothing to show, so the title is kept whole.
        QTest::newRow("only the prefix") << "《晨读》" << none << morning << "《晨读》"
                                         << "";
        QTest::newRow("another channel's prefix") << "《夜读》第一季" << none << morning << "《夜读》第一季"
                                                  << "";
        // The match counts at the start alone; the same name further along belongs to the title.
        QTest::newRow("prefix not at the start") << "第一季《晨读》" << none << morning << "第一季《晨读》"
                                                 << "";
        QTest::newRow("subtitle is the channel name") << "第一季" << morning << morning << "第一季"
                                                      << "";
        // The subtitle is the same as in the row above, but with no channel to compare it with it
        // has to be shown.
        QTest::newRow("same subtitle, no channel name") << "第一季" << morning << none << "第一季"
                                                        << "晨读";
        QTest::newRow("another subtitle")
            << "第一季" << std::optional<QString>(QStringLiteral("二十期")) << morning << "第一季"
            << "二十期";
    }
    void anAlbumCardDropsTheChannelNameItIsShownIn() {
        QFETCH(QString, title);
        QFETCH(std::optional<QString>, subtitle);
        QFETCH(std::optional<QString>, channel);
        QFETCH(QString, shownTitle);
        QFETCH(QString, shownSubtitle);
        const ChannelItemBean item = channelItem(ChannelItemType::album, title, subtitle);
        ShownCard shown(new ChannelAlbumCard(item, 200, channel), 200);
        const ChannelCardLayout &layout = shown.card->cardLayout();
        // The card's texts are pieces of a computed layout, so they are read from there by kind. A
        // text that is not shown has no piece at all, hence the empty list for a dropped subtitle
        // instead of a list with an empty string.
        QCOMPARE(layout.texts(CardPiece::title), QStringList{shownTitle});
        QCOMPARE(layout.texts(CardPiece::subtitle),
                 shownSubtitle.isEmpty() ? QStringList() : QStringList{shownSubtitle});
        // What assistive technology reads keeps the whole title and subtitle.
        QCOMPARE(shown.card->accessibleLabel(), channelItemSemanticsLabel(item));
        // The card is exactly its width wide, the cover square.
        QCOMPARE(shown.card->sizeHint().width(), 200);
        // The cover starts at the card's top left corner and its side is the card's width, so it
        // has no margin on three sides.
        QCOMPARE(layout.find(CardPiece::cover)->rect, QRectF(0, 0, 200, 200));
    }

    void theBadgeMarksALivestreamInRed_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("dot");
        QTest::addColumn<QColor>("color");
        QTest::newRow("livestream") << int(ChannelItemType::livestream) << "直播" << true << QColor(0xB7, 0x1C, 0x1C);
        QTest::newRow("podcast") << int(ChannelItemType::podcast) << "节目" << false << QColor(0x75, 0x75, 0x75);
        QTest::newRow("album") << int(ChannelItemType::album) << "专辑" << false << QColor(0x75, 0x75, 0x75);
    }
    void theBadgeMarksALivestreamInRed() {
        QFETCH(int, type);
        QFETCH(QString, text);
        QFETCH(bool, dot);
        QFETCH(QColor, color);
        ShownCard shown(new ChannelFeaturedCard(channelItem(ChannelItemType(type), QStringLiteral("晨光"))));
        const ChannelCardLayout &layout = shown.card->cardLayout();
        QCOMPARE(layout.texts(CardPiece::badge), QStringList{text});
        // The name and the dot are separate pieces with colours of their own. A livestream's name
        // has a different red from its dot, and the other two kinds have a grey name and no dot.
        QCOMPARE(layout.find(CardPiece::badge)->color, color);
        QCOMPARE(layout.has(CardPiece::badgeDot), dot);
        if (dot) {
            // Read inside the branch because find() has a piece to return only for the rows with a
            // dot; the check just above has confirmed that it is there.
            const ChannelCardPiece *red = layout.find(CardPiece::badgeDot);
            QCOMPARE(red->rect.size(), QSizeF(8, 8));
            QCOMPARE(red->color, QColor(0xE5, 0x39, 0x35));
            // The dot stands before the name.
            QVERIFY(red->rect.right() <= layout.find(CardPiece::badge)->rect.left());
        }
    }

    void aFeaturedCardShowsItsHintAsACallToAction() {
        ShownCard shown(new ChannelFeaturedCard(
            channelItem(ChannelItemType::podcast, QStringLiteral("晨光电台"), QStringLiteral("城市醒来的声音"))));
        const ChannelCardLayout &layout = shown.card->cardLayout();
        // The hint shown is the same sentence that channelItemKindHint gives for a podcast, so a
        // change of wording there has to be made here too.
        QCOMPARE(layout.texts(CardPiece::hint), QStringList{"进入节目，查看全部单集"});
        QCOMPARE(layout.find(CardPiece::hint)->color, lightPrimary());
        QCOMPARE(layout.texts(CardPiece::subtitle), QStringList{"城市醒来的声音"});
        // The minimum is a floor and not a fixed height, so a card with more text may be taller.
        QVERIFY(layout.height >= ChannelFeaturedCard::kMinHeight);
        QCOMPARE(layout.find(CardPiece::cover)->rect.size(), QSizeF(56, 56));
        QCOMPARE(layout.find(CardPiece::background)->radius, 12.0);
        // Without a subtitle there is no subtitle line.
        ShownCard bare(new ChannelFeaturedCard(channelItem(ChannelItemType::podcast, QStringLiteral("晨光电台"))));
        // The piece must be missing altogether. An empty one could still take up room in the
        // card's height.
        QVERIFY(!bare.card->cardLayout().has(CardPiece::subtitle));
    }

    // The limit is lifted from 1.5 upwards, with 1.5 itself included. The rows at 1.4 and 1.5 hold
    // that boundary from both sides.
    void aLargeTextScaleShowsTheWholeTitle_data() {
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("whole");
        QTest::newRow("1.4: three lines and an ellipsis") << 1.4 << false;
        QTest::newRow("1.5: every line") << 1.5 << true;
        QTest::newRow("2: every line") << 2.0 << true;
    }
    void aLargeTextScaleShowsTheWholeTitle() {
        QFETCH(double, scale);
        QFETCH(bool, whole);
        // Set before the card is built, so its first layout already uses the scale.
        AccessibilityFeatures::setTextScale(scale);
        QCOMPARE(ChannelAdaptiveText::unlimited(scale), whole);
        ShownCard shown(new ChannelFeaturedCard(channelItem(ChannelItemType::album, longTitle())), 320);
        const ChannelCardPiece *title = shown.card->cardLayout().find(CardPiece::title);
        QVERIFY(title);
        if (whole) {
            // The count is printed on failure. More than three lines shows that the usual limit
            // was really passed, and that the title did not just happen to fit.
            QVERIFY2(title->lines.size() > 3, qPrintable(QString::number(title->lines.size())));
            // Joined again, the lines must give the title character for character, so wrapping
            // neither loses text nor adds an ellipsis.
            QCOMPARE(title->lines.join(QString()), longTitle());
        } else {
            QCOMPARE(title->lines.size(), 3);
            QVERIFY(title->lines.last().endsWith(QChar(0x2026)));
        }
        // The card grows with its text, so nothing of it is clipped away.
        QVERIFY(shown.card->cardLayout().height >= title->rect.bottom());
        // The fonts follow the scale.
        QCOMPARE(title->font.pixelSize(), qRound(14 * scale));
    }

    void aRowGrowsWithItsLinesAndKeepsItsMinimum() {
        ShownCard shortRow(new ChannelItemRow(channelItem(ChannelItemType::album, QStringLiteral("短"))), 400);
        QCOMPARE(shortRow.card->cardLayout().height, ChannelItemRow::kMinHeight);
        // The static function gives the height for an item and a width without a row at hand. It
        // must agree with the real row, both here at the minimum and below for the long texts.
        QCOMPARE(ChannelItemRow::rowHeight(shortRow.card->item(), 400), ChannelItemRow::kMinHeight);
        // Title and subtitle get the same long text, so the different line counts below come from
        // their limits, three and two, and not from their content.
        ShownCard longRow(new ChannelItemRow(channelItem(ChannelItemType::album, longTitle(), longTitle())), 400);
        const ChannelCardLayout &layout = longRow.card->cardLayout();
        QCOMPARE(layout.find(CardPiece::title)->lines.size(), 3);
        QCOMPARE(layout.find(CardPiece::subtitle)->lines.size(), 2);
        QVERIFY(layout.height > ChannelItemRow::kMinHeight);
        QCOMPARE(ChannelItemRow::rowHeight(longRow.card->item(), 400), layout.height);
    }

    // The height asked for at a width other than the card's own is kept between asks, and follows a new item and
    // a new text scale.
    void theHeightAtAnotherWidthFollowsTheItemAndTheTextScale() {
        // The card is laid out at 400, so asking about 200 concerns a width it does not have and
        // leaves its own layout out of the answer.
        ShownCard shown(new ChannelItemRow(channelItem(ChannelItemType::album, QStringLiteral("短"))), 400);
        const int other = 200;
        QCOMPARE(shown.card->heightForWidth(other), ChannelItemRow::kMinHeight);
        // Asked a second time on purpose: the repeated question may be answered from the kept
        // height and must give the same result.
        QCOMPARE(shown.card->heightForWidth(other), ChannelItemRow::kMinHeight);
        // A new item has to make the kept height invalid. If it did not, the next ask would still
        // return the minimum that fitted the short title.
        shown.card->setItem(channelItem(ChannelItemType::album, longTitle(), longTitle()));
        const int grown = shown.card->heightForWidth(other);
        QVERIFY2(grown > ChannelItemRow::kMinHeight, qPrintable(QString::number(grown)));
        // Compared with a layout worked out at that width, so a height that is larger but still
        // wrong is caught too.
        QCOMPARE(grown, shown.card->layoutAt(other).height);
        // The scale changes behind the card's back: nothing is called on the card itself, yet its
        // next answer must already follow the new scale.
        AccessibilityFeatures::setTextScale(2.0);
        const int scaled = shown.card->heightForWidth(other);
        QVERIFY2(scaled > grown, qPrintable(QStringLiteral("%1 <= %2").arg(scaled).arg(grown)));
        QCOMPARE(scaled, shown.card->layoutAt(other).height);
    }

    void aCardWithoutACoverShowsThePlaceholder() {
        ShownCard shown(new ChannelItemRow(channelItem(ChannelItemType::album, QStringLiteral("无封面"))), 400);
        const ChannelCardPiece *cover = shown.card->cardLayout().find(CardPiece::cover);
        // Without a cover address the cover piece is still laid out, with an empty text, so the
        // title keeps its place beside a placeholder.
        QCOMPARE(cover->text, QString());
        QCOMPARE(cover->radius, 8.0);
        const QImage picture = shown.card->grab().toImage();
        // The sampled point is three pixels in from the cover's left edge at half its height,
        // clear of the 8-pixel rounded corners. The grabbed image is measured in device pixels, so
        // the point is scaled by the ratio.
        const QPoint inside =
            (cover->rect.topLeft() + QPointF(3, cover->rect.height() / 2)).toPoint() * picture.devicePixelRatio();
        // The grey placeholder box, not the row's white.
        QCOMPARE(QColor(picture.pixel(inside)), QColor(0xF6, 0xF6, 0xF6));
    }

    void aCardIsOneButtonThatReadsItsLabelAndHint() {
        int taps = 0;
        ShownCard shown(new ChannelFeaturedCard(
            channelItem(ChannelItemType::livestream, QStringLiteral("晨光 · 24小时"), QStringLiteral("不停播"))));
        shown.card->onTap = [&taps] { ++taps; };
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(shown.card);
        QVERIFY(node);
        QCOMPARE(node->role(), QAccessible::Button);
        QCOMPARE(node->text(QAccessible::Name), QStringLiteral("直播，晨光 · 24小时，不停播"));
        QCOMPARE(node->text(QAccessible::Description), QStringLiteral("进入直播间收听"));
        // The texts and the picture inside are not read on their own.
        QCOMPARE(node->childCount(), 0);
        // The press action of the accessibility interface must end in the same onTap as the mouse
        // and the keyboard. The counter runs on through the test: 1 after this, 2 after the click,
        // 4 after Return and Space.
        node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(taps, 1);
        QTest::mouseClick(shown.card, Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(taps, 2);
        shown.card->setFocus();
        QTest::keyClick(shown.card, Qt::Key_Return);
        QTest::keyClick(shown.card, Qt::Key_Space);
        QCOMPARE(taps, 4);
        // A letter key must not press the card, so the count stays at 4.
        QTest::keyClick(shown.card, Qt::Key_A);
        QCOMPARE(taps, 4);
    }

    void aBoundRowReadsItsNewItem() {
        ShownCard shown(new ChannelItemRow(channelItem(ChannelItemType::podcast, QStringLiteral("甲"))), 400);
        // Kind, title and subtitle all change at once. The accessible name, the hint and the drawn
        // title must follow, because a row may be given another item after it has been shown.
        shown.card->setItem(channelItem(ChannelItemType::episode, QStringLiteral("乙"), QStringLiteral("丙")));
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(shown.card);
        QCOMPARE(node->text(QAccessible::Name), QStringLiteral("单集，乙，丙"));
        QCOMPARE(node->text(QAccessible::Description), QStringLiteral("打开单集"));
        QCOMPARE(shown.card->cardLayout().texts(CardPiece::title), QStringList{"乙"});
    }

    // ---- state views ----

    void theErrorViewRetriesWithALargeButton() {
        int retries = 0;
        QWidget window;
        auto *view = new ChannelErrorView(
            QStringLiteral("加载失败，请重试"), [&retries] { ++retries; }, &window);
        window.resize(400, 500);
        // The window has no layout, so the view is sized by hand to fill it. Otherwise the button
        // would be measured in a view of some other size.
        view->resize(400, 500);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(view->messageLabel()->text(), QStringLiteral("加载失败，请重试"));
        QCOMPARE(view->retryButton()->text(), QStringLiteral("重试"));
        // The button has to be at least 96 by 48, even though its label is just two characters
        // long, so that it stays easy to hit.
        QVERIFY(view->retryButton()->width() >= 96);
        QVERIFY(view->retryButton()->height() >= 48);
        QTest::mouseClick(view->retryButton(), Qt::LeftButton);
        QCOMPARE(retries, 1);
        // The icon is not read out.
        auto *icon = view->findChild<QLabel *>(QStringLiteral("channelStateIcon"));
        QVERIFY(icon);
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(icon);
        // The icon is a real label on screen, yet its accessibility node reports itself invisible
        // and has an empty name, so a screen reader passes over it.
        QVERIFY(node->state().invisible);
        QCOMPARE(node->text(QAccessible::Name), QString());
    }

    void theEmptyViewReloadsWithALargeButton() {
        int reloads = 0;
        QWidget window;
        auto *view = new ChannelEmptyView(
            QStringLiteral("这个频道暂时没有内容"), QStringLiteral("稍后再来看看"), [&reloads] { ++reloads; }, &window);
        window.resize(400, 500);
        view->resize(400, 500);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(view->titleLabel()->text(), QStringLiteral("这个频道暂时没有内容"));
        QCOMPARE(view->subtitleLabel()->text(), QStringLiteral("稍后再来看看"));
        QCOMPARE(view->reloadButton()->text(), QStringLiteral("重新加载"));
        QVERIFY(view->reloadButton()->width() >= 96);
        QVERIFY(view->reloadButton()->height() >= 48);
        QTest::mouseClick(view->reloadButton(), Qt::LeftButton);
        QCOMPARE(reloads, 1);
        // The empty view names its icon as the error view does, so the same lookup works here, and
        // the icon must be hidden from assistive technology in the same way.
        QVERIFY(QAccessible::queryAccessibleInterface(view->findChild<QLabel *>(QStringLiteral("channelStateIcon")))
                    ->state()
                    .invisible);
    }

    void theLoadingViewReadsAsLoading() {
        ChannelLoadingView view;
        view.show();
        QCOMPARE(QAccessible::queryAccessibleInterface(&view)->text(QAccessible::Name), QStringLiteral("正在加载"));
        // Nothing waits between show() and this check, so the spinner has to be running by the
        // time show() returns.
        QVERIFY(view.spinner()->isSpinning());
    }

    // ---- the responsive album grid ----

    void theGridFollowsTheWindowsWidth_data() {
        QTest::addColumn<int>("window");
        QTest::addColumn<int>("columns");
        QTest::newRow("599") << 599 << 3;
        QTest::newRow("600") << 600 << 4;
        QTest::newRow("800") << 800 << 5;
        QTest::newRow("1000") << 1000 << 6;
        QTest::newRow("1199") << 1199 << 6;
        QTest::newRow("1200") << 1200 << 7;
    }
    void theGridFollowsTheWindowsWidth() {
        QFETCH(int, window);
        QFETCH(int, columns);
        QList<AlbumBean> albums;
        for (int i = 0; i < 10; ++i) {
            AlbumBean album;
            album.id = QStringLiteral("a%1").arg(i);
            album.name = QStringLiteral("专辑%1").arg(i);
            albums << album;
        }
        QWidget top;
        auto *column = new QVBoxLayout(&top);
        column->setContentsMargins(15, 0, 15, 0);
        // A narrower parent than the window: the grid still reads the window's width.
        auto *grid = new ResponsiveAlbumGrid(albums, 6, &top);
        column->addWidget(grid);
        column->addStretch();
        top.resize(window, 900);
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        // The window's width less two margins of 15 and the gaps of 12, shared among the columns.
        // At 600 with 4 columns that is (600 - 30 - 36) / 4 = 133.5, so a cell need not be a whole
        // number.
        const double cell = (window - 30.0 - (columns - 1) * 12.0) / columns;
        QCOMPARE(grid->columns(), columns);
        QCOMPARE(grid->cellWidth(), cell);
        QCOMPARE(grid->tiles().size(), 6);
        // A division rounded up: 6 tiles in 4 columns give 9 / 4 = 2 rows, and in 7 columns 12 / 7
        // = 1.
        const int rows = (6 + columns - 1) / columns;
        // A tile is its cell width plus 50 high, with a gap of 12 between rows. For 600 this is 2
        // * 183.5 + 12 = 379. Rounding up keeps the last row from being cut by a fraction.
        QCOMPARE(grid->heightForWidth(grid->width()), int(std::ceil(rows * (cell + 50) + (rows - 1) * 12)));
        for (int i = 0; i < grid->tiles().size(); ++i) {
            AlbumItemWidget *tile = grid->tiles()[i];
            QVERIFY(tile->data().style == AlbumItemStyle::grid);
            QCOMPARE(tile->data().imageSize, std::optional<double>(cell));
            QVERIFY(!tile->data().showMoreMenu);
            // The grid may leave the menu button unbuilt or build it hidden; either way it must
            // not be seen.
            QVERIFY(!tile->menuButton() || tile->menuButton()->isHidden());
            // Tiles fill row by row, and rounding is done once on the final rectangle so that
            // fractions do not add up. At 600, tile 5 is in column 1 of row 1, at x 145.5 and y
            // 195.5 before rounding.
            QCOMPARE(tile->geometry(),
                     QRectF((i % columns) * (cell + 12), (i / columns) * (cell + 50 + 12), cell, cell + 50).toRect());
        }
    }

    void theGridShowsAtMostItsLimit_data() {
        QTest::addColumn<int>("albums");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("tiles");
        QTest::newRow("6 of 10") << 10 << 6 << 6;
        QTest::newRow("all of 4") << 4 << 6 << 4;
        QTest::newRow("8 of 20") << 20 << 8 << 8;
        QTest::newRow("none") << 0 << 6 << 0;
    }
    void theGridShowsAtMostItsLimit() {
        QFETCH(int, albums);
        QFETCH(int, limit);
        QFETCH(int, tiles);
        // Makes that many default albums; the loop gives them just an id, which is enough to tell
        // them apart afterwards.
        QList<AlbumBean> list(albums);
        for (int i = 0; i < albums; ++i)
            list[i].id = QStringLiteral("a%1").arg(i);
        // The grid is not shown here, so the tiles must exist as soon as the constructor returns.
        ResponsiveAlbumGrid grid(list, limit);
        QCOMPARE(grid.tiles().size(), tiles);
        // The tiles must be the first albums in their given order, not simply the right number of
        // them. With no albums the loop is skipped and the count alone is checked.
        for (int i = 0; i < tiles; ++i)
            QCOMPARE(grid.tiles()[i]->values().id, QStringLiteral("a%1").arg(i));
    }

    void theGridFollowsAResizedWindow() {
        QList<AlbumBean> albums(8);
        QWidget top;
        auto *column = new QVBoxLayout(&top);
        auto *grid = new ResponsiveAlbumGrid(albums, 8, &top);
        column->addWidget(grid);
        column->addStretch();
        // One pixel below the last step, so the resize that follows changes the number of columns
        // and hardly the width.
        top.resize(1199, 900);
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        QCOMPARE(grid->columns(), 6);
        top.resize(1200, 900);
        // Tile 6 is the seventh: with 6 columns it begins the second row, and with 7 it ends the
        // first, at top 0. Polling for that waits until the new size has been laid out.
        QTRY_COMPARE(grid->tiles().at(6)->geometry().top(), 0);
        QCOMPARE(grid->columns(), 7);
        // Tile 7 now begins the second row, one tile height and one gap down. With the cell width
        // the earlier test expects at 1200, about 156.86, this is 218.86, rounded to 219. This
        // layout keeps its default margins, so the width must come from the window and not from
        // the parent's free space.
        QCOMPARE(grid->tiles().at(7)->geometry().top(),
                 int(std::round(ResponsiveAlbumGrid::cellWidthFor(1200) + 50 + 12)));
    }
};

QY_TEST_MAIN(TestChannelItemCards)
#include "tst_channel_item_cards.moc"
