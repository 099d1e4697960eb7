/*
 * Keeps unconfirmed completions in memory and in a store, and resends them on request. Changes to
 * the list pass through _mutate(), which queues them on a serial executor, loads the store if
 * needed, applies the change and saves the whole list. A flush prunes the list, takes a snapshot
 * and sends matching records one after another outside that executor, so before each send it
 * checks that the record is still held. _loaded guards the store against being overwritten before
 * it was read, and _dirty remembers a write that is still owed.
 */
#include "pending_completion_queue.h"

#include "utils/app_clock.h"
#include "utils/guarded_context.h"
#include "utils/log_utils.h"

#include <algorithm>

PendingCompletionQueue::PendingCompletionQueue(Resend resend, Identity identity, Load load, Save save)
    : _resend(std::move(resend)), _identity(std::move(identity)), _load(std::move(load)), _save(std::move(save)) {}

QCoro::Task<> PendingCompletionQueue::add(PendingCompletion record) {
    // The record is captured by value because the change may run only after earlier operations
    // have finished.
    QCoro::Task<> task = _mutate([record](QList<PendingCompletion> &items) {
        _put(items, record);
        return true;
    });
    co_await std::move(task);
}

QCoro::Task<> PendingCompletionQueue::remove(PendingCompletion record) {
    QCoro::Task<> task = _mutate([record](QList<PendingCompletion> &items) {
        const auto it =
            std::find_if(items.begin(), items.end(), [&](const PendingCompletion &r) { return r.sameAs(record); });
        // Answering false avoids a write, unless an earlier one is still owed.
        if (it == items.end())
            return false;
        items.erase(it);
        return true;
    });
    co_await std::move(task);
}

QCoro::Task<QList<PendingCompletion>> PendingCompletionQueue::pending() {
    // Queued behind earlier operations, so the copy includes every add and remove requested before
    // it.
    QCoro::Task<QList<PendingCompletion>> task = _tail.run([this]() -> QCoro::Task<QList<PendingCompletion>> {
        QCoro::Task<> loading = _ensureLoaded();
        co_await std::move(loading);
        QList<PendingCompletion> copy = _items;
        co_return copy;
    });
    QList<PendingCompletion> items = co_await std::move(task);
    co_return items;
}

QCoro::Task<> PendingCompletionQueue::flush() {
    if (_flushing) {
        // The running loop reads this flag after its pass. Three calls during one pass still lead
        // to a single further pass, and all of them wait until the loop is done.
        _flushAgain = true;
        // A copy of the handle is needed because the loop empties _flushing before it delivers the
        // result.
        const SharedResult<> running = *_flushing;
        QCoro::Task<> waiting = running.result();
        co_await std::move(waiting);
        co_return;
    }
    const SharedResult<> done;
    // Set before the loop starts, so a flush() requested from within the first pass joins it and
    // does not start a second loop.
    _flushing = done;
    startDetached(_flushLoop(done));
    QCoro::Task<> waiting = done.result();
    co_await std::move(waiting);
}

QCoro::Task<> PendingCompletionQueue::_flushLoop(SharedResult<> done) {
    try {
        do {
            _flushAgain = false;
            QCoro::Task<> pass = _flushPass();
            co_await std::move(pass);
        } while (_flushAgain);
    } catch (...) {
        _flushing.reset();
        done.setError(std::current_exception());
        co_return;
    }
    // Cleared before the waiters are woken, so one that calls flush() again starts a new loop and
    // does not join a finished one.
    _flushing.reset();
    done.setValue();
}

QCoro::Task<> PendingCompletionQueue::_flushPass() {
    // 1. - 2. Age and number limits; a write that failed before is retried here even when nothing is pruned.
    const qint64 cutoff = AppClock::instance().nowMs() - maxAgeMs;
    {
        QCoro::Task<> pruning = _mutate([cutoff](QList<PendingCompletion> &items) {
            const qsizetype before = items.size();
            // A record created exactly at the cutoff is kept.
            items.removeIf([cutoff](const PendingCompletion &r) { return r.createdAtMs < cutoff; });
            // With 203 records left, the three with the smallest createdAtMs are dropped, wherever
            // they stand in the list.
            while (items.size() > maxRecords) {
                // The earliest in the list among equals.
                const auto oldest = std::min_element(items.begin(), items.end(),
                                                     [](const PendingCompletion &a, const PendingCompletion &b) {
                                                         return a.createdAtMs < b.createdAtMs;
                                                     });
                items.erase(oldest);
            }
            return items.size() != before;
        });
        co_await std::move(pruning);
    }
    // 3. Nothing is sent from a list that could not be read: the stored records would be missed.
    if (!_loaded)
        co_return;
    // 4.
    QCoro::Task<QList<PendingCompletion>> snapshotting = pending();
    // Records added during this pass are not in the snapshot and wait for a later pass.
    const QList<PendingCompletion> snapshot = co_await std::move(snapshotting);
    for (const PendingCompletion &record : snapshot) {
        // a. Removed or replaced meanwhile.
        QCoro::Task<bool> checking = _tail.run([this, record]() -> QCoro::Task<bool> {
            // Reads _items directly: it already runs inside the executor, and the list is known to
            // be loaded.
            const bool held = std::any_of(_items.cbegin(), _items.cend(),
                                          [&](const PendingCompletion &r) { return r.sameAs(record); });
            co_return held;
        });
        if (!co_await std::move(checking))
            continue;
        // b. Records of other identities wait for theirs.
        if (!record.belongsTo(_identity()))
            continue;
        // c.
        CompletionSendResult result = CompletionSendResult::failed;
        // An exception from the callback is treated like a failed send, so it does not end the
        // flush with an error.
        try {
            QCoro::Task<CompletionSendResult> sending = _resend(record);
            result = co_await std::move(sending);
        } catch (...) {
            debugPrint(QStringLiteral("PendingCompletionQueue: resend failed: ") +
                       LogUtils::errorText(std::current_exception()));
            result = CompletionSendResult::failed;
        }
        switch (result) {
        case CompletionSendResult::skipped: // d.
            // The record keeps its place in the list, and the pass goes on to the next one.
            continue;
        case CompletionSendResult::failed: { // e. To the end of the list, so it does not hold up the others.
            QCoro::Task<> rotating = _mutate([record](QList<PendingCompletion> &items) {
                // Searched again because the list may have changed during the send; a record that
                // is gone is not put back.
                const auto it = std::find_if(items.begin(), items.end(),
                                             [&](const PendingCompletion &r) { return r.sameAs(record); });
                if (it == items.end())
                    return false;
                // Copied first, since erasing invalidates the iterator.
                const PendingCompletion moved = *it;
                items.erase(it);
                items.append(moved);
                return true;
            });
            co_await std::move(rotating);
            // One failure ends the pass. If A fails in A, B, C, the list becomes B, C, A and the
            // next pass begins with B.
            co_return;
        }
        case CompletionSendResult::confirmed: // f.
        case CompletionSendResult::notCompleted: {
            // Matches the exact record that was sent. If a 1300 s record replaced the 1200 s one
            // during the send, nothing is removed and the longer one is still reported later.
            QCoro::Task<> removing = remove(record);
            co_await std::move(removing);
            break;
        }
        }
    }
}

