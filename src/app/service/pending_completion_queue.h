#pragma once

#include "service/pending_completion.h"
#include "service/serial_executor.h"
#include "utils/shared_result.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The completions that the server has not confirmed yet, kept in the preferences store (at most 200, none older
// than 30 days) and resent one by one when flushed, each only while its own identity is the current one.
//
// The queue knows nothing of HTTP, identities or storage itself: its owner hands it callbacks for these. Every
// operation on the list runs in call order, one at a time; a send runs outside that order, so records may be
// added and removed while a flush is sending.
class PendingCompletionQueue {
public:
    using Resend = std::function<QCoro::Task<CompletionSendResult>(PendingCompletion)>;
    using Identity = std::function<CompletionIdentity()>;
    using Load = std::function<QCoro::Task<QString>()>;
    // Fails (throws) when the text could not be written.
    using Save = std::function<QCoro::Task<>(QString)>;

    static constexpr int maxRecords = 200;
    static constexpr qint64 maxAgeMs = 2'592'000'000; // 30 days

    // Nothing is read before the first operation.
    PendingCompletionQueue(Resend resend, Identity identity, Load load, Save save);

    // Merges the record into the list (a record of the same episode and identity keeps the longer length) and
    // persists the list.
    QCoro::Task<> add(PendingCompletion record);
    // Removes the first record that is the same as this one; persists only when one was removed.
    QCoro::Task<> remove(PendingCompletion record);
    // A copy of every record, once the stored list has been read.
    QCoro::Task<QList<PendingCompletion>> pending();
    // Resends what belongs to the current identity. A flush asked for while one runs is answered by the running
    // one, which then makes one more pass.
    QCoro::Task<> flush();

private:
    QCoro::Task<> _ensureLoaded();
    static QList<PendingCompletion> _decode(const QString &text);
    static QString _encode(const QList<PendingCompletion> &items);
    static void _put(QList<PendingCompletion> &items, const PendingCompletion &record);
    // Runs change on the list (it answers whether it changed anything) and writes the list when needed.
    QCoro::Task<> _mutate(std::function<bool(QList<PendingCompletion> &)> change);
    QCoro::Task<> _mutateUnlocked(std::function<bool(QList<PendingCompletion> &)> change);
    QCoro::Task<> _flushLoop(SharedResult<> done);
    QCoro::Task<> _flushPass();

    Resend _resend;
    Identity _identity;
    Load _load;
    Save _save;
    QList<PendingCompletion> _items;
    bool _loaded = false;
    bool _dirty = false;
    SerialExecutor _tail;
    std::optional<SharedResult<>> _flushing;
    bool _flushAgain = false;
};
