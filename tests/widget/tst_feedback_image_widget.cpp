/*
 * Drives the feedback picture grid through real mouse and key events inside a running root view,
 * with a scripted picker standing in for the file dialog. A click on the add tile opens the source
 * sheet, the sheet asks the picker, and the path that comes back goes through the grid's add
 * callback into the view model. The model's change signal then hands the whole list back to the
 * grid, which rebuilds its cells. Deletion takes the same loop through the other callback. The
 * tests read the result from the grid and from the two logs of callback paths.
 */
#include "scripted_image_picker.h"
#include "test_env.h"

#include "db/user_data.h"
#include "dialog/carme_gallery_dialog.h"
#include "route/page_stack.h"
#include "tavro_app.h"
#include "vm/base/feedback_base_view_model.h"
#include "widget/feedback_image_widget.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QImage>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {
// A form's view model with nothing of its own to send: the grid only needs the picture list.
class GridFormViewModel : public FeedbackBaseViewModel {
public:
    using FeedbackBaseViewModel::FeedbackBaseViewModel;

protected:
    qy::ordered_json buildSubmitParams() override { return qy::ordered_json::object(); }
    QCoro::Task<std::optional<QString>> submitFeedback(QWidget *, qy::ordered_json) override { co_return std::nullopt; }
};

// A form page: the grid wired to a view model as both feedback forms wire it, on the root view's page stack so the
// picture source sheet opens as it does in the app.
struct GridForm {
    // Declared first so that it is destroyed last: the view and the model go before the
    // environment they run in.
    TestEnv env;
    // Not owned here. The plugin registry takes the object, and this pointer stays only to script
    // the next answer.
    ScriptedImagePicker *picker = nullptr;
    std::unique_ptr<TavroApp> view;
    GridFormViewModel model;
    // Owned by the page it is parented to, so it dies with the view and needs no delete.
    FeedbackImageWidget *grid = nullptr;
    QStringList added;
    QStringList deleted;

    GridForm() {
        auto owned = std::make_unique<ScriptedImagePicker>();
        // Taken before the move below, after which the unique_ptr is empty.
        picker = owned.get();
        env.registry().registerPlugin(QStringLiteral("ScriptedImagePicker"), std::move(owned));
        awaitTask(UserData::getInstance());
        view = std::make_unique<TavroApp>();
        view->resize(420, 800);
        view->show();
        // A QVERIFY here would only return from the constructor and let the test go on with a
        // half-built form, so a failure aborts instead.
        if (!QTest::qWaitForWindowExposed(view.get()))
            qFatal("the root view did not show");
        QWidget *page = view->navigator()->currentPage();
        grid = new FeedbackImageWidget(
            model.picPathList(),
            [this](const QString &path) {
                // Logged apart from the model, so a test can tell a path reported by the grid from
                // one put straight into the model.
                added << path;
                model.addPicPathToList(path);
            },
            [this](const QString &path) {
                deleted << path;
                model.deletePic(path);
            },
            page);
        // The grid holds no live view of the model: the whole list is passed again after each
        // change. With the grid as context object the connection ends when the grid is destroyed.
        QObject::connect(&model, &FeedbackBaseViewModel::changed, grid,
                         [this] { grid->setPictures(model.picPathList()); });
        // No layout places the grid, so its height must be asked for. The width leaves 15 on both
        // sides of the 420 wide view: 420 - 2 * 15 = 390.
        grid->setGeometry(15, 100, 390, grid->heightForWidth(390));
        grid->show();
        // Lifts the grid above the page's other children, so that they neither cover it nor take
        // its clicks.
        grid->raise();
    }

    // Writes a small real PNG into the test's home directory and returns its path. A name used
    // twice in one form overwrites the first file, so tests give each picture its own.
    QString picture(const QString &name) const {
        const QString path = env.home() + QLatin1Char('/') + name;
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(QColor(0x99, 0x33, 0x66));
        if (!image.save(path))
            qFatal("cannot write a picture");
        return path;
    }
    // Null when the top widget is not the gallery sheet, so the same call finds the sheet and
    // tells whether it is open.
    CarmeGalleryDialog *sheet() const { return qobject_cast<CarmeGalleryDialog *>(view->navigator()->topWidget()); }

