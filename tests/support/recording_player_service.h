#pragma once

#include "bean/livestream_bean.h"
#include "service/playback_engine.h"

#include <QCoroTimer>
#include <QList>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

// A playback engine that plays nothing and records every request, in order, for tests of its callers.
class RecordingPlayerService : public PlaybackEngine {
public:
    struct QueueCall {
        QList<MediaItem> items;
        qsizetype startIndex = 0;
        std::optional<std::chrono::milliseconds> initialPosition;
    };

    void playMediaItem(const MediaItem &item) override {
        calls << QStringLiteral("playMediaItem");
        playedItems << item;
    }
    QCoro::Task<> playNewQueue(QList<MediaItem> items, qsizetype startIndex,
                               std::optional<std::chrono::milliseconds> initialPosition = std::nullopt) override {
        calls << QStringLiteral("playNewQueue");
        queues << QueueCall{std::move(items), startIndex, initialPosition};
        co_return;
    }
    QCoro::Task<> stop() override {
        calls << QStringLiteral("stop");
        co_return;
    }
    QCoro::Task<> restoreFromServerPlayHistory() override {
        calls << QStringLiteral("restoreFromServerPlayHistory");
        if (restoreDelay > std::chrono::milliseconds(0))
            co_await QCoro::sleepFor(restoreDelay);
        if (restoreError)
            throw std::runtime_error(restoreError->toStdString());
        co_return;
    }
    void onAppResumed() override { calls << QStringLiteral("onAppResumed"); }
    QCoro::Task<> stopForAppDetached() override {
        calls << QStringLiteral("stopForAppDetached");
        co_return;
    }
    QCoro::Task<> playLivestream(LivestreamBean live, LivestreamSourceBean source) override {
        calls << QStringLiteral("playLivestream");
        livestreams << qMakePair(std::move(live), std::move(source));
        if (livestreamFailure)
            throw std::runtime_error(livestreamFailure->toStdString());
        co_return;
    }
    bool isLivestreamMode() const override { return livestreamMode; }
    QCoro::Task<> restorePlayHistoryAfterLogin() override {
        calls << QStringLiteral("restorePlayHistoryAfterLogin");
        if (onRestore)
            onRestore();
        if (!restoreFailure.isEmpty())
            throw std::runtime_error(restoreFailure.toStdString());
        co_return;
    }

    // The name of each request, in order.
    QStringList calls;
    QList<MediaItem> playedItems;
    QList<QueueCall> queues;
    QList<QPair<LivestreamBean, LivestreamSourceBean>> livestreams;
    // When set, playLivestream() throws this after recording the call.
    std::optional<QString> livestreamFailure;
    // What isLivestreamMode() answers.
    bool livestreamMode = false;
    // Called when the history restore starts; a non-empty failure then makes it throw that text.
    std::function<void()> onRestore;
    QString restoreFailure;
    // When set, restoreFromServerPlayHistory() throws this.
    std::optional<QString> restoreError;
    // How long restoreFromServerPlayHistory() takes; at once when zero.
    std::chrono::milliseconds restoreDelay{0};
};
