#pragma once

// What the listener journeys share: the sample backend (its catalogue and its media mirror) over loopback in the
// test's own process, the host's window with the whole app in it, and the listener's hands: clicks on the real
// widgets, scrolling, and waits bounded in time.
#include "fake_backend.h"
#include "sample_catalogue.h"
#include "sample_server.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "engine_view.h"
#include "main_window.h"
#include "plugins/shared_preferences/shared_preferences_plugin.h"
#include "route/navigator_key.h"
#include "route/page_stack.h"
#include "service/audio_player_service.h"
#include "tavro_app.h"
#include "utils/app_utils.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <functional>
#include <memory>
#include <string>

// The REST service's paths, as the server logs them.
inline const std::string kJourneyApi = "/api/podcast-management";

// The playback engine the app started with.
inline AudioPlayerService *journeyEngine() {
    return dynamic_cast<AudioPlayerService *>(AppUtils::instance().playerService);
}

// The sample server as the README's run command starts it, on an ephemeral port: every endpoint, the catalogue's
// files and a media mirror that is the second CDN candidate of every type. fault breaks the first candidate of the
// episode audio's (and the video's) type.
class JourneyServer {
public:
    explicit JourneyServer(SampleCdnFault fault = SampleCdnFault::none) {
        installSampleMediaMirror(mirror);
        if (!mirror.start())
            qFatal("the media mirror did not start");
        installSampleServer(
            backend, [](const std::string &) {}, SampleCdnOptions{&mirror, fault});
        if (!backend.start())
            qFatal("the sample server did not start");
    }

    QString baseUrl() const { return QString::fromStdString(backend.baseUrl()); }

