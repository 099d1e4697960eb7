#include "test_env.h"

#include "plugins/video_player/video_player_plugin.h"
#include "test_files.h"
#include "video_clips.h"

#include <QGuiApplication>
#include <QOpenGLWidget>
#include <QVBoxLayout>
#include <QtTest>

// The video view on a real GL context (Mesa's software renderer under a virtual X server): libmpv's render API
// draws the clip's picture into the widget.
class TestVideoView : public QObject {
    Q_OBJECT
private:
    TestEnv _env;

private slots:
    void initTestCase() {
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            QSKIP("needs an X server with GL: run through xvfb-run");
    }

    void drawsTheClipsColour_data() {
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("u");
        QTest::addColumn<int>("v");
        QTest::addColumn<QColor>("expected");
        // Limited-range BT.601 values of three plain colours.
        QTest::newRow("red") << 81 << 90 << 240 << QColor(255, 0, 0);
        QTest::newRow("green") << 145 << 54 << 34 << QColor(0, 255, 0);
        QTest::newRow("blue") << 41 << 240 << 110 << QColor(0, 0, 255);
    }
    void drawsTheClipsColour() {
        QFETCH(int, y);
        QFETCH(int, u);
        QFETCH(int, v);
        QFETCH(QColor, expected);
        const QString file = _env.home() + QStringLiteral("/solid.y4m");
        writeFile(file, QByteArray::fromStdString(
                            makeSolidY4m(2, YuvColour{std::uint8_t(y), std::uint8_t(u), std::uint8_t(v)})));
        VideoPlayerPlugin plugin;
        plugin.setVideoOutput(QStringLiteral("libmpv"));
        plugin.setAudioOutput(QStringLiteral("null"));
        auto controller = plugin.file(file);

        QWidget window;
        window.resize(320, 180);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        QWidget *view = controller->createView(&window);
        layout->addWidget(view);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        awaitTask(controller->initialize(), 15000);
        QVERIFY(controller->value().isInitialized);
        auto *gl = qobject_cast<QOpenGLWidget *>(view);
        QVERIFY(gl);
        // The first frame arrives a little after the load: wait for it rather than for a fixed time.
        QColor centre;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                centre = gl->grabFramebuffer().pixelColor(gl->width() / 2, gl->height() / 2);
                return qAbs(centre.red() - expected.red()) < 40 && qAbs(centre.green() - expected.green()) < 40 &&
                       qAbs(centre.blue() - expected.blue()) < 40;
            }(),
            10000);
        qInfo() << "centre pixel" << centre.name();
    }
};

QTEST_MAIN(TestVideoView)
#include "tst_video_view.moc"
