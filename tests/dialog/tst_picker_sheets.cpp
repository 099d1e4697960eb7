/*
 * Opens the speed, sleep timer and font size sheets over the root view, works them with mouse,
 * wheel, keyboard and accessibility actions, and checks what each one gives its opener. Every such
 * test follows the same path: open() returns a running task, the test acts on the sheet, close()
 * ends it, and awaitTask then yields the result. Confirming gives a map with the choice under
 * "data"; dismissing gives an invalid value. The speed chip and its icon are tested here too, by
 * reading pixels from rendered images.
 */
#include "root_view.h"
#include "test_env.h"

#include "db/user_data.h"
#include "design/my_theme.h"
#include "dialog/font_size_picker_dialog.h"
#include "dialog/playback_speed_picker_dialog.h"
#include "dialog/sleep_timer_picker_dialog.h"
#include "route/page_stack.h"
#include "tavro_app.h"
#include "vm/dialog/playback_speed_picker_view_model.h"
#include "widget/playback_speed_display_widget.h"
#include "widget/speed_icon_painter.h"
#include "widget/wheel_picker.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtTest>

#include <memory>
#include <optional>

namespace {
using App = RootView;

// The last three are the ways to dismiss a sheet, and none of them may return a choice.
enum class Close { confirm, cancel, outside, escape };

// Closes the sheet on top the way a listener would.
void close(App &app, Close how) {
    auto *sheet = qobject_cast<PickerSheet *>(app.stack().topWidget());
    // A failed QVERIFY returns from this helper only, so the calling test carries on after it.
    QVERIFY(sheet);
    switch (how) {
    case Close::confirm:
        QTest::mouseClick(static_cast<QWidget *>(sheet->confirmButton()), Qt::LeftButton);
        break;
    case Close::cancel:
        QTest::mouseClick(static_cast<QWidget *>(sheet->cancelButton()), Qt::LeftButton);
        break;
    case Close::outside:
        // The sheet's parent is what lies beside and above it, so a press in its top left corner
        // misses the sheet.
        QTest::mouseClick(sheet->parentWidget(), Qt::LeftButton, {}, QPoint(5, 5));
        break;
    case Close::escape:
        // Sent to the focused widget as a real key would be, with the sheet as the fallback when
        // nothing has the focus.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : sheet, Qt::Key_Escape);
        break;
    }
}

// Gives nullopt when the result is not a map or has no "data" entry. The value stays a QVariant,
// because the sheets return different types and the tests check those types themselves.
std::optional<QVariant> dataOf(const QVariant &result) {
    if (result.metaType() != QMetaType::fromType<QVariantMap>() || !result.toMap().contains(QStringLiteral("data")))
        return std::nullopt;
    return result.toMap().value(QStringLiteral("data"));
}

// Angles are in Qt's unit, where 120 is one notch. A negative angle moves towards later items and
// a positive one back.
void turnWheel(QWidget *wheel, int angle) {
    const QPointF at(wheel->width() / 2.0, wheel->height() / 2.0);
    QWheelEvent event(at, wheel->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(wheel, &event);
}

// How many pixels of the image lie within a small distance of the colour (alpha ignored).
int pixelsNear(const QImage &image, const QColor &color) {
    // Each channel may differ by up to 23. For the grey 0x21, which is 33, that admits values from
    // 10 to 56, enough for smoothed edges. Pixels at half opacity or less are skipped, since an
    // empty transparent pixel reads as black and would count as dark text.
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() > 128 && std::abs(pixel.red() - color.red()) < 24 &&
                std::abs(pixel.green() - color.green()) < 24 && std::abs(pixel.blue() - color.blue()) < 24)
                ++count;
        }
    }
    return count;
}

// The node belongs to Qt's own accessibility cache, so callers must not delete it.
QAccessibleInterface *nodeOf(QWidget *widget) {
    return QAccessible::queryAccessibleInterface(widget);
}
} // namespace

// Both enums travel through the test tables as QVariant columns, and the macro has to be used at
// global scope.
Q_DECLARE_METATYPE(Close)
Q_DECLARE_METATYPE(SleepTimerOption)

