// The gender and age sheets on real widgets offscreen, opened over the root view as the profile page opens them.
#include "root_view.h"
#include "test_env.h"

#include "db/user_data.h"
#include "dialog/age_picker_dialog.h"
#include "dialog/gender_picker_dialog.h"
#include "dialog/playback_speed_picker_dialog.h"
#include "route/page_stack.h"
#include "tavro_app.h"
#include "vm/dialog/age_picker_view_model.h"
#include "vm/dialog/gender_picker_view_model.h"
#include "widget/wheel_picker.h"

#include <QLabel>
#include <QPushButton>
#include <QWheelEvent>
#include <QtTest>

#include <memory>
#include <optional>

namespace {
// The root view; the sheet on top is a picker sheet, with one wheel.
struct PickerApp : RootView {
    // The qualified call is needed because this sheet() hides the base class's template of the
    // same name; without the qualifier the name would resolve to this method. It fixes the type to
    // PickerSheet, the class that gives both sheets their cancel and confirm buttons.
    PickerSheet *sheet() const { return RootView::sheet<PickerSheet>(); }
    // Finds the wheel by its type, so it relies on the sheet holding a single WheelPicker. With no
    // sheet it gives null instead of crashing, which lets a test check the wheel with QVERIFY.
    WheelPicker *wheel() const { return sheet() ? sheet()->findChild<WheelPicker *>() : nullptr; }
};

enum class PickerKind { gender, age };
enum class PickerDismiss { cancel, outside, escape };
enum class WheelTurn { wheel, arrowKey, drag };

// Hands back the running task without waiting for it, so a test can work the sheet while it is
// open. Each test closes the sheet first and then passes the task to awaitTask for the result.
QCoro::Task<QVariant> openPicker(PickerKind kind, QWidget *context, int initialIndex) {
    return kind == PickerKind::gender ? GenderPickerDialog::open(context, initialIndex)
                                      : AgePickerDialog::open(context, initialIndex);
}

// Takes the picked index out of a result, and gives nullopt when there is none. Calling toInt()
// straight away would turn a missing value into 0, which is also the index of "未设置", so a
// dismissed sheet would look like a real choice.
std::optional<int> pickedData(const QVariant &result) {
    if (result.metaType() != QMetaType::fromType<QVariantMap>() || !result.toMap().contains(QStringLiteral("data")))
        return std::nullopt;
    const QVariant data = result.toMap().value(QStringLiteral("data"));
    // The type must be int exactly. A double 2.0 or a string "2" would convert as well, but
    // callers of the sheet are meant to receive an int.
    if (data.metaType() != QMetaType::fromType<int>())
        return std::nullopt;
    return data.toInt();
}

// Reads the label the wheel stands on. An item that is not a QLabel gives an empty text, so the
// comparison fails instead of dereferencing null.
QString pickerBandText(WheelPicker *wheel) {
    auto *label = qobject_cast<QLabel *>(wheel->item(wheel->currentIndex()));
    return label ? label->text() : QString();
}

// Moves the wheel one item forward by the chosen kind of input, starting from wherever it stands.
// All three ways should end on the same index, which lets one test body cover them.
void turnPickerWheel(WheelPicker *wheel, WheelTurn how) {
    switch (how) {
    case WheelTurn::wheel: {
        const QPointF at(wheel->width() / 2.0, wheel->height() / 2.0);
        // An angle of -120 is one standard notch towards the user. The pixel delta stays empty, so
        // the angle is the only movement in the event.
        QWheelEvent event(at, wheel->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(wheel, &event);
        break;
    }
    case WheelTurn::arrowKey:
        wheel->setFocus();
        QTest::keyClick(wheel, Qt::Key_Down);
        break;
    case WheelTurn::drag: {
        // Upwards by one row and a bit: the next item comes into the band.
        const QPoint from(wheel->width() / 2, wheel->height() / 2);
        // With rows of 40 pixels this is 46 pixels up: more than one row, yet far from the 60
        // where the second row would be the nearer one.
        const QPoint to = from - QPoint(0, wheel->itemHeight() + 6);
        QTest::mousePress(wheel, Qt::LeftButton, {}, from);
        // For a move, the button that caused the event is none, while the held buttons name the
        // left one. That is how Qt describes a drag, as opposed to plain hovering.
        QMouseEvent move(QEvent::MouseMove, QPointF(to), wheel->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(wheel, &move);
        QTest::mouseRelease(wheel, Qt::LeftButton, {}, to);
        break;
    }
    }
}
} // namespace

// The test tables keep these enums in QVariant columns. The macro specialises a Qt template, so it
// has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(PickerKind)
Q_DECLARE_METATYPE(PickerDismiss)
Q_DECLARE_METATYPE(WheelTurn)

class TestGenderAgePickers : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls the function ending in _data first and then runs the test of the same name
    // once for each row. The item order matters here, since the position in the list is the index
    // a sheet returns.
    void theSheetsShowTheirItemsOnFortyHighRows_data() {
        QTest::addColumn<PickerKind>("kind");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("gender") << PickerKind::gender << QStringList{"未设置", "男", "女"};
        QTest::newRow("age") << PickerKind::age << QStringList{"未设置",   "20岁以下", "20-30 岁", "30-40 岁",
                                                               "40-50 岁", "50-60 岁", "60以上"};
    }
    void theSheetsShowTheirItemsOnFortyHighRows() {
        QFETCH(PickerKind, kind);
        QFETCH(QStringList, items);
        PickerApp app;
        auto opened = openPicker(kind, app.home(), 0);
        PickerSheet *sheet = app.sheet();
        QVERIFY(sheet);
        QCOMPARE(sheet->height(), 250);
        WheelPicker *wheel = app.wheel();
        QCOMPARE(wheel->itemHeight(), 40);
        // The distance between two neighbouring tops is compared as well as the row height, so a
        // gap or an overlap between rows would be noticed.
        QCOMPARE(wheel->itemRect(1).top() - wheel->itemRect(0).top(), 40);
        QStringList shown;
        for (int i = 0; i < wheel->count(); ++i)
            shown << qobject_cast<QLabel *>(wheel->item(i))->text();
        QCOMPARE(shown, items);
        // A view model built on its own must list the same texts as the wheel, so the labels on
        // screen cannot drift away from the model.
        QCOMPARE(kind == PickerKind::gender ? GenderPickerViewModel(0).items : AgePickerViewModel(0).items, items);
        // The sheet has to be closed before the task is awaited, because the task only ends when
        // the sheet does. Cancelling gives a default QVariant, not a map without data.
        QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
        QCOMPARE(awaitTask(std::move(opened)), QVariant());
    }

    // The sheets of before keep their own rows.
    void theSpeedSheetKeepsItsRowHeight() {
        PickerApp app;
        auto opened = PlaybackSpeedPickerDialog::open(app.home(), {{"data", 1.0}});
        auto *sheet = qobject_cast<PlaybackSpeedPickerDialog *>(app.stack().topWidget());
        QVERIFY(sheet);
        // The row height is a property of each wheel: 40 in the gender and age sheets, the shared
        // constant here. The next check pins the constant itself, so changing the default to suit
        // the newer sheets would fail.
        QCOMPARE(sheet->wheel()->itemHeight(), WheelPicker::kItemHeight);
        QCOMPARE(WheelPicker::kItemHeight, 56);
        QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
        awaitTask(std::move(opened));
    }

    // Gender has three items, so 2 is its last index and 3 the first one past the end; age has
    // seven, so 7 is the first past its end. The negative rows cover the other side of the range.
    void aStoredValueOutOfRangeOpensOnNotSet_data() {
        QTest::addColumn<PickerKind>("kind");
        QTest::addColumn<int>("stored");
        QTest::newRow("gender 5") << PickerKind::gender << 5;
        QTest::newRow("gender 3") << PickerKind::gender << 3;
        QTest::newRow("gender -1") << PickerKind::gender << -1;
        QTest::newRow("age 7") << PickerKind::age << 7;
        QTest::newRow("age -2") << PickerKind::age << -2;
    }
    void aStoredValueOutOfRangeOpensOnNotSet() {
        QFETCH(PickerKind, kind);
        QFETCH(int, stored);
        PickerApp app;
        auto opened = openPicker(kind, app.home(), stored);
        QVERIFY(app.wheel());
        QCOMPARE(app.wheel()->currentIndex(), 0);
        QCOMPARE(pickerBandText(app.wheel()), QStringLiteral("未设置"));
        QTest::mouseClick(app.sheet()->confirmButton(), Qt::LeftButton);
        // Confirming gives back 0 and not the stored number, so a bad stored value is replaced as
        // soon as the user confirms.
        QCOMPARE(pickedData(awaitTask(std::move(opened))), std::optional(0));
        QCOMPARE(app.stack().depth(), 1);
    }

    // The rows take in both ends of the range: 0 is the first item, 2 the last gender and 6 the
    // last age. A range check that is off by one would turn the last ones into 0.
    void confirmingUnturnedGivesTheStartIndex_data() {
        QTest::addColumn<PickerKind>("kind");
        QTest::addColumn<int>("stored");
        QTest::newRow("gender 1") << PickerKind::gender << 1;
        QTest::newRow("gender 2") << PickerKind::gender << 2;
        QTest::newRow("age 0") << PickerKind::age << 0;
        QTest::newRow("age 4") << PickerKind::age << 4;
        QTest::newRow("age 6") << PickerKind::age << 6;
    }
    void confirmingUnturnedGivesTheStartIndex() {
        QFETCH(PickerKind, kind);
        QFETCH(int, stored);
        PickerApp app;
        auto opened = openPicker(kind, app.home(), stored);
        QCOMPARE(app.wheel()->currentIndex(), stored);
        QTest::mouseClick(app.sheet()->confirmButton(), Qt::LeftButton);
        QCOMPARE(pickedData(awaitTask(std::move(opened))), std::optional(stored));
    }

    void turningMovesTheSelection_data() {
        QTest::addColumn<PickerKind>("kind");
        QTest::addColumn<WheelTurn>("how");
        QTest::newRow("gender, wheel") << PickerKind::gender << WheelTurn::wheel;
        QTest::newRow("gender, arrow key") << PickerKind::gender << WheelTurn::arrowKey;
        QTest::newRow("gender, drag") << PickerKind::gender << WheelTurn::drag;
        QTest::newRow("age, wheel") << PickerKind::age << WheelTurn::wheel;
        QTest::newRow("age, arrow key") << PickerKind::age << WheelTurn::arrowKey;
        QTest::newRow("age, drag") << PickerKind::age << WheelTurn::drag;
    }
    void turningMovesTheSelection() {
        QFETCH(PickerKind, kind);
        QFETCH(WheelTurn, how);
        PickerApp app;
        // Starting on 1 makes one step forward land on 2, which exists in both lists and is the
        // last item for gender.
        auto opened = openPicker(kind, app.home(), 1);
        turnPickerWheel(app.wheel(), how);
        QCOMPARE(app.wheel()->currentIndex(), 2);
        // The view model is read before confirming, to show that it follows each turn of the
        // wheel. The two dialogs have different view model types, hence the cast by kind.
        const int selected = kind == PickerKind::gender
                                 ? qobject_cast<GenderPickerDialog *>(app.sheet())->viewModel()->selectedIndex
                                 : qobject_cast<AgePickerDialog *>(app.sheet())->viewModel()->selectedIndex;
        QCOMPARE(selected, 2);
        QTest::mouseClick(app.sheet()->confirmButton(), Qt::LeftButton);
        QCOMPARE(pickedData(awaitTask(std::move(opened))), std::optional(2));
    }

    void aTurnedSheetDismissedGivesNothing_data() {
        QTest::addColumn<PickerKind>("kind");
        QTest::addColumn<PickerDismiss>("how");
        QTest::newRow("gender, 取消") << PickerKind::gender << PickerDismiss::cancel;
        QTest::newRow("gender, outside") << PickerKind::gender << PickerDismiss::outside;
        QTest::newRow("gender, Esc") << PickerKind::gender << PickerDismiss::escape;
        QTest::newRow("age, 取消") << PickerKind::age << PickerDismiss::cancel;
        QTest::newRow("age, outside") << PickerKind::age << PickerDismiss::outside;
        QTest::newRow("age, Esc") << PickerKind::age << PickerDismiss::escape;
    }
    void aTurnedSheetDismissedGivesNothing() {
        QFETCH(PickerKind, kind);
        QFETCH(PickerDismiss, how);
        PickerApp app;
        auto opened = openPicker(kind, app.home(), 0);
        // The wheel is moved from 0 to 1 first, so there is an unconfirmed choice that the
        // dismissal has to drop.
        turnPickerWheel(app.wheel(), WheelTurn::arrowKey);
        QCOMPARE(app.wheel()->currentIndex(), 1);
        PickerSheet *sheet = app.sheet();
        switch (how) {
        case PickerDismiss::cancel:
            QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
            break;
        case PickerDismiss::outside:
            // The press goes to the sheet's parent near its top left corner, well away from a
            // sheet that sits at the bottom.
            QTest::mouseClick(sheet->parentWidget(), Qt::LeftButton, {}, QPoint(5, 5));
            break;
        case PickerDismiss::escape:
            // The key goes to the focused widget, as a real key press would, and to the sheet
            // itself when nothing has the focus.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : sheet, Qt::Key_Escape);
            break;
        }
        const QVariant result = awaitTask(std::move(opened));
        QVERIFY(!result.isValid());
        // The depth is polled because the task may deliver its result before the stack has
        // finished removing the sheet.
        QTRY_COMPARE(app.stack().depth(), 1);
    }
};

QY_TEST_MAIN(TestGenderAgePickers)
#include "tst_gender_age_pickers.moc"