    // Presses the add tile and, on the sheet, "选择图片"; returns once the grid shows the answer.
    void addThroughTheSheet(const QString &file) {
        // Must be set before the sheet's button is clicked, since that click makes the picker
        // answer.
        picker->answer = file;
        QAbstractButton *tile = grid->addTile();
        // A failed check in this helper leaves only the helper; the calling test continues to its
        // next line.
        QVERIFY(tile);
        QTest::mouseClick(tile, Qt::LeftButton);
        QTRY_VERIFY(sheet());
        // Counted before the click, so the wait below ends on this picture and not on an earlier
        // one.
        const qsizetype before = added.size();
        QTest::mouseClick(sheet()->pickButton(), Qt::LeftButton);
        // Waits up to 10 seconds instead of Qt's usual 5 for the path to arrive.
        QTRY_COMPARE_WITH_TIMEOUT(added.size(), before + 1, 10000);
        // Checked without a retry: once the path is reported and the wait has ended, the sheet
        // must already be closed.
        QVERIFY(!sheet());
    }
    // What each cell shows: a path, or "+" for the add tile.
    QStringList shown() const {
        QStringList cells;
        for (const QString &entry : grid->pictures())
            cells << (entry.isEmpty() ? QStringLiteral("+") : entry);
        return cells;
    }
};
} // namespace

