#pragma once

#include "interfaces/share_sheet.h"
#include "interfaces/url_launcher.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <coroutine>
#include <optional>
#include <stdexcept>
#include <utility>

// Stand-ins for the share sheet and the URL launcher: they record what they were asked and answer as the
// test says, at once or when the test releases them. No browser starts and no sheet shows.

// A suspended caller the test resumes later, with a value.
template <typename T> class HeldAnswer {
public:
    bool isHeld() const { return bool(_waiter); }
    void release(T value) {
        _value = std::move(value);
        if (auto waiter = std::exchange(_waiter, nullptr))
            waiter.resume();
    }
    struct Awaiter {
        HeldAnswer *held;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { held->_waiter = waiter; }
        T await_resume() const { return std::move(*held->_value); }
    };
    Awaiter wait() { return Awaiter{this}; }

private:
    std::coroutine_handle<> _waiter;
    std::optional<T> _value;
};

class RecordingShareSheet : public IShareSheet {
    Q_OBJECT
public:
    using IShareSheet::IShareSheet;

    QCoro::Task<> share(ShareRequest request) override {
        requests << request;
        if (!failure.isEmpty())
            throw std::runtime_error(failure.toStdString());
        co_return;
    }

    QList<ShareRequest> requests;
    // When set, every share fails with this text.
    QString failure;
};

class RecordingUrlLauncher : public IUrlLauncher {
    Q_OBJECT
public:
    using IUrlLauncher::IUrlLauncher;

    QCoro::Task<bool> canLaunch(QUrl url) override {
        asked << url;
        if (holdCanLaunch) {
            const bool answer = co_await held.wait();
            co_return answer;
        }
        co_return launchable;
    }
    QCoro::Task<bool> launch(QUrl url, LaunchMode mode) override {
        launched << url;
        modes << mode;
        if (launchFailure)
            throw std::runtime_error(launchFailure->toStdString());
        co_return true;
    }

    bool launchable = true;
    // When set, launch() throws this after recording the call.
    std::optional<QString> launchFailure;
    // When set, canLaunch waits until the test releases held.
    bool holdCanLaunch = false;
    HeldAnswer<bool> held;
    QList<QUrl> asked;
    QList<QUrl> launched;
    QList<LaunchMode> modes;
};
