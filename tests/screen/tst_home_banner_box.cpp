// The recommend tab's banner box: the layout chosen from the number of banners, the width and the orientation,
// the sizes of its items and carousels, what assistive technology calls each banner, and what a click opens.
#include "test_env.h"

#include "cw/banner_widget.h"
#include "screen/home/home_banner_box.h"

#include <QAbstractButton>
#include <QtTest>

Q_DECLARE_METATYPE(HomeBannerLayout::Kind)

namespace {
QList<BannerBean> boxBanners(int count) {
    QList<BannerBean> banners;
    for (int i = 0; i < count; ++i) {
        BannerBean b;
        b.id = QStringLiteral("b%1").arg(i);
        b.contentType = 1;
        b.title = QStringLiteral("横幅%1").arg(i);
        banners << b;
    }
    return banners;
}
} // namespace

class TestHomeBannerBox : public QObject {
    Q_OBJECT
private slots:
    void theLayoutFollowsCountAndWidth_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("landscape");
        QTest::addColumn<bool>("channelPage");
        QTest::addColumn<HomeBannerLayout::Kind>("kind");
        QTest::addColumn<double>("itemWidth");
        QTest::addColumn<double>("itemHeight");
        QTest::addColumn<double>("carouselWidth");
        QTest::addColumn<QList<int>>("pageSizes");
        QTest::addColumn<bool>("centred");
        QTest::addColumn<bool>("indicator");
        QTest::addColumn<QMargins>("margins");
        QTest::addColumn<int>("interval");
        using K = HomeBannerLayout::Kind;
        const QMargins m15(15, 15, 15, 15);
        QTest::newRow("1 banner, 1300") << 1 << 1300.0 << true << false << K::single << 1240.0 / 3 << 1240.0 / 9
                                        << 1240.0 / 3 << QList<int>{1} << true << true << m15 << 3;
        QTest::newRow("1 banner, channel content 1280")
            << 1 << 1280.0 << true << true << K::single << 480.0 << 160.0 << 480.0 << QList<int>{1} << false << false
            << QMargins(16, 8, 16, 12) << 3;
        QTest::newRow("1 banner, channel content 900: no hero")
            << 1 << 900.0 << true << true << K::single << 427.5 << 142.5 << 427.5 << QList<int>{1} << true << true
            << m15 << 3;
        QTest::newRow("2 banners, 1100") << 2 << 1100.0 << true << false << K::staticRow << 527.5 << 160.0 << 0.0
                                         << QList<int>{2} << true << false << m15 << 0;
        QTest::newRow("5 banners, 1500") << 5 << 1500.0 << true << false << K::scrolling << 480.0 << 160.0 << 1470.0
                                         << QList<int>{3, 2} << true << true << m15 << 8;
        QTest::newRow("3 banners, 700 x 900") << 3 << 700.0 << false << false << K::scrolling << 680.0 << 170.0 << 670.0
                                              << QList<int>{1, 1, 1} << true << true << m15 << 8;
        QTest::newRow("3 banners, 550 x 400") << 3 << 550.0 << true << false << K::scrolling << 530.0 << 160.0 << 520.0
                                              << QList<int>{1, 1, 1} << true << true << m15 << 8;
        QTest::newRow("3 banners, 550 x 900: single carousel")
            << 3 << 550.0 << false << false << K::single << 520.0 << 520.0 / 3 << 520.0 << QList<int>{1, 1, 1} << true
            << true << m15 << 3;
        QTest::newRow("no banners") << 0 << 1300.0 << true << false << K::none << 0.0 << 0.0 << 0.0 << QList<int>{}
                                    << true << false << QMargins() << 0;
    }
    void theLayoutFollowsCountAndWidth() {
        QFETCH(int, count);
        QFETCH(double, width);
        QFETCH(bool, landscape);
        QFETCH(bool, channelPage);
        QFETCH(HomeBannerLayout::Kind, kind);
        QFETCH(double, itemWidth);
        QFETCH(double, itemHeight);
        QFETCH(double, carouselWidth);
        QFETCH(QList<int>, pageSizes);
        QFETCH(bool, centred);
        QFETCH(bool, indicator);
        QFETCH(QMargins, margins);
        QFETCH(int, interval);
        TestEnv env;
        const HomeBannerLayout layout = HomeBannerLayout::forBanners(count, width, landscape, channelPage);
        QCOMPARE(layout.kind, kind);
        QVERIFY2(qAbs(layout.itemWidth - itemWidth) < 0.01, qPrintable(QString::number(layout.itemWidth)));
        QVERIFY2(qAbs(layout.itemHeight - itemHeight) < 0.01, qPrintable(QString::number(layout.itemHeight)));
        if (kind != HomeBannerLayout::Kind::staticRow)
            QVERIFY(qAbs(layout.carouselWidth - carouselWidth) < 0.01);
        QList<int> sizes;
        for (const QList<int> &page : layout.pages)
            sizes << int(page.size());
        QCOMPARE(sizes, pageSizes);
        QCOMPARE(layout.centred, centred);
        QCOMPARE(layout.showIndicator, indicator);
        QCOMPARE(layout.margins, margins);
        QCOMPARE(layout.intervalSeconds, interval);
        if (kind == HomeBannerLayout::Kind::none) {
            QCOMPARE(layout.boxSize().height(), 0);
            QVERIFY(env.logLines().isEmpty());
        } else {
            QCOMPARE(layout.boxSize().height(), int(std::ceil(itemHeight)) + margins.top() + margins.bottom());
        }
        if (kind == HomeBannerLayout::Kind::scrolling) {
            QCOMPARE(layout.indicatorWidth, 12.0);
            QCOMPARE(layout.indicatorHeight, 3.0);
            QCOMPARE(layout.indicatorSpacing, 6.0);
            QCOMPARE(layout.pageAnimationDuration, std::chrono::milliseconds(500));
            QCOMPARE(env.logLinesContaining(QStringLiteral("Using SCROLLING multiple banners")).size(), 1);
        }
        if (kind == HomeBannerLayout::Kind::staticRow)
            QCOMPARE(env.logLinesContaining(QStringLiteral("Using STATIC multiple banners")).size(), 1);
        if (kind == HomeBannerLayout::Kind::single) {
            QCOMPARE(layout.pageAnimationDuration, std::chrono::milliseconds(400));
            QCOMPARE(env.logLinesContaining(QStringLiteral("=== RESPONSIVE SINGLE BANNER ===")).size(), 1);
        }
    }

    void theSingleIndicatorIsNarrowerOnMobileWidths_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("indicator");
        QTest::addColumn<double>("radius");
        QTest::newRow("mobile") << 500.0 << 12.0 << 12.0;
        QTest::newRow("tablet") << 800.0 << 16.0 << 16.0;
        QTest::newRow("desktop") << 1300.0 << 16.0 << 16.0;
    }
    void theSingleIndicatorIsNarrowerOnMobileWidths() {
        QFETCH(double, width);
        QFETCH(double, indicator);
        QFETCH(double, radius);
        TestEnv env;
        const HomeBannerLayout layout = HomeBannerLayout::forBanners(1, width, false, false);
        QCOMPARE(layout.indicatorWidth, indicator);
        QCOMPARE(layout.indicatorHeight, 4.0);
        QCOMPARE(layout.indicatorSpacing, 4.0);
        QCOMPARE(layout.radius, radius);
    }

    void aBannerIsCalledByItsTitleOrDescription_data() {
        QTest::addColumn<std::optional<QString>>("title");
        QTest::addColumn<std::optional<QString>>("description");
        QTest::addColumn<QString>("label");
        QTest::newRow("title") << std::optional<QString>(" 标题 ") << std::optional<QString>("描述") << "标题";
        QTest::newRow("description") << std::optional<QString>("  ") << std::optional<QString>(" 描述") << "描述";
        QTest::newRow("blank both") << std::optional<QString>(" ") << std::optional<QString>("\t") << "轮播图";
        QTest::newRow("neither") << std::optional<QString>() << std::optional<QString>() << "轮播图";
    }
    void aBannerIsCalledByItsTitleOrDescription() {
        QFETCH(std::optional<QString>, title);
        QFETCH(std::optional<QString>, description);
        QFETCH(QString, label);
        BannerBean banner;
        banner.title = title;
        banner.description = description;
        QCOMPARE(bannerLabel(banner), label);
    }

    void eachBannerOfARowIsOneButtonThatOpensIt() {
        TestEnv env;
        QList<int> opened;
        QList<BannerBean> banners = boxBanners(2);
        banners[1].title = QStringLiteral(" ");
        HomeBannerBox box(banners, 1100, true, false, [&](int position) { opened << position; });
        box.resize(1100, box.sizeHint().height());
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QCOMPARE(box.items().size(), 2);
        QCOMPARE(box.items().at(0)->accessibleName(), QStringLiteral("横幅0"));
        QCOMPARE(box.items().at(1)->accessibleName(), QStringLiteral("轮播图"));
        QCOMPARE(box.items().at(0)->size(), QSize(528, 160));
        QTest::mouseClick(box.items().at(1), Qt::LeftButton);
        QCOMPARE(opened, QList<int>{1});
        QCOMPARE(box.height(), 190);
    }

    void aClickOnAPageOfACarouselOpensTheBannerUnderIt() {
        TestEnv env;
        QList<int> opened;
        HomeBannerBox box(boxBanners(5), 1500, true, false, [&](int position) { opened << position; });
        box.resize(1500, box.sizeHint().height());
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QVERIFY(box.carousel());
        QCOMPARE(box.carousel()->size(), QSize(1470, 160));
        QCOMPARE(box.carousel()->options().intervalSeconds, 8);
        QCOMPARE(box.items().size(), 5);
        // The second item of the first page.
        QWidget *second = box.items().at(1);
        QTest::mouseClick(box.carousel(), Qt::LeftButton, {}, second->mapTo(box.carousel(), second->rect().center()));
        QCOMPARE(opened, QList<int>{1});
        // Between the items: the page's first banner.
        QWidget *first = box.items().at(0);
        const QPoint gap = first->mapTo(box.carousel(), QPoint(first->width() + 7, first->height() / 2));
        QTest::mouseClick(box.carousel(), Qt::LeftButton, {}, gap);
        QCOMPARE(opened, (QList<int>{1, 0}));
    }

    void theSingleCarouselIsOneButton() {
        TestEnv env;
        QList<int> opened;
        HomeBannerBox box(boxBanners(1), 1300, true, false, [&](int position) { opened << position; });
        box.resize(1300, box.sizeHint().height());
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QCOMPARE(box.items().size(), 1);
        QCOMPARE(box.items().first()->accessibleName(), QStringLiteral("轮播图"));
        QCOMPARE(box.carousel()->size(), QSize(413, 138));
        // Centred.
        QVERIFY(qAbs(box.carousel()->geometry().center().x() - 650) <= 1);
        QTest::mouseClick(box.carousel(), Qt::LeftButton);
        QCOMPARE(opened, QList<int>{0});
    }
};

QY_TEST_MAIN(TestHomeBannerBox)
#include "tst_home_banner_box.moc"