class TestFeedbackImageWidget : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and each data row, so accessibility is on
    // before a form builds its widgets.
    void init() { QAccessible::setActive(true); }

    void aFreshFormShowsTheAddTileAlone() {
        GridForm form;
        QCOMPARE(form.grid->cells().size(), 1);
        QVERIFY(form.grid->addTile());
        QCOMPARE(form.grid->addTile()->accessibleName(), QStringLiteral("添加图片"));
        // Alone in the grid, the tile takes the first cell: at the origin and one full cell side
        // square.
        QCOMPARE(form.grid->addTile()->geometry(), QRect(0, 0, form.grid->cellSide(), form.grid->cellSide()));
    }

    void newPicturesComeFirstAndTheTileLeavesAtThree() {
        GridForm form;
        const QString a = form.picture("a.png");
        const QString b = form.picture("b.png");
        const QString c = form.picture("c.png");
        form.addThroughTheSheet(a);
        // The sheet hands over the picker's copy, not the chosen file.
        const QString copyA = form.added.last();
        QVERIFY(copyA != a);
        QCOMPARE(form.shown(), (QStringList{copyA, "+"}));
        form.addThroughTheSheet(b);
        const QString copyB = form.added.last();
        QCOMPARE(form.shown(), (QStringList{copyB, copyA, "+"}));
        form.addThroughTheSheet(c);
        const QString copyC = form.added.last();
        QCOMPARE(form.shown(), (QStringList{copyC, copyB, copyA}));
        // Three pictures fill the grid, so there is no tile left to press and no way to add a
        // fourth through it.
        QVERIFY(!form.grid->addTile());
        QCOMPARE(form.grid->cells().size(), 3);

        // "删除图片" deletes its own picture; the tile comes back at the end.
        QAbstractButton *remove = form.grid->deleteButtonOf(copyB);
        QVERIFY(remove);
        QCOMPARE(remove->accessibleName(), QStringLiteral("删除图片"));
        QTest::mouseClick(remove, Qt::LeftButton);
        // The middle picture is the one removed, so a button tied to the wrong cell would report
        // copyC or copyA here.
        QCOMPARE(form.deleted, QStringList{copyB});
        QCOMPARE(form.shown(), (QStringList{copyC, copyA, "+"}));
        // Third cell of the row: with a side of 120 and 15 between cells the tile starts at x = 2
        // * 135 = 270.
        QCOMPARE(form.grid->addTile()->geometry().topLeft(),
                 QPoint(2 * (form.grid->cellSide() + FeedbackImageWidget::kSpacing), 0));
    }

    void aCancelledSheetLeavesTheGridAsItWas_data() {
        QTest::addColumn<bool>("throughThePanel"); // else "取消" on the sheet
        QTest::newRow("取消") << false;
        QTest::newRow("the panel closed without a choice") << true;
    }
    void aCancelledSheetLeavesTheGridAsItWas() {
        QFETCH(bool, throughThePanel);
        GridForm form;
        // One picture is added first, so the grid has something to lose and the add log starts at
        // one entry.
        form.addThroughTheSheet(form.picture("a.png"));
        const QStringList before = form.shown();
        // With no answer set, the picker reports that nothing was chosen.
        form.picker->answer.reset();
        QTest::mouseClick(form.grid->addTile(), Qt::LeftButton);
        QTRY_VERIFY(form.sheet());
        QTest::mouseClick(throughThePanel ? form.sheet()->pickButton() : form.sheet()->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!form.sheet());
        // Gives a late callback time to arrive. Without the pause an add that came just after the
        // sheet closed would go unnoticed.
        QTest::qWait(50);
        QCOMPARE(form.added.size(), 1);
        QCOMPARE(form.shown(), before);
    }

    void cellsAreSquaresThatFollowTheWidthUpToAPhoneSize_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("side");
        // Three cells and two gaps of 15 share the width: (345 - 30) / 3 = 105 and (390 - 30) / 3
        // = 120. At 1250 the same sum would give 406, but the side stops at 120.
        QTest::newRow("phone") << 345 << 105;
        QTest::newRow("narrow window") << 390 << 120;
        QTest::newRow("wide window") << 1250 << 120;
    }
    void cellsAreSquaresThatFollowTheWidthUpToAPhoneSize() {
        QFETCH(int, width);
        QFETCH(int, side);
        GridForm form;
        const QString a = form.picture("a.png");
        // Goes straight to the model, so no sheet opens and the add callback is not called; the
        // grid learns of it from the change signal.
        form.model.addPicPathToList(a);
        form.model.addPicPathToList(form.picture("b.png"));
        form.grid->resize(width, form.grid->heightForWidth(width));
        QCOMPARE(form.grid->cellSide(), side);
        // The height equals one side because the cells stand in a single row.
        QCOMPARE(form.grid->heightForWidth(width), side);
        // Two pictures and the tile make three cells. At a side of 105 they start at x = 0, 120
        // and 240.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(form.grid->cells()[i]->geometry(), QRect(i * (side + 15), 0, side, side));
        // The delete button sits over the picture's top right corner.
        QAbstractButton *remove = form.grid->deleteButtonOf(a);
        // The older picture sits in the second cell, so a right edge below one side holds only in
        // the cell's own coordinates. At a side of 105 it must lie from 94 to 104.
        QVERIFY(remove->geometry().right() < side && remove->geometry().right() > side - 12);
        QVERIFY(remove->y() < 10);
    }

    void eachPictureIsDecodedOncePerCellSize() {
        GridForm form;
        form.model.addPicPathToList(form.picture("a.png"));
        form.model.addPicPathToList(form.picture("b.png"));
        // Painting is forced at once, because the count is read straight after and an ordinary
        // update would wait for the event loop.
        form.grid->repaint();
        QCOMPARE(form.grid->decodeCount(), 2);
        // Paints the same two pictures again; the count of 3 further down also shows that this
        // pass decoded nothing.
        form.grid->repaint();
        form.model.addPicPathToList(form.picture("c.png"));
        form.grid->repaint();
        // Only the new one; the earlier two are kept across the rebuild.
        QCOMPARE(form.grid->decodeCount(), 3);
        // The side becomes (300 - 30) / 3 = 90, so the images made for 120 no longer fit and all
        // three are decoded again: 3 + 3 = 6.
        form.grid->resize(300, form.grid->heightForWidth(300));
        form.grid->repaint();
        QCOMPARE(form.grid->decodeCount(), 6);
    }

    void aPictureCellIsCroppedToFill() {
        // coverSquare is static, so this test needs no form and no root view, only a directory to
        // write to.
        TestEnv env;
        const QString path = env.home() + QStringLiteral("/wide.png");
        // Red left third, green middle, blue right third: filling a square keeps the middle.
        QImage image(300, 100, QImage::Format_RGB32);
        image.fill(Qt::green);
        for (int y = 0; y < 100; ++y) {
            for (int x = 0; x < 100; ++x) {
                image.setPixelColor(x, y, Qt::red);
                image.setPixelColor(x + 200, y, Qt::blue);
            }
        }
        QVERIFY(image.save(path));
        // Filling a 50 px square scales 300 x 100 to 150 x 50 and keeps columns 50 to 99, which is
        // the green third.
        const QImage square = FeedbackImageWidget::coverSquare(path, 50);
        QCOMPARE(square.size(), QSize(50, 50));
        QCOMPARE(square.pixelColor(25, 25), QColor(Qt::green));
        // A crop from the left would be red in this corner, and an image fitted whole into the
        // square would leave it unpainted.
        QCOMPARE(square.pixelColor(1, 1), QColor(Qt::green));
        // A file that cannot be read gives a null image.
        QVERIFY(FeedbackImageWidget::coverSquare(env.home() + "/none.png", 50).isNull());
    }

    void theKeyboardReachesTheTileAndTheDeleteButtons() {
        GridForm form;
        const QString a = form.picture("a.png");
        form.model.addPicPathToList(a);
        QAbstractButton *remove = form.grid->deleteButtonOf(a);
        remove->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), remove);
        // The tile must directly follow the delete button in the tab order, so one Tab is enough.
        QTest::keyClick(remove, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form.grid->addTile());
        // Enter on the focused delete button deletes.
        form.grid->deleteButtonOf(a)->setFocus(Qt::TabFocusReason);
        // Sent to whichever widget has focus, so the test also fails if the button did not take
        // it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(form.deleted, QStringList{a});
        QCOMPARE(form.shown(), QStringList{"+"});
    }
};

// The moc include after this line is needed because the Q_OBJECT class is declared in a source
// file and not in a header.
QY_TEST_MAIN(TestFeedbackImageWidget)
#include "tst_feedback_image_widget.moc"
