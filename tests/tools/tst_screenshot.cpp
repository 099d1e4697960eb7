// Runs the screenshot tool as a developer would, against its in-process sample server on a free port.
#include "fake_backend.h"

#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Generous: the tool starts the whole app, and the machine may be busy.
constexpr int kRunLimitMs = 120000;

// A port nothing listens on right now.
int screenshotPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

struct Run {
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
    qint64 elapsedMs = 0;
};

Run runTool(const QStringList &arguments) {
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    tool.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    tool.start(QStringLiteral(QY_SCREENSHOT_TOOL), arguments);
    Run run;
    run.finished = tool.waitForFinished(kRunLimitMs);
    if (!run.finished) {
        tool.kill();
        tool.waitForFinished();
    }
    run.elapsedMs = clock.elapsed();
    run.exitCode = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    run.out = QString::fromUtf8(tool.readAllStandardOutput());
    run.err = QString::fromUtf8(tool.readAllStandardError());
    return run;
}

QString lastLine(const QString &text) {
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.last().trimmed();
}

int colourCount(const QImage &image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            colours.insert(line[x]);
    }
    return int(colours.size());
}
} // namespace

class TestScreenshot : public QObject {
    Q_OBJECT
private slots:
    void rendersPage_data() {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QStringList>("extraArguments");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("page"); // empty: any page but the error page

        QTest::newRow("home, wide") << "/" << QStringList{} << QSize(1280, 800) << QStringLiteral("HomeParentPage");
        QTest::newRow("home on the me tab, narrow")
            << "/?tab=me" << QStringList{} << QSize(420, 800) << QStringLiteral("HomeParentPage");
        // Starts a sample episode before the home shows, silently.
        QTest::newRow("home, an episode playing") << "/" << QStringList{"--play", "1004", "--wait-ms", "1500"}
                                                  << QSize(1280, 800) << QStringLiteral("HomeParentPage");
        // The sample server answers the subscription list with no rows: the page shows its empty view.
        QTest::newRow("subscriptions, empty, narrow")
            << "/mine/subscription" << QStringList{"--signed-in", "--empty", "/api/subscription/flutter/mine"}
            << QSize(420, 800) << QStringLiteral("MySubscriptionPage");
        // A row's menu opened by a long press is drawn into the picture.
        QTest::newRow("recently played, a row's menu open")
            << "/mine/recently" << QStringList{"--signed-in", "--click", "hold:recentlyPlayRow", "--wait-ms", "1500"}
            << QSize(1280, 800) << QStringLiteral("RecentlyPlayPage");
        // A row's context entry chosen after a right click: the favourites page asks before removing the episode.
        QTest::newRow("favourites, a row's 删除 asking")
            << "/mine/collect"
            << QStringList{"--signed-in", "--context-click", "collectEpisodeRow", "--choose", "删除", "--wait-ms",
                           "1500"}
            << QSize(420, 800) << QStringLiteral("MyCollectPage");
        QTest::newRow("unknown location, narrow, with arguments")
            << "/program/feedback" << QStringList{"--args", R"({"id":"42"})"} << QSize(420, 800)
            << QStringLiteral("NoExitsPage");
        // Plays the episode: silently, also where no sound device is.
        QTest::newRow("episode, playing") << "/episode/e0150de0-0000-4000-8000-000000001001"
                                          << QStringList{"--wait-ms", "2500"} << QSize(1280, 800) << QString();
    }

