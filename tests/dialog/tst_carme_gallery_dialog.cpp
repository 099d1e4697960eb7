/*
 * Drives the picture-choosing sheet inside a real root view, with a scripted picker in the
 * registry, and checks the caller's answer, the log, the snack bar and the page stack afterwards.
 * A test that opens the sheet builds a GalleryApp, scripts the picker if it needs to, calls
 * open(), sends clicks or keys, and then awaits the pending task. A pick answers with a map
 * holding the path of a limited copy; a cancel, a failure or an early close answers with an
 * invalid QVariant. The last test needs no window, since it checks the static function that
 * callers use to read the answer.
 */
#include "hostile_picture_files.h"
#include "scripted_image_picker.h"
#include "test_env.h"

#include "db/user_data.h"
#include "dialog/carme_gallery_dialog.h"
#include "interfaces/image_picker.h"
#include "interfaces/standard_directories.h"
#include "route/page_stack.h"
#include "tavro_app.h"
#include "utils/app_clock.h"
#include "widget/snack_bar.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {
// The root view with its router and a scripted picker, so the sheet opens as the app opens it.
struct GalleryApp {
    // Declared first so that it is destroyed last: the view, which works with this environment's
    // services, goes before it.
    TestEnv env;
    // Not owned. The registry receives the owning pointer, and this one stays behind so that tests
    // can script the picker and count its calls.
    ScriptedImagePicker *picker = nullptr;
    std::unique_ptr<TavroApp> view;

    explicit GalleryApp(QSize size = QSize(1280, 800)) {
        auto owned = std::make_unique<ScriptedImagePicker>();
        // Taken before the move below, which leaves the owning pointer empty.
        picker = owned.get();
        env.registry().registerPlugin(QStringLiteral("ScriptedImagePicker"), std::move(owned));
        // The last text outlives a single view, so it is cleared here; otherwise a test that
        // expects no message could read one left by an earlier test.
        SnackBar::clearLastTextForTests();
        // The user data is loaded before the root view is built, so the view does not start while
        // that task is still pending.
        awaitTask(UserData::getInstance());
        view = std::make_unique<TavroApp>();
        view->resize(size);
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get()))
            qFatal("the root view did not show");
    }
    PageStack &stack() const { return *view->navigator(); }
    // Null whenever something else is on top of the stack, so the tests also use it to check that
    // the sheet has gone.
    CarmeGalleryDialog *sheet() const { return qobject_cast<CarmeGalleryDialog *>(stack().topWidget()); }

    // Opens the sheet over the page; the task completes with the sheet's answer.
    QCoro::Task<QVariant> open() {
        // The task starts running at once and stays pending while the sheet is open. It must be
        // kept and awaited after the input has been sent; awaiting it here would block before
        // anyone could click.
        QCoro::Task<QVariant> opened = CarmeGalleryDialog::open(stack().currentPage());
        if (!QTest::qWaitFor([this] { return sheet() && sheet()->isVisible(); }, 5000))
            qFatal("the sheet did not show");
        return opened;
    }

    // A picture file in the test's home.
    QString picture(const QString &name, QSize size) const {
        // The suffix in the name chooses the file format, because save() is given none.
        const QString path = env.home() + QLatin1Char('/') + name;
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(0x33, 0x99, 0x66));
        if (!image.save(path))
            qFatal("cannot write a picture");
        return path;
    }
    // Read from the registry's directories service rather than spelled out, so tests look in the
    // folder that this environment reports.
    QString temporaryFolder() { return env.registry().get<IStandardDirectories>().temporaryPath(); }
};

// Gives an empty array, not a digest, when the file cannot be opened.
QByteArray fileDigest(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                                          : QByteArray();
}

enum class GalleryClose { cancel, outsideTop, outsidePanel, escape };
} // namespace

// The macro specialises a global Qt template, so it stands outside the anonymous namespace. It
// lets the data table carry the enum in a QVariant.
Q_DECLARE_METATYPE(GalleryClose)