// Called only from work already running in the executor, so it does not queue itself there; it
// would wait behind its own caller.
QCoro::Task<> PendingCompletionQueue::_ensureLoaded() {
    if (_loaded)
        co_return;
    QString text;
    try {
        QCoro::Task<QString> loading = _load();
        text = co_await std::move(loading);
    } catch (...) {
        // The records in memory stay; the next operation reads again.
        debugPrint(QStringLiteral("PendingCompletionQueue: load failed: ") +
                   LogUtils::errorText(std::current_exception()));
        co_return;
    }
    // Records added while the store could not be read join the stored ones.
    const QList<PendingCompletion> kept = _items;
    _items = _decode(text);
    // Goes through _put(), so for the same completion the longer length wins and a tie keeps the
    // stored record.
    for (const PendingCompletion &record : kept)
        _put(_items, record);
    _loaded = true;
    // The store does not hold the merged list yet. The next change writes it, even one that alters
    // nothing itself.
    if (!kept.isEmpty())
        _dirty = true;
}

// Empty, unreadable or non-array text gives an empty list, not an error. A malformed element is
// dropped on its own and the others are kept.
QList<PendingCompletion> PendingCompletionQueue::_decode(const QString &text) {
    QList<PendingCompletion> items;
    if (text.isEmpty())
        return items;
    qy::ordered_json json;
    try {
        json = qy::parseJson(text.toStdString());
    } catch (const std::exception &) {
        return items;
    }
    if (!json.is_array())
        return items;
    for (const qy::ordered_json &element : json) {
        if (std::optional<PendingCompletion> record = PendingCompletion::tryParse(element))
            items.append(*record);
    }
    return items;
}

QString PendingCompletionQueue::_encode(const QList<PendingCompletion> &items) {
    qy::ordered_json json = qy::ordered_json::array();
    for (const PendingCompletion &record : items)
        json.push_back(record.toJson());
    return QString::fromStdString(json.dump());
}

void PendingCompletionQueue::_put(QList<PendingCompletion> &items, const PendingCompletion &record) {
    const QString key = record.key();
    const auto existing =
        std::find_if(items.begin(), items.end(), [&](const PendingCompletion &r) { return r.key() == key; });
    if (existing != items.end()) {
        // With 600 s held, a new 580 s or 600 s record is ignored; one of 640 s removes the old
        // record and goes to the end with its own creation time.
        if (existing->seconds >= record.seconds)
            return;
        items.erase(existing);
    }
    items.append(record);
}

QCoro::Task<> PendingCompletionQueue::_mutate(std::function<bool(QList<PendingCompletion> &)> change) {
    QCoro::Task<> task = _tail.run([this, change = std::move(change)]() { return _mutateUnlocked(change); });
    co_await std::move(task);
}

QCoro::Task<> PendingCompletionQueue::_mutateUnlocked(std::function<bool(QList<PendingCompletion> &)> change) {
    QCoro::Task<> loading = _ensureLoaded();
    co_await std::move(loading);
    // Runs even when loading failed, so the change is held in memory and merged once the store can
    // be read.
    const bool changed = change(_items);
    // An owed write goes ahead although this change did nothing.
    if (!changed && !_dirty)
        co_return;
    if (!_loaded) {
        // The store is never overwritten before it was read.
        _dirty = true;
        co_return;
    }
    try {
        QCoro::Task<> saving = _save(_encode(_items));
        co_await std::move(saving);
        // Cleared only after the save has finished without throwing.
        _dirty = false;
    } catch (...) {
        // A failed save is not passed on: add() and remove() still complete, the list in memory
        // stays changed, and the next mutation tries the write again.
        _dirty = true;
        debugPrint(QStringLiteral("PendingCompletionQueue: persist failed: ") +
                   LogUtils::errorText(std::current_exception()));
    }
}