    // The requests the server received for path (query aside), in arrival order.
    std::vector<FakeRequest> received(const std::string &method, const std::string &path) const {
        std::vector<FakeRequest> found;
        for (const FakeRequest &request : backend.requests()) {
            if (request.method == method && request.path == path)
                found.push_back(request);
        }
        return found;
    }
    std::size_t receivedFromMirror(const std::string &prefix) const {
        std::size_t n = 0;
        for (const FakeRequest &request : mirror.requests())
            n += request.path.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    std::size_t receivedWithPrefix(const std::string &prefix) const {
        std::size_t n = 0;
        for (const FakeRequest &request : backend.requests())
            n += request.path.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    FakeBackend mirror;
    FakeBackend backend;
};

// Points a home's stored settings at the server, as a listener's settings would: the API base and the probe base.
inline bool pointHomeAt(const QString &preferencesFile, const QString &serverBase) {
    SharedPreferencesPlugin preferences(preferencesFile);
    awaitTask(preferences.load());
    return awaitTask(preferences.setString(PrefKeys::apiBaseUrl, serverBase)) &&
           awaitTask(preferences.setString(PrefKeys::cdnProbeBaseUrl, serverBase));
}

inline bool tap(QWidget *widget, int timeoutMs = 5000);

// The host's window as the host program makes it (its plugins registered in their order), with the app library
// loaded into it the way the host loads it: the whole app, in this process.
class JourneyHost {
public:
    JourneyHost() {
        window = std::make_unique<MainWindow>();
        window->awakeFromNib();
        window->resize(MainWindow::kInitialWidth, MainWindow::kInitialHeight);
        window->show();
        const QString error = window->engineView()->loadApp(QStringLiteral(QY_APP_LIBRARY));
        if (!error.isEmpty())
            qFatal("%s", qPrintable(error));
    }

    PageStack *stack() const { return TavroApp::navigatorKey().currentState(); }
    QWidget *page() const { return stack() ? stack()->currentPage() : nullptr; }
    QWidget *top() const { return stack() ? stack()->topWidget() : nullptr; }
    QString location() const { return stack() ? stack()->currentLocation() : QString(); }
    // The sample server offers a newer version, which the home shows once it has asked: the listener puts it off
    // ("以后再说") and the offer goes.
    bool putOffUpdateOffer(int timeoutMs = 10000) const {
        QAbstractButton *later = nullptr;
        if (!QTest::qWaitFor(
                [&] {
                    later = window->findChild<QAbstractButton *>(QStringLiteral("updateDialogLater"));
                    return later && later->isVisible();
                },
                timeoutMs))
            return false;
        if (!tap(later))
            return false;
        return QTest::qWaitFor(
            [this] {
                auto *dialog = window->findChild<QWidget *>(QStringLiteral("updateDialog"));
                return !dialog || !dialog->isVisible();
            },
            timeoutMs);
    }

    template <class Page> Page *pageAs() const { return qobject_cast<Page *>(page()); }
    template <class Sheet> Sheet *sheetAs() const { return qobject_cast<Sheet *>(top()); }

    std::unique_ptr<MainWindow> window;
};

// Whether a click in the middle of widget would reach it: nothing (an overlay fading out, a sheet's scrim) lies
// over it in its window.
inline bool reachable(QWidget *widget) {
    if (!widget || !widget->isVisible())
        return false;
    QWidget *window = widget->window();
    QWidget *at = window->childAt(widget->mapTo(window, widget->rect().center()));
    return at && (at == widget || widget->isAncestorOf(at));
}

// One notch of the mouse wheel over a scroll area, down (towards the end) or up.
inline void turnWheel(QAbstractScrollArea *area, bool down) {
    QWidget *viewport = area->viewport();
    const QPointF at = QRectF(viewport->rect()).center();
    const QPoint delta(0, down ? -120 : 120);
    QWheelEvent wheel(at, viewport->mapToGlobal(at), delta, delta, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(viewport, &wheel);
    QCoreApplication::processEvents();
}

// Turns the wheel of the scroll areas around widget until its middle shows in their viewports.
inline void wheelIntoView(QWidget *widget) {
    for (QWidget *parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        auto *area = qobject_cast<QAbstractScrollArea *>(parent);
        if (!area)
            continue;
        QWidget *viewport = area->viewport();
        for (int i = 0; i < 100; ++i) {
            const QPoint middle = widget->mapTo(viewport, widget->rect().center());
            // Well inside, clear of what floats over the edges of a page (its bars, a play disc).
            const int h = viewport->height();
            if (viewport->rect().contains(middle) && middle.y() >= h / 4 && middle.y() <= h * 3 / 4)
                break;
            const int before = area->verticalScrollBar()->value();
            turnWheel(area, middle.y() > h / 2);
            if (area->verticalScrollBar()->value() == before)
                break;
        }
    }
}

// A left click in the middle of a widget, as a listener's: once the widget shows and nothing lies over it (the
// click lands on whatever is on top at that point of the window).
inline bool tap(QWidget *widget, int timeoutMs) {
    const QPointer<QWidget> target(widget);
    const bool shown = QTest::qWaitFor(
        [target] {
            if (!target || !target->isVisible())
                return false;
            wheelIntoView(target);
            return reachable(target);
        },
        timeoutMs);
    if (!shown) {
        if (target) {
            QWidget *window = target->window();
            QWidget *at = window->childAt(target->mapTo(window, target->rect().center()));
            qWarning() << "cannot tap" << target << target->isVisible()
                       << target->mapTo(window, target->rect().center()) << "covered by" << at
                       << (at ? at->geometry() : QRect()) << (at ? at->parentWidget() : nullptr)
                       << (at ? at->metaObject()->className() : "");
        }
        return false;
    }
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    return true;
}

// The first widget of type T under root whose text (a button's or a label's) is text.
template <class T> T *widgetWithText(QWidget *root, const QString &text) {
    if (!root)
        return nullptr;
    for (T *widget : root->findChildren<T *>()) {
        if (const auto *button = qobject_cast<const QAbstractButton *>(widget); button && button->text() == text)
            return widget;
        if (const auto *label = qobject_cast<const QLabel *>(widget); label && label->text() == text)
            return widget;
    }
    return nullptr;
}

// Turns the mouse wheel over a scroll area until its end shows (or maxTurns notches have turned).
inline void scrollToEnd(QAbstractScrollArea *area, int maxTurns = 200) {
    for (int i = 0; i < maxTurns && area->verticalScrollBar()->value() < area->verticalScrollBar()->maximum(); ++i)
        turnWheel(area, true);
}