class TestCarmeGalleryDialog : public QObject {
    Q_OBJECT
private slots:
    void closingWithoutAPickAnswersNothing_data() {
        QTest::addColumn<GalleryClose>("how");
        QTest::newRow("取消") << GalleryClose::cancel;
        QTest::newRow("a press above the panel") << GalleryClose::outsideTop;
        QTest::newRow("a press on the panel below the rows") << GalleryClose::outsidePanel;
        QTest::newRow("Esc") << GalleryClose::escape;
    }
    void closingWithoutAPickAnswersNothing() {
        QFETCH(GalleryClose, how);
        GalleryApp app;
        // Remembered before the sheet opens, to prove later that this very page is on top again.
        QWidget *page = app.stack().currentPage();
        auto opened = app.open();
        CarmeGalleryDialog *sheet = app.sheet();
        switch (how) {
        case GalleryClose::cancel:
            QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
            break;
        case GalleryClose::outsideTop:
            // The panel starts 240 pixels above the bottom edge, so a point 10 pixels from the top
            // falls on the area above it.
            QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(10, 10));
            break;
        case GalleryClose::outsidePanel:
            // This point is inside the panel but under both rows. In a sheet 800 high the panel
            // begins at 560, the cancel row ends at 688 and the press lands at 796.
            QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(sheet->width() / 2, sheet->height() - 4));
            break;
        case GalleryClose::escape:
            // The key goes to the focused widget, as a real key press would, so it has to find its
            // way from there to the sheet. The sheet itself is the fallback when nothing has
            // focus.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : sheet, Qt::Key_Escape);
            break;
        }
        const QVariant answer = awaitTask(std::move(opened));
        QVERIFY(!answer.isValid());
        QCOMPARE(CarmeGalleryDialog::pickedPath(answer), std::optional<QString>());
        // Closing must not have asked the picker for anything.
        QCOMPARE(app.picker->chooses, 0);
        QCOMPARE(app.stack().topWidget(), page);
        QVERIFY(!SnackBar::current(app.view.get()));
    }

    void theSheetCoversTheWindowWithItsPanelAtTheBottom_data() {
        QTest::addColumn<QSize>("window");
        QTest::newRow("desktop") << QSize(1280, 800);
        QTest::newRow("narrow") << QSize(420, 800);
    }
    void theSheetCoversTheWindowWithItsPanelAtTheBottom() {
        QFETCH(QSize, window);
        GalleryApp app(window);
        auto opened = app.open();
        CarmeGalleryDialog *sheet = app.sheet();
        QCOMPARE(sheet->size(), app.stack().size());
        QCOMPARE(sheet->panelRect(), QRect(0, sheet->height() - 240, sheet->width(), 240));
        QCOMPARE(sheet->pickButton()->geometry(), QRect(0, sheet->height() - 240, sheet->width(), 50));
        // The cancel row starts 8 pixels below the 50-pixel pick row. In a sheet 800 high, the
        // pick row spans 560 to 610 and the cancel row 618 to 688.
        QCOMPARE(sheet->cancelButton()->y(), sheet->height() - 240 + 58);
        QCOMPARE(sheet->cancelButton()->height(), 50 + 20);
        QCOMPARE(sheet->pickButton()->accessibleName(), QStringLiteral("选择图片"));
        QCOMPARE(sheet->cancelButton()->accessibleName(), QStringLiteral("取消"));
        // The keyboard starts on the pick and reaches the cancel.
        QCOMPARE(QApplication::focusWidget(), sheet->pickButton());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), sheet->cancelButton());
        // Space presses the focused button, which shows that cancel works without a mouse and also
        // ends the task before the app is torn down.
        QTest::keyClick(sheet->cancelButton(), Qt::Key_Space);
        QVERIFY(!awaitTask(std::move(opened)).isValid());
    }

    void aPickAnswersOnlyTheLimitedCopysPath_data() {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("handedOver");
        // The longer side comes down to 1024 and the other follows in proportion: 2000 * 1024 /
        // 3000 = 682.67, rounded to 683.
        QTest::newRow("a large photo is scaled to fit") << QSize(3000, 2000) << QSize(1024, 683);
        QTest::newRow("a small picture is not enlarged") << QSize(500, 400) << QSize(500, 400);
    }
    void aPickAnswersOnlyTheLimitedCopysPath() {
        QFETCH(QSize, source);
        QFETCH(QSize, handedOver);
        GalleryApp app;
        const QString original = app.picture(QStringLiteral("photo.png"), source);
        // Compared again after the pick, to show that scaling works on a copy and leaves the
        // user's file unchanged.
        const QByteArray before = fileDigest(original);
        app.picker->answer = original;
        auto opened = app.open();
        CarmeGalleryDialog *sheet = app.sheet();
        QVERIFY(!sheet->isGallery());
        // Drops the lines written while opening, because the log is later compared as a whole
        // list: an extra, missing or reordered line fails the test.
        app.env.clearLog();
        QTest::mouseClick(sheet->pickButton(), Qt::LeftButton);
        // Checked straight after the click and before the answer is awaited, so the flag has to be
        // set when the pick starts, not when it ends.
        QVERIFY(sheet->isGallery());
        QVERIFY(!sheet->isCamera());

        const QVariant answer = awaitTask(std::move(opened), 30000);
        QCOMPARE(answer.metaType(), QMetaType::fromType<QVariantMap>());
        // The path must be the map's only entry; an additional key would fail here.
        QCOMPARE(answer.toMap().keys(), QStringList{QStringLiteral("cameraBackData")});
        const std::optional<QString> path = CarmeGalleryDialog::pickedPath(answer);
        QVERIFY(path);
        QCOMPARE(QFileInfo(*path).absolutePath(), QFileInfo(app.temporaryFolder()).absoluteFilePath());
        QImageReader reader(*path);
        // The source was a PNG, so a JPEG here shows that the picture was encoded anew rather than
        // copied byte for byte.
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        QCOMPARE(reader.size(), handedOver);
        QCOMPARE(fileDigest(original), before);
        QCOMPARE(app.picker->chooses, 1);
        QCOMPARE(app.env.logLines(),
                 (QStringList{"Linux平台，直接进行图片选择，系统会自动弹出权限请求",
                              "开始选择图片 - isCamera: false, isGallery: true, Platform: linux", "选择相册图片",
                              "图片选择结果: " + *path, "图片选择成功，路径: " + *path}));
        QVERIFY(!app.sheet());
        QVERIFY(!SnackBar::current(app.view.get()));
    }

    void aCancelledPanelClosesTheSheetQuietly() {
        GalleryApp app;
        auto opened = app.open();
        app.env.clearLog();
        // Neither an answer nor a failure has been scripted, which stands for a user who dismisses
        // the panel.
        QTest::mouseClick(app.sheet()->pickButton(), Qt::LeftButton);
        QVERIFY(!awaitTask(std::move(opened)).isValid());
        QCOMPARE(app.picker->chooses, 1);
        QVERIFY(!app.sheet());
        QVERIFY(app.env.logLines().contains(QStringLiteral("图片选择结果: null")));
        QVERIFY(app.env.logLines().contains(QStringLiteral("用户取消了图片选择")));
        QVERIFY(!SnackBar::current(app.view.get()));
        // A bar that appeared and vanished would escape the check above, so the last text shown is
        // checked as well.
        QVERIFY(SnackBar::lastText().isEmpty());
    }

    void aFailedPickClosesTheSheetThenTellsThePageBelow_data() {
        QTest::addColumn<QString>("failure"); // the panel's error; empty: the chosen file gives no picture
        QTest::addColumn<QString>("file");    // what the chosen file is
        QTest::addColumn<QString>("shown");   // what the snack bar's text holds after "图片选择失败: "
        QTest::newRow("picker error") << "面板出错了" << QString() << "面板出错了";
        QTest::newRow("undecodable file") << ""
                                          << "broken"
                                          << "无法读取图片 broken.png (";
        // Opening a pipe nobody writes to, or reading an endless device, would never end.
        QTest::newRow("named pipe") << ""
                                    << "pipe"
                                    << "无法读取图片 x.jpg (";
        QTest::newRow("link to /dev/zero") << ""
                                           << "zero"
                                           << "无法读取图片 x.jpg (";
        QTest::newRow("sparse file claiming a gigabyte") << ""
                                                         << "sparse"
                                                         << "无法读取图片 x.jpg (";
    }
    void aFailedPickClosesTheSheetThenTellsThePageBelow() {
        QFETCH(QString, failure);
        QFETCH(QString, file);
        QFETCH(QString, shown);
        GalleryApp app;
        QWidget *page = app.stack().currentPage();
        const QString chosen =
            app.env.home() + (file == "broken" ? QStringLiteral("/broken.png") : QStringLiteral("/x.jpg"));
        // Held at function scope so that the pipe object lives through the whole pick; it stays
        // null in the other rows.
        std::unique_ptr<NamedPipe> pipe;
        if (file == "broken") {
            QFile broken(chosen);
            QVERIFY(broken.open(QIODevice::WriteOnly));
            broken.write("these bytes are no picture");
        } else if (file == "pipe") {
            pipe = std::make_unique<NamedPipe>(chosen);
            QVERIFY(pipe->made());
        } else if (file == "zero") {
            // The second argument is the link's own name, so x.jpg looks like a picture file but
            // leads to the device.
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), chosen));
        } else if (file == "sparse") {
            // The bytes come from a real 64 by 64 PNG, so unlike broken.png this file does contain
            // picture data. The size passed is 1 << 30, or 1073741824 bytes, and the sparse file
            // need not fill that much disk.
            QImage picture(64, 64, QImage::Format_RGB32);
            picture.fill(Qt::darkCyan);
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            QVERIFY(picture.save(&buffer, "PNG"));
            QVERIFY(writeSparseFile(chosen, png, qint64(1) << 30));
        }
        if (file.isEmpty())
            app.picker->failure = failure;
        else
            app.picker->answer = chosen;
        auto opened = app.open();
        app.env.clearLog();
        // The loop keeps turning while the pick is handed over, and the answer comes within a bounded wait.
        int ticks = 0;
        QTimer ticker;
        // The counter is declared before the timer and therefore outlives it, so the lambda's
        // reference stays valid.
        connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
        ticker.start(10);
        QTest::mouseClick(app.sheet()->pickButton(), Qt::LeftButton);
        QVERIFY(!awaitTask(std::move(opened), 5000).isValid());
        QTest::qWait(50);
        QVERIFY2(ticks >= 3, qPrintable(QString::number(ticks)));
        QCOMPARE(app.stack().topWidget(), page);

        // Looked up from the page, since the sheet has closed and the message has to appear on
        // what lies below it.
        SnackBar *bar = SnackBar::current(page);
        QVERIFY(bar);
        QVERIFY2(bar->text().startsWith(QStringLiteral("图片选择失败: ")), qPrintable(bar->text()));
        QVERIFY2(bar->text().contains(shown), qPrintable(bar->text()));
        // Cutting off the prefix leaves the bare error, such as 面板出错了 from 图片选择失败: 面板出错了. Both log
        // lines must carry exactly that text, including the part in brackets that the table leaves
        // open.
        const QString errorText = bar->text().mid(QStringLiteral("图片选择失败: ").size());
        QVERIFY(app.env.logLines().contains(QStringLiteral("图片选择错误: ") + errorText));
        QVERIFY(app.env.logLines().contains(QStringLiteral("错误堆栈: ") + errorText));
        // Nothing was copied into the app's own folder.
        QCOMPARE(QDir(app.temporaryFolder()).entryList(QDir::Files), QStringList());
        // Three seconds: still there after two, gone not long after three.
        QTest::qWait(2000);
        // Compares pointers only, so it proves that the same bar is still showing and was not
        // replaced by a second one.
        QCOMPARE(SnackBar::current(page), bar);
        QTRY_VERIFY_WITH_TIMEOUT(!SnackBar::current(page), 3000);
    }

    void theSheetMakesOnePick() {
        GalleryApp app;
        app.picker->answer = app.picture(QStringLiteral("one.png"), QSize(40, 30));
        // Keeps the first pick pending while the second click arrives; with an instant answer the
        // sheet might already be gone.
        app.picker->hold = 300ms;
        auto opened = app.open();
        QTest::mouseClick(app.sheet()->pickButton(), Qt::LeftButton);
        QTest::mouseClick(app.sheet()->pickButton(), Qt::LeftButton);
        // Tests only that a path is present. The count below then shows that the second click did
        // not reach the picker.
        QVERIFY(CarmeGalleryDialog::pickedPath(awaitTask(std::move(opened))));
        QCOMPARE(app.picker->chooses, 1);
    }

    void anAnswerAfterTheSheetClosedChangesNothing_data() {
        QTest::addColumn<QString>("failure");
        QTest::newRow("a picture") << "";
        QTest::newRow("an error") << "太迟了";
    }
    void anAnswerAfterTheSheetClosedChangesNothing() {
        QFETCH(QString, failure);
        GalleryApp app;
        QWidget *page = app.stack().currentPage();
        app.picker->answer = app.picture(QStringLiteral("late.png"), QSize(40, 30));
        app.picker->failure = failure;
        // Long enough for Escape to close the sheet while the picker is still working, so its
        // outcome arrives with no sheet to receive it.
        app.picker->hold = 400ms;
        auto opened = app.open();
        QTest::mouseClick(app.sheet()->pickButton(), Qt::LeftButton);
        QTest::keyClick(app.sheet(), Qt::Key_Escape);
        // The caller is answered by the close, with nothing, although a picture or an error is
        // still on its way.
        QVERIFY(!awaitTask(std::move(opened)).isValid());
        // The picker has answered by the time its outcome is logged.
        QTRY_VERIFY(!app.env.logLinesStartingWith(QStringLiteral("图片选择结果: ")).isEmpty() ||
                    !app.env.logLinesStartingWith(QStringLiteral("图片选择错误: ")).isEmpty());
        // Leaves time for a late message or page change to show itself before the checks that
        // there was none.
        QTest::qWait(100);
        QCOMPARE(app.stack().topWidget(), page);
        QVERIFY(!SnackBar::current(page));
    }

    void callersReadOnlyATextUnderTheKey_data() {
        QTest::addColumn<QVariant>("result");
        QTest::addColumn<QString>("path"); // "-": nothing
        QTest::newRow("nothing") << QVariant() << "-";
        QTest::newRow("the answer") << QVariant(QVariantMap{{"cameraBackData", "/t/a.jpg"}}) << "/t/a.jpg";
        QTest::newRow("another key") << QVariant(QVariantMap{{"data", "/t/a.jpg"}}) << "-";
        // QVariant could convert the number to the text "5", so this row requires the stored type
        // to be checked, not just convertibility.
        QTest::newRow("not a text") << QVariant(QVariantMap{{"cameraBackData", 5}}) << "-";
        // A plain path outside a map is refused too, even though it is a text.
        QTest::newRow("a bare text") << QVariant(QStringLiteral("/t/a.jpg")) << "-";
    }
    void callersReadOnlyATextUnderTheKey() {
        QFETCH(QVariant, result);
        QFETCH(QString, path);
        QCOMPARE(CarmeGalleryDialog::pickedPath(result),
                 path == QLatin1String("-") ? std::optional<QString>() : std::optional<QString>(path));
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so its generated meta-object code is
// included at the end, after the full declaration.
QY_TEST_MAIN(TestCarmeGalleryDialog)
#include "tst_carme_gallery_dialog.moc"