class TestPickerSheets : public QObject {
    Q_OBJECT
private slots:
    // No screen reader is attached in a test run, so accessibility is switched on by hand before
    // each test.
    void init() { QAccessible::setActive(true); }

    // The chip and the spoken text drop a trailing ".0", while the icon keeps one decimal: 1.0
    // gives "1x", "1倍速" and "1.0x". Two decimals are the same in all three, as in 1.25.
    void speedTextsTakeTheirThreeForms_data() {
        QTest::addColumn<double>("speed");
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("spoken");
        QTest::newRow("0.5") << 0.5 << "0.5x"
                             << "0.5x"
                             << "0.5倍速";
        QTest::newRow("1.0") << 1.0 << "1x"
                             << "1.0x"
                             << "1倍速";
        QTest::newRow("1.25") << 1.25 << "1.25x"
                              << "1.25x"
                              << "1.25倍速";
        QTest::newRow("2.0") << 2.0 << "2x"
                             << "2.0x"
                             << "2倍速";
        QTest::newRow("2.75") << 2.75 << "2.75x"
                              << "2.75x"
                              << "2.75倍速";
        QTest::newRow("2.5") << 2.5 << "2.5x"
                             << "2.5x"
                             << "2.5倍速";
        QTest::newRow("3.0") << 3.0 << "3x"
                             << "3.0x"
                             << "3倍速";
    }
    void speedTextsTakeTheirThreeForms() {
        QFETCH(double, speed);
        QFETCH(QString, chip);
        QFETCH(QString, icon);
        QFETCH(QString, spoken);
        QCOMPARE(PlaybackSpeedDisplayWidget::getSpeedText(speed), chip);
        QCOMPARE(SpeedIconWidget::speedTextOf(speed), icon);
        QCOMPARE(PlaybackSpeedDisplayWidget::spokenSpeed(speed), spoken);
    }

    void theSpeedListRunsFromHalfToThreeWithoutTwoPointTwoFive() {
        const QList<double> &speeds = PlaybackSpeedPickerViewModel::speeds();
        // Other tests count on these positions: 1.0 is index 2, 1.5 is index 4 and 3.0 is index 9,
        // the last. The step from 2.0 goes straight to 2.5, so an index cannot be worked out from
        // the speed by dividing.
        QCOMPARE(speeds, (QList<double>{0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0, 2.5, 2.75, 3.0}));
    }

    void theSpeedSheetOpensOnTheOpenersSpeed_data() {
        QTest::addColumn<QVariantMap>("arg");
        QTest::addColumn<double>("standsOn");
        QTest::newRow("1.0") << QVariantMap{{"data", 1.0}} << 1.0;
        QTest::newRow("1.5") << QVariantMap{{"data", 1.5}} << 1.5;
        QTest::newRow("3.0, the last") << QVariantMap{{"data", 3.0}} << 3.0;
        // The nearest offered speed would be 1.5, but a speed that is not in the list falls back
        // to normal speed, just as missing or null data does.
        QTest::newRow("1.6, not offered") << QVariantMap{{"data", 1.6}} << 1.0;
        QTest::newRow("no data") << QVariantMap() << 1.0;
        QTest::newRow("null data") << QVariantMap{{"data", QVariant()}} << 1.0;
    }
    void theSpeedSheetOpensOnTheOpenersSpeed() {
        QFETCH(QVariantMap, arg);
        QFETCH(double, standsOn);
        App app;
        auto opened = PlaybackSpeedPickerDialog::open(app.home(), arg);
        auto *sheet = app.sheet<PlaybackSpeedPickerDialog>();
        QVERIFY(sheet);
        QCOMPARE(app.stack().topKind(), RouteEntryKind::bottomSheet);
        // Across the whole window at the bottom, at its own height.
        const QRect inStack(sheet->mapTo(&app.stack(), QPoint()), sheet->size());
        // Measured in the stack's coordinates. A top edge at the height minus 320, together with a
        // height of 320, puts the lower edge exactly at the bottom of the window.
        QCOMPARE(inStack, QRect(0, app.stack().height() - 320, app.stack().width(), 320));
        QCOMPARE(PlaybackSpeedPickerViewModel::speeds().at(sheet->wheel()->currentIndex()), standsOn);
        // The band's item is the one the wheel stands on.
        QWidget *item = sheet->wheel()->item(sheet->wheel()->currentIndex());
        QVERIFY(sheet->wheel()->itemRect(sheet->wheel()->currentIndex()).contains(item->geometry().center()));
        // Dividing by the row height turns both centres into row numbers, so an offset of a pixel
        // or two within the row does not matter.
        QCOMPARE(QRect(QPoint(), sheet->wheel()->size()).center().y() / WheelPicker::kItemHeight,
                 item->geometry().center().y() / WheelPicker::kItemHeight);

        close(app, Close::confirm);
        const std::optional<QVariant> data = dataOf(awaitTask(std::move(opened)));
        QVERIFY(data);
        QCOMPARE(data->metaType(), QMetaType::fromType<double>());
        QCOMPARE(data->toDouble(), standsOn);
        QCOMPARE(app.stack().depth(), 1);
    }

