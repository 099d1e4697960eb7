// The wrapping gradient tag chips on real widgets offscreen: flow and spacing, the two fills and text colours,
// accessibility and input.
#include "test_env.h"

#include "widget/gradient_tag_chips.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

namespace {
// Sets only what the tests measure or vary and leaves the other style fields at their defaults.
// The flow test repeats 12, 20 and 15 as literals, so a change here needs one there too.
GradientTagChips::Style testChipStyle(const QColor &selectedText, const QColor &text) {
    GradientTagChips::Style style;
    style.spacing = 12;
    style.lineSpacing = 20;
    style.margin = 15;
    style.selectedText = selectedText;
    style.text = text;
    return style;
}

// Eight texts, all different. The expected selection lists below are written out for that number,
// and the index of a text is the index of its chip.
const QStringList kChipTexts{"城市", "生活", "故事", "助眠", "读书", "历史", "科技", "音乐"};

// The chips in a window of the given width, laid out.
struct ChipsWindow {
    QWidget window;
    // Adding it to the layout makes it a child of the window, which deletes it; the struct needs
    // no destructor.
    GradientTagChips *chips;

    explicit ChipsWindow(int width, GradientTagChips::Style style = testChipStyle(Qt::white, Qt::black)) {
        chips = new GradientTagChips(style);
        chips->setTexts(kChipTexts);
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(chips);
        // The stretch takes the spare height of the window, leaving the chips at the height they
        // ask for. Without it the height check in the flow test could measure the window's 600 px.
        column->addStretch(1);
        window.resize(width, 600);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("the window did not show");
    }
};

// The share of a chip's pixels in a colour, within a tolerance.
int pixelsNear(const QImage &image, const QColor &colour, int tolerance = 40) {
    // The result is a number of pixels, not a ratio, so callers compare it with a plain count.
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The tolerance applies to the sum of the three channel differences. Against white
            // with 40, (245, 245, 245) is 30 away and counts, while (240, 240, 240) is 45 away and
            // does not.
            if (qAbs(c.red() - colour.red()) + qAbs(c.green() - colour.green()) + qAbs(c.blue() - colour.blue()) <
                tolerance)
                ++count;
        }
    return count;
}
} // namespace

class TestGradientTagChips : public QObject {
    Q_OBJECT
private slots:
    void chipsFlowAndWrapWithTheGivenSpacing_data();
    void chipsFlowAndWrapWithTheGivenSpacing();
    void theSelectedChipTakesTheGradientAndItsTextColour_data();
    void theSelectedChipTakesTheGradientAndItsTextColour();
    void eachChipIsOneAccessibleButtonWithItsSelectedState();
    void clicksAndKeysReportTheIndexOnly();
    void theSameTextsKeepTheChips();
};

void TestGradientTagChips::chipsFlowAndWrapWithTheGivenSpacing_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("oneLine");
    // The same eight chips fit one line at 1200 and must break at 260, so both layouts are tested
    // with one set of checks.
    QTest::newRow("wide") << 1200 << true;
    QTest::newRow("narrow") << 260 << false;
}

void TestGradientTagChips::chipsFlowAndWrapWithTheGivenSpacing() {
    QFETCH(int, width);
    QFETCH(bool, oneLine);
    TestEnv env;
    ChipsWindow w(width);
    const QList<QAbstractButton *> &chips = w.chips->chips();
    QCOMPARE(chips.size(), kChipTexts.size());
    QCOMPARE(w.chips->texts(), kChipTexts);
    // 15 around the flow, 12 between chips of a line, 20 between lines.
    QCOMPARE(chips[0]->pos(), QPoint(15, 15));
    // QRect::right() is the last column inside the chip, so 1 is added before the spacing of 12.
    QCOMPARE(chips[1]->x(), chips[0]->geometry().right() + 1 + 12);
    bool wrapped = false;
    for (int i = 1; i < chips.size(); ++i) {
        // Chips of one line share their y, so a change of y marks the start of a new line.
        if (chips[i]->y() != chips[i - 1]->y()) {
            wrapped = true;
            QCOMPARE(chips[i]->x(), 15);
            // The same +1 applies to bottom(), then the line spacing of 20.
            QCOMPARE(chips[i]->y(), chips[i - 1]->geometry().bottom() + 1 + 20);
        }
        QVERIFY(chips[i]->geometry().right() <= width - 15);
    }
    // Guards both rows: without it a narrow window that never wrapped would skip the checks inside
    // the if and pass.
    QCOMPARE(wrapped, !oneLine);
    // The widget is as high as its lines, with the room around them.
    QCOMPARE(w.chips->height(), chips.last()->geometry().bottom() + 1 + 15);
    // Pill-shaped: each chip as wide as its text and its padding.
    QVERIFY(chips[0]->width() > chips[0]->height());
}

void TestGradientTagChips::theSelectedChipTakesTheGradientAndItsTextColour_data() {
    QTest::addColumn<QColor>("selectedText");
    QTest::addColumn<QColor>("text");
    QTest::newRow("onboarding: white on the gradient, grey on white") << QColor(Qt::white) << QColor(0x9C, 0x9B, 0xA4);
    QTest::newRow("light sheet: black on both") << QColor(Qt::black) << QColor(Qt::black);
}

