/*
 * Checks the load-more footer by its reported geometry and by the pixels it paints. FooterWindow
 * shows one footer on a white ground under a chosen locale; a test then sets a status and compares
 * text, icon and rectangles, and drawnArea finds what was really painted. The locale scope is
 * installed before the footer is created, and the window is shown before anything is measured,
 * because layout and font metrics must be settled by then.
 */
#include "test_env.h"

#include "cw/custom_classic_footer.h"
#include "generated/localization_scope.h"
#include "utils/intl_utils.h"
#include "widget/circular_progress_indicator.h"

#include <QVBoxLayout>
#include <QtTest>

#include <optional>

// Lets QTest::addColumn and QFETCH carry the nested enum. It has to stand outside any namespace
// and before the first use.
Q_DECLARE_METATYPE(CustomClassicFooter::Icon)

namespace {
using FooterIcon = CustomClassicFooter::Icon;

// A window under a localisation scope (none for an empty language code), holding one footer.
struct FooterWindow {
    TestEnv env;
    QWidget window;
    CustomClassicFooter *footer;

    explicit FooterWindow(const QString &language, int width = 400) {
        // Clears what an earlier test left in the process-wide locale state, so that the row
        // without a locale really starts without one.
        IntlUtils::resetForTests();
        if (!language.isEmpty())
            LocalizationScope::install(&window, AppLocale(language));
        // The white ground is what drawnArea measures against; a platform theme with a darker
        // window would count as drawn everywhere.
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, Qt::white);
        window.setPalette(palette);
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        footer = new CustomClassicFooter;
        // The layout gives the footer to the window, which deletes it. The stretch below takes the
        // spare height, so the footer is not pulled to the window's 120 px.
        column->addWidget(footer);
        column->addStretch(1);
        window.resize(width, 120);
        window.show();
        // Ends the whole run, since measurements of a window that never appeared would mean
        // nothing.
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("the footer did not show");
    }
    // The smallest rectangle holding every pixel that is not the white ground.
    QRect drawnArea() const {
        // Image pixels are later compared with widget coordinates, which agree at a device pixel
        // ratio of 1.
        const QImage shot = footer->grab().toImage();
        QRect drawn;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                const QColor pixel = shot.pixelColor(x, y);
                // One channel below 245 is enough, so pale red (255, 200, 200) counts as drawn
                // while faint smoothing such as (250, 250, 250) counts as ground. With nothing
                // drawn the result stays an empty rectangle.
                if (pixel.red() < 245 || pixel.green() < 245 || pixel.blue() < 245)
                    drawn = drawn.united(QRect(x, y, 1, 1));
            }
        }
        return drawn;
    }
};
} // namespace