    void theWheelStepsOneItemPerNotchAndKey() {
        App app;
        auto opened = PlaybackSpeedPickerDialog::open(app.home(), {{"data", 1.0}});
        auto *sheet = app.sheet<PlaybackSpeedPickerDialog>();
        WheelPicker *wheel = sheet->wheel();
        // Counts index changes rather than input events; the total is compared further down.
        QSignalSpy changes(wheel, &WheelPicker::currentIndexChanged);
        turnWheel(wheel, -120);
        // The sheet opens on index 2, the place of 1.0, so one notch forward gives 3.
        QCOMPARE(wheel->currentIndex(), 3);
        turnWheel(wheel, -60); // half a notch waits for the other half
        QCOMPARE(wheel->currentIndex(), 3);
        turnWheel(wheel, -60);
        QCOMPARE(wheel->currentIndex(), 4);
        // Two notches in a single event move two items back, from 4 to 2, and report one change.
        turnWheel(wheel, 240);
        QCOMPARE(wheel->currentIndex(), 2);
        wheel->setFocus();
        QTest::keyClick(wheel, Qt::Key_Down);
        QTest::keyClick(wheel, Qt::Key_Down);
        QTest::keyClick(wheel, Qt::Key_Up);
        // From 2 the keys lead to 3, to 4 and back to 3.
        QCOMPARE(wheel->currentIndex(), 3);
        // One change for the full notch, one for the two halves together, one for the double notch
        // and three for the keys. The first half notch changes nothing and so reports nothing.
        QCOMPARE(changes.size(), 6);
        // Past either end the wheel stays on the last item.
        for (int i = 0; i < 12; ++i)
            QTest::keyClick(wheel, Qt::Key_Down);
        // Twelve presses from index 3 are six more than it takes to reach 9, so the rest have to
        // be ignored rather than wrap round to the start.
        QCOMPARE(wheel->currentIndex(), 9);
        // The view model must have followed to the end as well, not only the wheel.
        QCOMPARE(sheet->viewModel()->selectedIndex, 9);
        // Once the animation ends, the item stands in the band.
        QTRY_COMPARE(wheel->itemRect(9).top(), (wheel->height() - WheelPicker::kItemHeight) / 2);
        // The item widget itself is checked as well as the computed rectangle, so a label left
        // behind by the animation would show up.
        QVERIFY(wheel->itemRect(9).contains(wheel->item(9)->geometry().center()));

        close(app, Close::confirm);
        QCOMPARE(dataOf(awaitTask(std::move(opened))), std::optional<QVariant>(3.0));
    }