void TestGradientTagChips::theSelectedChipTakesTheGradientAndItsTextColour() {
    QFETCH(QColor, selectedText);
    QFETCH(QColor, text);
    TestEnv env;
    GradientTagChips::Style style = testChipStyle(selectedText, text);
    style.fontPixelSize = 22; // text large enough to count its pixels
    ChipsWindow w(1200, style);
    // The list is shorter than the row of chips; those beyond its end count as not selected.
    w.chips->setSelected({false, true});
    QCOMPARE(w.chips->selected(), (QList<bool>{false, true, false, false, false, false, false, false}));
    QAbstractButton *plain = w.chips->chips()[0];
    QAbstractButton *chosen = w.chips->chips()[1];
    // Each chip is grabbed by itself, so the coordinates below start at the chip's own corner.
    const QImage plainShot = plain->grab().toImage();
    const QImage chosenShot = chosen->grab().toImage();
    // The gradient runs from #8872F7 at the top to #4169E1 at the bottom: above and below the text, mid-chip.
    const int x = chosenShot.width() / 2;
    // This sample and the one below both lie 3 px in from their edge, outside the text.
    const QColor top = chosenShot.pixelColor(x, 3);
    const QColor bottom = chosenShot.pixelColor(x, chosenShot.height() - 4);
    // Three pixels in, the gradient has already moved off its end colour, hence a tolerance of 30
    // for each channel.
    QVERIFY2(qAbs(top.red() - 0x88) < 30 && qAbs(top.green() - 0x72) < 30 && qAbs(top.blue() - 0xF7) < 30,
             qPrintable(top.name()));
    QVERIFY2(qAbs(bottom.red() - 0x41) < 30 && qAbs(bottom.green() - 0x69) < 30 && qAbs(bottom.blue() - 0xE1) < 30,
             qPrintable(bottom.name()));
    // The plain chip is white; each draws its text in its own colour.
    QCOMPARE(plainShot.pixelColor(plainShot.width() / 2, 3), QColor(Qt::white));
    // The count must come from the text: white is 268 away from the gradient's top colour by the
    // summed distance and 370 from the bottom one, far over the 40 allowed.
    QVERIFY(pixelsNear(chosenShot, selectedText) > 20);
    // The grey text is 290 away from the white fill, so the fill does not count as text even
    // though it covers most of the chip.
    QVERIFY(pixelsNear(plainShot, text, 20) > 20);
}

void TestGradientTagChips::eachChipIsOneAccessibleButtonWithItsSelectedState() {
    TestEnv env;
    ChipsWindow w(800);
    // Selects the first chip only, so the loop sees one chip in each state.
    w.chips->setSelected({true});
    for (int i = 0; i < 2; ++i) {
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(w.chips->chips()[i]);
        QVERIFY(node);
        QCOMPARE(node->role(), QAccessible::Button);
        QCOMPARE(node->text(QAccessible::Name), kChipTexts[i]);
        // No child nodes, so a screen reader meets one element for each chip and does not read its
        // text a second time.
        QCOMPARE(node->childCount(), 0);
        QVERIFY(node->state().selectable);
        // The state flags are bit-fields of a wider integer type, and the cast gives QCOMPARE two
        // values of the same type.
        QCOMPARE(bool(node->state().selected), i == 0);
    }
    // Replaces the whole selection and does not add to it, so the first chip must lose its state.
    // The nodes are asked again to read the new one.
    w.chips->setSelected({false, true});
    QVERIFY(!QAccessible::queryAccessibleInterface(w.chips->chips()[0])->state().selected);
    QVERIFY(QAccessible::queryAccessibleInterface(w.chips->chips()[1])->state().selected);
}

void TestGradientTagChips::clicksAndKeysReportTheIndexOnly() {
    TestEnv env;
    ChipsWindow w(800);
    // Must be connected before the first click, as a spy records only what is emitted after it is
    // made.
    QSignalSpy clicked(w.chips, &GradientTagChips::chipClicked);
    QTest::mouseClick(w.chips->chips()[3], Qt::LeftButton);
    QAbstractButton *fifth = w.chips->chips()[4];
    fifth->setFocus(Qt::TabFocusReason);
    // By default Qt's QAbstractButton clicks on Space but not on Return, so both keys are tried.
    QTest::keyClick(fifth, Qt::Key_Return);
    QTest::keyClick(fifth, Qt::Key_Space);
    QCOMPARE(clicked.size(), 3);
    // One mouse click on index 3 and two keys on index 4 give 3, 4, 4 in the order they were made.
    QCOMPARE(clicked[0][0].toInt(), 3);
    QCOMPARE(clicked[1][0].toInt(), 4);
    QCOMPARE(clicked[2][0].toInt(), 4);
    // Which chip is selected is the page's to say.
    QCOMPARE(w.chips->selected(), QList<bool>(kChipTexts.size(), false));
}

void TestGradientTagChips::theSameTextsKeepTheChips() {
    TestEnv env;
    ChipsWindow w(800);
    w.chips->setSelected({false, true});
    // A copy and not a reference, so the list still holds the old buttons if setTexts replaces
    // them. The comparison below is by pointer: the very same buttons must remain.
    const QList<QAbstractButton *> before = w.chips->chips();
    w.chips->setTexts(kChipTexts);
    QCOMPARE(w.chips->chips(), before);
    // The selection survives as well, so a page can set unchanged texts again without losing it.
    QCOMPARE(w.chips->selected()[1], true);
    // Other texts make new chips, none selected.
    w.chips->setTexts({"甲", "乙"});
    QCOMPARE(w.chips->chips().size(), 2);
    QCOMPARE(w.chips->selected(), (QList<bool>{false, false}));
    // The numbers in the object names start again at 0 for the new chips, so the second one is
    // tagChip1.
    QCOMPARE(w.chips->chips()[1]->objectName(), QStringLiteral("tagChip1"));
}

QY_TEST_MAIN(TestGradientTagChips)
#include "tst_gradient_tag_chips.moc"