    void rendersPage() {
        QFETCH(QString, route);
        QFETCH(QStringList, extraArguments);
        QFETCH(QSize, size);
        QFETCH(QString, page);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString png = dir.filePath(QStringLiteral("page.png"));
        const int port = screenshotPort();
        QVERIFY(port > 0);
        const Run run = runTool(QStringList{"--route", route, "--size",
                                            QStringLiteral("%1x%2").arg(size.width()).arg(size.height()), "--wait-ms",
                                            "300", "--port", QString::number(port), "--out", png} +
                                extraArguments);
        QVERIFY2(run.finished, qPrintable(run.err));
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));

        const QString shown = lastLine(run.out);
        if (page.isEmpty()) {
            QVERIFY2(!shown.isEmpty() && shown != QStringLiteral("NoExitsPage"), qPrintable(run.out));
        } else {
            QCOMPARE(shown, page);
        }

        QVERIFY2(!run.err.contains(QStringLiteral("audio output")), qPrintable(run.err));
        // An episode asked to play did start: its play start was recorded.
        if (extraArguments.contains(QStringLiteral("--play")))
            QVERIFY2(run.err.contains(QStringLiteral("Saving play start record for: ")), qPrintable(run.err));
        // Every base follows --port, the probe service's too: the first-open step reached the tool's own server.
        QVERIFY2(run.err.contains(QStringLiteral("install funnel: AppFirstOpen")), qPrintable(run.err));

        const QImage image(png);
        QVERIFY2(!image.isNull(), qPrintable(png));
        QCOMPARE(image.size(), size);
        // Antialiased text alone gives dozens of shades; a blank or single-box window gives a handful.
        QVERIFY2(colourCount(image.convertToFormat(QImage::Format_RGB32)) > 8,
                 qPrintable(QString::number(colourCount(image))));
    }

    // --signed-in signs the sample account in before the route shows: the settings page then has its account rows,
    // which a guest's lacks.
    void signsTheSampleAccountIn_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("signed in") << true;
        QTest::newRow("guest") << false;
    }

    void signsTheSampleAccountIn() {
        QFETCH(bool, signedIn);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString png = dir.filePath(QStringLiteral("page.png"));
        const int port = screenshotPort();
        QVERIFY(port > 0);
        QStringList arguments{
            "--route", "/mine/setting",       "--size", "420x800", "--wait-ms", "300", "--click", "deleteAccountRow",
            "--port",  QString::number(port), "--out",  png};
        if (signedIn)
            arguments << QStringLiteral("--signed-in");
        const Run run = runTool(arguments);
        QVERIFY2(run.finished, qPrintable(run.err));
        if (signedIn) {
            QVERIFY2(run.exitCode == 0, qPrintable(run.err));
            QVERIFY2(run.err.contains(QStringLiteral("signed in as listener")), qPrintable(run.err));
            QCOMPARE(lastLine(run.out), QStringLiteral("AccountDeletionPage"));
            QVERIFY(!QImage(png).isNull());
        } else {
            QCOMPARE(run.exitCode, 1);
            QVERIFY2(run.err.contains(QStringLiteral("no visible widget named deleteAccountRow")), qPrintable(run.err));
            QVERIFY(!run.err.contains(QStringLiteral("signed in as")));
        }
    }

    // The home offers a newer version only when the server the tool starts is told to: with --offer-update its
    // update dialog shows over the home and "稍后更新" puts it off; without, there is no dialog to click.
    void offersAnUpdateOnlyWhenAsked_data() {
        QTest::addColumn<QStringList>("offer");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("offered") << QStringList{"--offer-update", "99.2.0"} << 0;
        QTest::newRow("not offered") << QStringList{} << 1;
    }
    void offersAnUpdateOnlyWhenAsked() {
        QFETCH(QStringList, offer);
        QFETCH(int, exitCode);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString png = dir.filePath(QStringLiteral("page.png"));
        const int port = screenshotPort();
        QVERIFY(port > 0);
        // Long enough for the home's first load and its version check, which come before the dialog.
        const Run run = runTool(QStringList{"--route", "/", "--wait-ms", "4000", "--click", "updateDialogLater",
                                            "--port", QString::number(port), "--out", png} +
                                offer);
        QVERIFY2(run.finished, qPrintable(run.err));
        QCOMPARE(run.exitCode, exitCode);
        if (exitCode == 0) {
            QCOMPARE(lastLine(run.out), QStringLiteral("HomeParentPage"));
        } else {
            QVERIFY2(run.err.contains(QStringLiteral("no visible widget named updateDialogLater")),
                     qPrintable(run.err));
        }

        const Run unreadable =
            runTool({"--route", "/", "--offer-update", "soon", "--port", QString::number(port), "--out", png});
        QVERIFY(unreadable.finished);
        QCOMPARE(unreadable.exitCode, 2);
        QVERIFY2(unreadable.err.contains(QStringLiteral("bad --offer-update")), qPrintable(unreadable.err));
    }

    // --pick answers the image picker with the given files: a press on the feedback form's add tile and then on
    // the sheet's "选择图片" puts the picture into the form.
    void picksGivenPictures() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString picture = dir.filePath(QStringLiteral("sample.png"));
        QImage image(300, 200, QImage::Format_RGB32);
        image.fill(QColor(0x30, 0x80, 0xC0));
        QVERIFY(image.save(picture));
        const QString png = dir.filePath(QStringLiteral("page.png"));
        const int port = screenshotPort();
        QVERIFY(port > 0);
        const Run run = runTool({"--route", "/podcast/feedback", "--signed-in", "--feedback-podcast", "1", "--pick",
                                 picture, "--click", "feedbackAddPicture", "--click", "galleryPickButton", "--size",
                                 "420x800", "--wait-ms", "500", "--port", QString::number(port), "--out", png});
        QVERIFY2(run.finished, qPrintable(run.err));
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(lastLine(run.out), QStringLiteral("PodcastFeedbackPage"));
        QVERIFY2(run.err.contains(QStringLiteral("图片选择成功，路径: ")), qPrintable(run.err));
        QVERIFY(!QImage(png).isNull());

        const Run missing = runTool({"--route", "/podcast/feedback", "--pick", dir.filePath(QStringLiteral("none.png")),
                                     "--port", QString::number(port), "--out", png});
        QVERIFY(missing.finished);
        QCOMPARE(missing.exitCode, 2);
        QVERIFY2(missing.err.contains(QStringLiteral("no picture file")), qPrintable(missing.err));
    }

    // --type types into a named field and --submit presses Enter there, before the clicks: the episode and album
    // search submits what was typed.
    void typesAndSubmitsIntoANamedField_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");
        QTest::newRow("typed and submitted")
            << QStringList{"--type", "searchField=星河", "--submit", "searchField", "--click", "albumsTab"} << 0
            << QStringLiteral("🔍 搜索提交: 星河");
        QTest::newRow("typed into two fields in turn")
            << QStringList{"--type", "searchField=星", "--type", "searchField=河", "--submit", "searchField"} << 0
            << QStringLiteral("🔍 搜索提交: 星河");
        QTest::newRow("no such field") << QStringList{"--type", "nothingHere=星河"} << 1
                                       << QStringLiteral("no visible widget named nothingHere to type into");
        QTest::newRow("nowhere to submit") << QStringList{"--submit", "nothingHere"} << 1
                                           << QStringLiteral("no visible widget named nothingHere to submit in");
        QTest::newRow("no text") << QStringList{"--type", "searchField"} << 2 << QStringLiteral("bad --type");
    }
    void typesAndSubmitsIntoANamedField() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString png = dir.filePath(QStringLiteral("page.png"));
        const int port = screenshotPort();
        QVERIFY(port > 0);
        const Run run =
            runTool(QStringList{"--route", "/search/programCollection", "--args", R"({"isAlbumTab":true})", "--size",
                                "420x800", "--wait-ms", "300", "--port", QString::number(port), "--out", png} +
                    arguments);
        QVERIFY2(run.finished, qPrintable(run.err));
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.err.contains(said), qPrintable(run.err));
        if (exitCode == 0) {
            QCOMPARE(lastLine(run.out), QStringLiteral("SearchProgramCollectionPage"));
            QVERIFY(!QImage(png).isNull());
        }
    }

    // A --fault the tool cannot read ends it before anything starts, with the reason.
    void refusesUnreadableFault_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        QTest::newRow("unknown kind") << "/api/x=404"
                                      << "not a fault";
        QTest::newRow("delay without a number") << "/api/x=delay:"
                                                << "not a delay";
        QTest::newRow("relative path") << "api/x=500"
                                       << "the path must begin with '/'";
    }

    void refusesUnreadableFault() {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString png = dir.filePath(QStringLiteral("page.png"));
        const Run run = runTool({"--route", "/", "--fault", "/api/ok=500", "--fault", fault, "--port",
                                 QString::number(screenshotPort()), "--out", png});
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(QStringLiteral("bad --fault: ") + reason), qPrintable(run.err));
        QVERIFY(!QFileInfo::exists(png));
    }

    // --context-click right-clicks a named widget after the clicks and --choose picks an entry of the menu then open;
    // each says what it did not find and ends the tool.
    void rightClicksAndChoosesAMenuEntry_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");
        QTest::newRow("no such widget") << QStringList{"--context-click", "nothingHere"} << 1
                                        << QStringLiteral("no visible widget named nothingHere to right-click");
        QTest::newRow("no such entry") << QStringList{"--context-click", "collectEpisodeRow", "--choose", "没有这项"}
                                       << 1 << QStringLiteral("no open menu with an entry 没有这项 to choose");
        QTest::newRow("a menu a click opened, its entry chosen")
            << QStringList{"--click", "collectTab1", "--click", "collectAlbumMenuButton", "--choose", "取消收藏"} << 0
            << QStringLiteral("signed in");
    }
    void rightClicksAndChoosesAMenuEntry() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString png = dir.filePath(QStringLiteral("page.png"));
        const int port = screenshotPort();
        QVERIFY(port > 0);
        const Run run = runTool(QStringList{"--route", "/mine/collect", "--signed-in", "--size", "420x800", "--wait-ms",
                                            "800", "--port", QString::number(port), "--out", png} +
                                arguments);
        QVERIFY2(run.finished, qPrintable(run.err));
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.err.contains(said), qPrintable(run.err));
        if (exitCode == 0) {
            QCOMPARE(lastLine(run.out), QStringLiteral("MyCollectPage"));
            QVERIFY(!QImage(png).isNull());
        }
    }

    // A port held by another service must end the tool quickly with a clear word, never hang it or show its data.
    void refusesForeignServer_data() {
        QTest::addColumn<bool>("answers");
        QTest::newRow("answers without a health check") << true;
        QTest::newRow("accepts and stays silent") << false;
    }

    void refusesForeignServer() {
        QFETCH(bool, answers);
        FakeBackend httpServer;
        QTcpServer silentServer; // no event loop runs while the tool does, so connections queue unanswered
        int port = 0;
        if (answers) {
            QVERIFY(httpServer.start());
            port = httpServer.port();
        } else {
            QVERIFY(silentServer.listen(QHostAddress::LocalHost, 0));
            port = silentServer.serverPort();
        }

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString png = dir.filePath(QStringLiteral("page.png"));
        const Run run = runTool({"--route", "/", "--port", QString::number(port), "--out", png});
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QStringLiteral("is taken by something that is not the sample server")),
                 qPrintable(run.err));
        QVERIFY(!QFileInfo::exists(png));
        // Far below the run limit: the tool gives up on a silent peer after its own short timeout.
        QVERIFY2(run.elapsedMs < 30000, qPrintable(QString::number(run.elapsedMs)));
    }
};

QTEST_GUILESS_MAIN(TestScreenshot)
#include "tst_screenshot.moc"