    void aDragSnapsToTheNearestItem() {
        App app;
        auto opened = PlaybackSpeedPickerDialog::open(app.home(), {{"data", 1.0}});
        WheelPicker *wheel = app.sheet<PlaybackSpeedPickerDialog>()->wheel();
        const QPoint from(wheel->width() / 2, wheel->height() / 2);
        QTest::mousePress(wheel, Qt::LeftButton, {}, from);
        // Two items and a little up: the wheel moves on by two.
        QMouseEvent move(QEvent::MouseMove, QPointF(from - QPoint(0, 2 * WheelPicker::kItemHeight + 10)),
                         wheel->mapToGlobal(QPointF(from - QPoint(0, 2 * WheelPicker::kItemHeight + 10))),
                         Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(wheel, &move);
        QTest::mouseRelease(wheel, Qt::LeftButton, {}, from - QPoint(0, 2 * WheelPicker::kItemHeight + 10));
        // The drag covers 2 * 56 + 10 = 122 pixels, about 2.2 rows, which rounds to two. Starting
        // on index 2 that gives 4.
        QCOMPARE(wheel->currentIndex(), 4);
        close(app, Close::cancel);
        // The wheel had moved, yet cancelling must not return the speed it moved to.
        QCOMPARE(dataOf(awaitTask(std::move(opened))), std::nullopt);
    }

    void theWheelIsOneAccessibleNodeSpeakingTheSpeed() {
        App app;
        auto opened = PlaybackSpeedPickerDialog::open(app.home(), {{"data", 1.0}});
        WheelPicker *wheel = app.sheet<PlaybackSpeedPickerDialog>()->wheel();
        QAccessibleInterface *node = nodeOf(wheel);
        QVERIFY(node);
        QCOMPARE(node->text(QAccessible::Name), QStringLiteral("播放速度"));
        QCOMPARE(node->text(QAccessible::Value), QStringLiteral("1倍速"));
        // The item labels are kept out of the accessibility tree, so a screen reader meets one
        // adjustable control and not a list of ten texts.
        QCOMPARE(node->childCount(), 0);
        QAccessibleActionInterface *actions = node->actionInterface();
        QVERIFY(actions);
        // Increase means the next faster speed, one item further down the list. The two decreases
        // that follow lead from 1.25 over 1 to 0.75.
        actions->doAction(QAccessibleActionInterface::increaseAction());
        QCOMPARE(node->text(QAccessible::Value), QStringLiteral("1.25倍速"));
        actions->doAction(QAccessibleActionInterface::decreaseAction());
        actions->doAction(QAccessibleActionInterface::decreaseAction());
        QCOMPARE(node->text(QAccessible::Value), QStringLiteral("0.75倍速"));
        close(app, Close::escape);
        QCOMPARE(dataOf(awaitTask(std::move(opened))), std::nullopt);
    }

    void dismissingTheSpeedSheetGivesNothing_data() {
        QTest::addColumn<Close>("how");
        QTest::newRow("取消") << Close::cancel;
        QTest::newRow("press beside it") << Close::outside;
        QTest::newRow("Escape") << Close::escape;
    }
    void dismissingTheSpeedSheetGivesNothing() {
        QFETCH(Close, how);
        App app;
        auto opened = PlaybackSpeedPickerDialog::open(app.home(), {{"data", 1.5}});
        // Moves on from 1.5 to 1.75, so there is a change to throw away.
        QTest::keyClick(app.sheet<PlaybackSpeedPickerDialog>()->wheel(), Qt::Key_Down);
        close(app, how);
        const QVariant result = awaitTask(std::move(opened));
        // The result itself is invalid, which is stricter than a map without "data".
        QVERIFY(!result.isValid());
        QCOMPARE(app.stack().depth(), 1);
    }

    void theChipIsNeutralAtNormalSpeedAndPrimaryOtherwise_data() {
        QTest::addColumn<double>("speed");
        QTest::addColumn<bool>("primary");
        QTest::addColumn<QString>("iconText");
        QTest::newRow("1.0") << 1.0 << false << "1.0x";
        QTest::newRow("1.5") << 1.5 << true << "1.5x";
    }
    void theChipIsNeutralAtNormalSpeedAndPrimaryOtherwise() {
        QFETCH(double, speed);
        QFETCH(bool, primary);
        QFETCH(QString, iconText);
        TestEnv env;
        PlaybackSpeedDisplayWidget chip(speed, {}, std::nullopt, 96);
        // Without this the grabbed image would have an opaque background. Transparent pixels are
        // left out by pixelsNear, so only what the chip paints is counted.
        chip.setAttribute(Qt::WA_TranslucentBackground);
        chip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chip));
        QCOMPARE(chip.icon()->speedText(), iconText);
        // The icon takes 85 percent of the chip: 0.85 * 96 = 81.6, which rounds to 82.
        QCOMPARE(chip.icon()->width(), qRound(0.85 * 96));
        const QImage image = chip.grab().toImage();
        const QColor primaryColour = MyTheme::getInstance().lightTheme.color(ColorRole::primary);
        const QColor neutral(0, 0, 0);
        if (primary) {
            QVERIFY(pixelsNear(image, primaryColour) > 50);
        } else {
            // Not a single pixel may come near the primary colour at normal speed. The drawing may
            // be dark grey or black, so the next check adds up both.
            QCOMPARE(pixelsNear(image, primaryColour), 0);
            QVERIFY(pixelsNear(image, QColor(0x21, 0x21, 0x21)) + pixelsNear(image, neutral) > 50);
        }
    }

    void theChipIsOneNodeAButtonOnlyWithATapAction() {
        TestEnv env;
        // With an empty callback and no label the chip is plain text, and its name falls back to
        // the spoken speed.
        PlaybackSpeedDisplayWidget plain(1.5, {}, std::nullopt, 48);
        QAccessibleInterface *node = nodeOf(&plain);
        QCOMPARE(node->role(), QAccessible::StaticText);
        QCOMPARE(node->text(QAccessible::Name), QStringLiteral("1.5倍速"));
        QCOMPARE(node->childCount(), 0);

        int taps = 0;
        // A callback turns the chip into a button, and the given label replaces the spoken speed
        // as its name. The counter is captured by reference and declared first, so it outlives the
        // chip.
        PlaybackSpeedDisplayWidget button(
            1.5, [&taps] { ++taps; }, QStringLiteral("播放速度 1.5x，点击调整"), 42);
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        node = nodeOf(&button);
        QCOMPARE(node->role(), QAccessible::Button);
        QCOMPARE(node->text(QAccessible::Name), QStringLiteral("播放速度 1.5x，点击调整"));
        QCOMPARE(node->childCount(), 0);
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(taps, 1);
    }

    void theIconDrawsTwoQuarterArcsWithHeads() {
        // On a 100 x 100 canvas the circle has radius 38 about (50, 50): the arcs cover its top and bottom
        // quarters, its left and right ends stay empty, and each head sits at its arc's clockwise end.
        QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels. Starting from full transparency makes alpha alone
        // show where something was drawn.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        SpeedIconPainter(1.0, Qt::red, 5.5).paint(painter, QSizeF(100, 100));
        // Painting is ended before the pixels are read, so the image is complete and no longer in
        // use by the painter.
        painter.end();
        // The threshold leaves out the faint pixels that smoothing puts along the edges.
        auto inked = [&image](int x, int y) { return image.pixelColor(x, y).alpha() > 100; };
        QVERIFY(inked(50, 12));  // top of the upper arc
        QVERIFY(inked(50, 88));  // bottom of the lower arc
        QVERIFY(!inked(12, 50)); // left gap
        QVERIFY(!inked(88, 50)); // right gap
        QVERIFY(!inked(50, 50)); // the middle is the text's
        // The upper head ends past its arc's end at upper right, pointing down the clockwise way; the lower
        // arc's head does the same at lower left. The arc's start ends are bare.
        const double c = 50 + 38 * std::cos(M_PI / 4), s = 50 - 38 * std::sin(M_PI / 4);
        // Here c is about 76.9 and s about 23.1, the upper arc's end at 45 degrees. The probe at
        // (79, 26) lies a little outside and below it, where only the head can reach.
        QVERIFY(inked(int(c + 3), int(s + 3)));
        // The same point turned half way round the centre, (20, 73), because the lower arc is the
        // upper one rotated by 180 degrees.
        QVERIFY(inked(int(100 - c - 3), int(100 - s - 3)));
        // The start ends are probed at (18, 28) and, on the next line, at (81, 71). A head drawn
        // at the wrong end, or at both ends, would leave ink there.
        QVERIFY(!inked(int(100 - c - 5), int(s + 5)));
        QVERIFY(!inked(int(c + 5), int(100 - s - 5)));
    }

    // Each row after the first changes one property against a painter with speed 1.0, red and
    // stroke 2.0, so a property missing from the comparison fails in its own row.
    void theIconRepaintsOnlyForAChange_data() {
        QTest::addColumn<double>("speed");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<double>("stroke");
        QTest::addColumn<bool>("repaint");
        QTest::newRow("same") << 1.0 << QColor(Qt::red) << 2.0 << false;
        QTest::newRow("speed") << 1.5 << QColor(Qt::red) << 2.0 << true;
        QTest::newRow("colour") << 1.0 << QColor(Qt::blue) << 2.0 << true;
        QTest::newRow("stroke") << 1.0 << QColor(Qt::red) << 3.0 << true;
    }
    void theIconRepaintsOnlyForAChange() {
        QFETCH(double, speed);
        QFETCH(QColor, color);
        QFETCH(double, stroke);
        QFETCH(bool, repaint);
        // The new painter is asked and the old one is its argument. Returning true for equal
        // painters would only cost drawing time; returning false for a change would leave a stale
        // icon.
        QCOMPARE(SpeedIconPainter(speed, color, stroke).shouldRepaint(SpeedIconPainter(1.0, Qt::red, 2.0)), repaint);
    }

    void theSleepSheetOffersItsRows_data() {
        QTest::addColumn<bool>("allowAfter");
        QTest::addColumn<SleepTimerOption>("initial");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QString>("ticked");
        const QStringList all{"15 分钟", "30 分钟", "45 分钟", "60 分钟", "播完本集", "关闭定时"};
        QStringList live = all;
        // Takes out the one row that makes no sense for a livestream and leaves the others in
        // their order.
        live.removeAll(QStringLiteral("播完本集"));
        QTest::newRow("on demand, off") << true << SleepTimerOption::off << all << "关闭定时";
        QTest::newRow("on demand, 45 minutes") << true << SleepTimerOption::min45 << all << "45 分钟";
        QTest::newRow("on demand, after this one")
            << true << SleepTimerOption::afterCurrentEpisode << all << "播完本集";
        QTest::newRow("livestream") << false << SleepTimerOption::off << live << "关闭定时";
    }
    void theSleepSheetOffersItsRows() {
        QFETCH(bool, allowAfter);
        QFETCH(SleepTimerOption, initial);
        QFETCH(QStringList, labels);
        QFETCH(QString, ticked);
        App app;
        auto opened = SleepTimerPickerDialog::open(app.home(), initial, allowAfter);
        auto *sheet = app.sheet<SleepTimerPickerDialog>();
        QVERIFY(sheet);
        // The header and every row, whole, with nothing to scroll.
        QCOMPARE(sheet->height(), PickerSheet::kHeaderHeight + int(labels.size()) * 56);
        QCOMPARE(sheet->width(), app.stack().width());
        // A scroll range of zero means that the whole list fits. The loop below then checks each
        // row against the visible area.
        QCOMPARE(sheet->list()->verticalScrollBar()->maximum(), 0);
        QStringList shown, checked;
        for (QRadioButton *row : sheet->rows()) {
            const QRect inViewport(row->mapTo(sheet->list()->viewport(), QPoint()), row->size());
            // The row's text is printed on failure, as the line alone would not tell which row was
            // cut off.
            QVERIFY2(sheet->list()->viewport()->rect().contains(inViewport), qPrintable(row->text()));
            shown << row->text();
            QAccessibleInterface *node = nodeOf(row);
            QCOMPARE(node->role(), QAccessible::RadioButton);
            QVERIFY(node->state().checkable);
            QCOMPARE(node->text(QAccessible::Name), row->text());
            // The tick is read from the accessible state, which is what a screen reader reports.
            if (node->state().checked)
                checked << row->text();
        }
        QCOMPARE(shown, labels);
        // Comparing with a list of one also rules out a second ticked row.
        QCOMPARE(checked, QStringList{ticked});
        // "确认" without a tap gives back the option it opened with.
        close(app, Close::confirm);
        const std::optional<QVariant> data = dataOf(awaitTask(std::move(opened)));
        QVERIFY(data);
        // Both sides are compared through toString, so a mismatch shows the options as text.
        QCOMPARE(toString(data->value<SleepTimerOption>()), toString(initial));
    }

    // A window too short for every row: the sheet stays inside it and its list scrolls to the last row.
    void theSleepSheetScrollsInAShortWindow() {
        App app;
        // Six rows need 336 pixels without the header, so a window 300 high cannot hold them.
        app.view->resize(1280, 300);
        auto opened = SleepTimerPickerDialog::open(app.home(), SleepTimerOption::off, true);
        auto *sheet = app.sheet<SleepTimerPickerDialog>();
        QVERIFY(sheet);
        // The sheet may take nine tenths of the stack, for example 270 of 300 pixels, which leaves
        // a strip above it to press for dismissal. It is polled because the resize may take effect
        // later.
        QTRY_COMPARE(sheet->height(), app.stack().height() * 9 / 10);
        QVERIFY(sheet->mapTo(&app.stack(), QPoint()).y() > 0);
        QScrollBar *scroll = sheet->list()->verticalScrollBar();
        QVERIFY(scroll->maximum() > 0);
        QRadioButton *last = sheet->rows().last();
        QCOMPARE(last->text(), QStringLiteral("关闭定时"));
        scroll->setValue(scroll->maximum());
        const QRect inViewport(last->mapTo(sheet->list()->viewport(), QPoint()), last->size());
        // After scrolling to the end the last row must be visible in full, not just partly.
        QVERIFY(sheet->list()->viewport()->rect().contains(inViewport));
        close(app, Close::cancel);
        QVERIFY(!dataOf(awaitTask(std::move(opened))));
    }

    // The tap is the same in every row of the table; only the way of closing decides whether the
    // option is returned.
    void aSleepRowTapMovesTheTickAndKeepsTheSheetOpen_data() {
        QTest::addColumn<Close>("how");
        QTest::addColumn<bool>("gives");
        QTest::newRow("确认") << Close::confirm << true;
        QTest::newRow("取消") << Close::cancel << false;
        QTest::newRow("press beside it") << Close::outside << false;
        QTest::newRow("Escape") << Close::escape << false;
    }
    void aSleepRowTapMovesTheTickAndKeepsTheSheetOpen() {
        QFETCH(Close, how);
        QFETCH(bool, gives);
        App app;
        auto opened = SleepTimerPickerDialog::open(app.home(), SleepTimerOption::off, true);
        auto *sheet = app.sheet<SleepTimerPickerDialog>();
        QRadioButton *thirty = sheet->rows().at(1);
        // The tap lands 30 pixels from the right edge, away from the text, to show that the row
        // reacts over its full width.
        QTest::mouseClick(thirty, Qt::LeftButton, {}, QPoint(thirty->width() - 30, thirty->height() / 2));
        QCOMPARE(app.stack().topWidget(), sheet);
        QCOMPARE(toString(sheet->selected()), toString(SleepTimerOption::min30));
        int checked = 0;
        for (QRadioButton *row : sheet->rows())
            checked += nodeOf(row)->state().checked ? 1 : 0;
        // The old tick on "关闭定时" has to go when the new one appears, so exactly one row stays
        // checked.
        QCOMPARE(checked, 1);
        QVERIFY(nodeOf(thirty)->state().checked);
        close(app, how);
        const std::optional<QVariant> data = dataOf(awaitTask(std::move(opened)));
        QCOMPARE(bool(data), gives);
        if (gives)
            QCOMPARE(toString(data->value<SleepTimerOption>()), toString(SleepTimerOption::min30));
    }

    void theFontSheetTicksItsStepAndReturnsTheChoice_data() {
        // The number is a row index and also the font step that the sheet returns.
        QTest::addColumn<int>("tap"); // -1: no tap
        QTest::addColumn<Close>("how");
        // An empty optional stands for no result, which keeps it apart from step 0, a valid
        // choice.
        QTest::addColumn<std::optional<int>>("result");
        QTest::newRow("确认 without a tap") << -1 << Close::confirm << std::optional<int>(1);
        QTest::newRow("大 then 确认") << 2 << Close::confirm << std::optional<int>(2);
        QTest::newRow("大 then 取消") << 2 << Close::cancel << std::optional<int>();
        QTest::newRow("小 then a press beside it") << 0 << Close::outside << std::optional<int>();
    }
    void theFontSheetTicksItsStepAndReturnsTheChoice() {
        QFETCH(int, tap);
        QFETCH(Close, how);
        QFETCH(std::optional<int>, result);
        App app;
        auto opened = FontSizePickerDialog::open(app.home(), 1);
        auto *sheet = app.sheet<FontSizePickerDialog>();
        QVERIFY(sheet);
        QCOMPARE(sheet->height(), 240);
        QCOMPARE(sheet->width(), app.stack().width());
        QCOMPARE(sheet->rows().at(1)->text(), QStringLiteral("中"));
        QCOMPARE(sheet->selected(), 1);
        // The tick is only drawn: the rows are plain buttons, with no checked or group state.
        for (QAbstractButton *row : sheet->rows()) {
            // Unlike the sleep timer rows, these do not report the choice through accessibility.
            // Making them checkable would change their role and fail here.
            QAccessibleInterface *node = nodeOf(row);
            QCOMPARE(node->role(), QAccessible::Button);
            QVERIFY(!node->state().checkable);
            QVERIFY(!node->state().checked);
        }
        if (tap >= 0) {
            QTest::mouseClick(sheet->rows().at(tap), Qt::LeftButton);
            QCOMPARE(sheet->selected(), tap);
            // A tap only selects; the sheet stays open until it is confirmed or dismissed.
            QCOMPARE(app.stack().topWidget(), sheet);
        }
        close(app, how);
        const std::optional<QVariant> data = dataOf(awaitTask(std::move(opened)));
        QCOMPARE(bool(data), bool(result));
        // The value is read only when one is expected, since the optional is empty after a
        // dismissal.
        if (result) {
            QCOMPARE(data->metaType(), QMetaType::fromType<int>());
            QCOMPARE(data->toInt(), *result);
        }
    }

    void theFontSheetDrawsTheTickOnTheChosenRow() {
        App app;
        auto opened = FontSizePickerDialog::open(app.home(), 1);
        auto *sheet = app.sheet<FontSizePickerDialog>();
        const QColor primary = MyTheme::getInstance().lightTheme.color(ColorRole::primary);
        // Counts pixels of the primary colour in the rightmost 48 pixels of a row, where the tick
        // is drawn, so the row's text cannot affect the count.
        auto tickOf = [&](int row) {
            QAbstractButton *button = sheet->rows().at(row);
            const QImage image = button->grab(QRect(button->width() - 48, 0, 48, button->height())).toImage();
            return pixelsNear(image, primary);
        };
        QVERIFY(tickOf(1) > 10);
        QCOMPARE(tickOf(0), 0);
        QTest::mouseClick(sheet->rows().at(0), Qt::LeftButton);
        // grab() paints the row afresh, so the new tick can be read without waiting for a repaint.
        QVERIFY(tickOf(0) > 10);
        QCOMPARE(tickOf(1), 0);
        close(app, Close::cancel);
        QVERIFY(!awaitTask(std::move(opened)).isValid());
    }

    void withoutANavigatorASheetGivesNothing() {
        TestEnv env;
        QWidget alone;
        // The task has to end by itself here, because no sheet is open that could be closed. It
        // gives an invalid value, the same as a dismissal, so openers need no separate case for
        // it.
        QVERIFY(!awaitTask(PlaybackSpeedPickerDialog::open(&alone, {{"data", 1.0}})).isValid());
    }
};

QY_TEST_MAIN(TestPickerSheets)
#include "tst_picker_sheets.moc"