class TestCustomClassicFooter : public QObject {
    Q_OBJECT
private slots:
    void eachStatusInEachLocale_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<LoadStatus>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<FooterIcon>("icon");
        const struct {
            LoadStatus status;
            const char *zh;
            const char *en;
            FooterIcon icon;
        } rows[] = {
            {LoadStatus::loading, "加载中…", "Loading…", FooterIcon::spinner},
            {LoadStatus::noMore, "没有更多数据了", "No more data", FooterIcon::none},
            {LoadStatus::failed, "加载失败", "Load Failed", FooterIcon::error},
            {LoadStatus::canLoad, "松手开始加载数据", "Release to load more", FooterIcon::renew},
            {LoadStatus::idle, "上拉加载", "Pull up Load more", FooterIcon::arrowUp},
        };
        // Each status becomes two rows, one per language, sharing the icon because it does not
        // depend on the locale.
        for (const auto &row : rows) {
            const QString name = toString(row.status);
            QTest::addRow("%s, zh", qPrintable(name)) << "zh" << row.status << QString::fromUtf8(row.zh) << row.icon;
            QTest::addRow("%s, en", qPrintable(name)) << "en" << row.status << QString::fromUtf8(row.en) << row.icon;
        }
        // Only Chinese has texts of its own.
        QTest::newRow("noMore, fr") << "fr" << LoadStatus::noMore << "No more data" << FooterIcon::none;
        // Without a scope the footer must still have a text, and it is the English one.
        QTest::newRow("failed, no locale") << "" << LoadStatus::failed << "Load Failed" << FooterIcon::error;
    }
    void eachStatusInEachLocale() {
        QFETCH(QString, language);
        QFETCH(LoadStatus, status);
        QFETCH(QString, text);
        QFETCH(FooterIcon, icon);
        FooterWindow shown(language);
        CustomClassicFooter *footer = shown.footer;
        footer->setStatus(status);
        // Compared as text, so a failure prints the names of the statuses.
        QCOMPARE(toString(footer->status()), toString(status));
        QCOMPARE(footer->text(), text);
        QCOMPARE(footer->accessibleName(), text);
        QCOMPARE(footer->icon(), icon);
        QCOMPARE(footer->height(), CustomClassicFooter::kHeight);
        QCOMPARE(footer->extent(), CustomClassicFooter::kHeight);

        // One line centred both ways: icon, 15 px, text.
        const QRect textRect = footer->textRect();
        const QRect iconRect = footer->iconRect();
        // The text rectangle is exactly as wide as the text, so centring is measured on the words
        // and not on padding.
        QCOMPARE(textRect.width(), footer->fontMetrics().horizontalAdvance(text));
        QCOMPARE(footer->font().pixelSize(), CustomClassicFooter::kTextPixelSize);
        const QRect line = icon == FooterIcon::none ? textRect : iconRect.united(textRect);
        // QRect::center() rounds to whole pixels, so odd widths can be off by one.
        QVERIFY2(std::abs(line.center().x() - footer->width() / 2) <= 1,
                 qPrintable(QString::number(line.center().x())));
        QVERIFY(std::abs(line.center().y() - footer->height() / 2) <= 1);
        if (icon == FooterIcon::none) {
            QVERIFY(iconRect.isEmpty());
        } else {
            const int side =
                icon == FooterIcon::spinner ? CustomClassicFooter::kSpinnerSide : CustomClassicFooter::kIconSide;
            QCOMPARE(iconRect.size(), QSize(side, side));
            // QRect::right() is the last column inside, hence the extra 1: an icon over columns 0
            // to 19 and text from column 35 give 35 - 19 - 1 = 15.
            QCOMPARE(textRect.left() - iconRect.right() - 1, CustomClassicFooter::kIconSpacing);
        }
        // The spinner child exists in all statuses and is merely hidden in the others, so it is
        // looked up unconditionally.
        auto *spinner = footer->findChild<CircularProgressIndicator *>();
        QVERIFY(spinner);
        QCOMPARE(spinner->isVisible(), icon == FooterIcon::spinner);
        if (icon == FooterIcon::spinner)
            QCOMPARE(spinner->geometry(), iconRect);

        // What is drawn: the text in grey, and the icon where there is one; nothing left of the text without.
        const QRect drawn = shown.drawnArea();
        QVERIFY(!drawn.isEmpty());
        // Two pixels of slack allow for smoothed edges and glyphs that reach slightly past their
        // advance.
        QVERIFY2(
            line.adjusted(-2, -2, 2, 2).contains(drawn),
            qPrintable(
                QStringLiteral("%1,%2 %3x%4").arg(drawn.x()).arg(drawn.y()).arg(drawn.width()).arg(drawn.height())));
        // The whole text is drawn, to its last letter.
        QVERIFY2(drawn.right() >= textRect.right() - 3, qPrintable(QString::number(drawn.right())));
        // The left edge shows whether an icon was painted: without one, drawing must begin at the
        // text; with a still icon, within 4 px of its left side. The spinner's arc covers part of
        // its ring and may be away from the left, so touching the icon area is enough.
        if (icon == FooterIcon::none)
            QVERIFY(drawn.left() >= textRect.left() - 1 && drawn.left() <= textRect.left() + 3);
        else if (icon == FooterIcon::spinner)
            QVERIFY(drawn.intersects(iconRect)); // the arc turns round its ring
        else
            QVERIFY(drawn.left() <= iconRect.left() + 4);
    }

    void theTextWrapsUnderTheIconWhenNarrow() {
        // At 120 px the icon, the gap and "Release to load more" do not fit on one line.
        FooterWindow shown(QStringLiteral("en"), 120);
        shown.footer->setStatus(LoadStatus::canLoad);
        const QRect iconRect = shown.footer->iconRect();
        const QRect textRect = shown.footer->textRect();
        // The icon now stands alone above the text, so it is centred by itself instead of as part
        // of a line.
        QVERIFY(textRect.top() >= iconRect.bottom());
        QVERIFY(std::abs(iconRect.center().x() - shown.footer->width() / 2) <= 1);
        QVERIFY(textRect.width() <= shown.footer->width());
        // The stacked layout is taller than a single line, and the icon must not be pushed out at
        // the top.
        QVERIFY(iconRect.top() >= 0);
    }

    void theTextsFollowTheScopesLocale() {
        FooterWindow shown(QStringLiteral("zh"));
        shown.footer->setStatus(LoadStatus::failed);
        QCOMPARE(shown.footer->accessibleName(), QStringLiteral("加载失败"));
        // Replaces the locale on the window while the footer is alive and keeps its status.
        LocalizationScope::install(&shown.window, AppLocale(QStringLiteral("en")));
        QEvent change(QEvent::LanguageChange);
        // Sent straight to the footer, so the test does not depend on the window passing the
        // change on. sendEvent returns after the handling, so the texts can be checked at once.
        QCoreApplication::sendEvent(shown.footer, &change);
        QCOMPARE(shown.footer->text(), QStringLiteral("Load Failed"));
        // The accessible name is checked separately because it has to be set anew, or screen
        // readers would keep the old language.
        QCOMPARE(shown.footer->accessibleName(), QStringLiteral("Load Failed"));
    }
};

QY_TEST_MAIN(TestCustomClassicFooter)
#include "tst_custom_classic_footer.moc"
