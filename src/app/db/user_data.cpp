#include "user_data.h"

#include "db/pref_keys.h"
#include "interfaces/preferences_store.h"
#include "interfaces/secret_store.h"
#include "plugin_registry.h"
#include "startup_trace.h"
#include "utils/guarded_context.h"

#include <QCoroSignal>
#include <QPointer>

#include <utility>

UserData &UserData::instance() {
    static UserData *self = new UserData();
    return *self;
}

IPreferencesStore *UserData::store() {
    return instance()._store;
}

QCoro::Task<UserData *> UserData::getInstance() {
    UserData &self = instance();
    if (self._store)
        co_return &self;
    if (self._opening) {
        co_await qCoro(&self, &UserData::openFinished);
        if (!self._store)
            throw PreferencesStoreError("the preferences store could not be opened");
        co_return &self;
    }
    co_await self.open();
    co_return &self;
}

QCoro::Task<> UserData::open() {
    _opening = true;
    try {
        auto &registry = PluginRegistry::global();
        auto *store = &registry.get<IPreferencesStore>();
        auto *secrets = &registry.get<ISecretStore>();
        co_await store->load();
        _secrets = secrets;
        _store = store;
    } catch (...) {
        _opening = false;
        emit openFinished();
        throw;
    }
    _opening = false;
    _readingToken = true;
    startDetached(readToken(++_openGeneration));
    emit openFinished();
}

QCoro::Task<> UserData::readToken(quint64 generation) {
    // The stores belong to the engine's registry, which may go (at the end of a run) while the read waits.
    QPointer<ISecretStore> secrets(_secrets);
    QPointer<IPreferencesStore> store(_store);
    const auto current = [&] { return generation == _openGeneration && secrets && store; };
    std::exception_ptr failure;
    try {
        std::optional<QString> token = co_await secrets->read(PrefKeys::token);
        if (current()) {
            // A token left in the plain file (by an older build or a direct writer) moves to the
            // secret store and out of the file; it stays where it is until the secret store has
            // confirmed its copy, or a failed write would sign the user out. Nothing to move when
            // the plain copy is empty, or when the secret store already has a token: that one was
            // written by this build, the plain one is stale.
            const bool plainCopy = store->contains(PrefKeys::token);
            const QString plain = plainCopy ? store->getString(PrefKeys::token).value_or(QString()) : QString();
            const bool movePlain = (!token || token->isEmpty()) && !plain.isEmpty();
            if (movePlain)
                token = plain;
            // Known from here on; requests still wait until the move is done.
            _token = token.value_or(QString());
            if (plainCopy) {
                const bool secured = movePlain ? co_await secrets->write(PrefKeys::token, plain) : true;
                if (secured && current())
                    co_await store->remove(PrefKeys::token);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (generation == _openGeneration) {
        StartupTrace::mark("stored token read");
        _readingToken = false;
        emit tokenReadFinished();
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> UserData::tokenRead() {
    while (_readingToken)
        co_await qCoro(this, &UserData::tokenReadFinished);
}

void UserData::resetForTests() {
    UserData &self = instance();
    self._store = nullptr;
    self._secrets = nullptr;
    self._token.clear();
    self._opening = false;
    ++self._openGeneration;
    // Whoever waits for the earlier read goes on; that read changes nothing now.
    if (std::exchange(self._readingToken, false))
        emit self.tokenReadFinished();
}

QString UserData::getStringValue(const QString &key) const {
    if (!_store)
        return QString();
    if (key == PrefKeys::token)
        return _token;
    return _store->getString(key).value_or(QString());
}

QCoro::Task<bool> UserData::writeToken(const QString &value) {
    // After the read of the stored token, which would otherwise end with the older value.
    co_await tokenRead();
    _token = value;
    const bool secured =
        value.isEmpty() ? co_await _secrets->remove(PrefKeys::token) : co_await _secrets->write(PrefKeys::token, value);
    // A copy still in the plain file (the secret store has not taken it yet) must not outlive
    // this change: it goes once the secret store holds the new value, and always on sign-out;
    // otherwise it follows the change where it is.
    if (_store && _store->contains(PrefKeys::token)) {
        if (secured || value.isEmpty())
            co_await _store->remove(PrefKeys::token);
        else
            co_return co_await _store->setString(PrefKeys::token, value);
    }
    co_return secured;
}

QCoro::Task<> UserData::setStringValue(const QString &key, const QString &value) {
    co_await setStringValueChecked(key, value);
}

QCoro::Task<bool> UserData::setStringValueChecked(const QString &key, const QString &value) {
    if (!_store)
        co_return false;
    if (key == PrefKeys::token)
        co_return co_await writeToken(value);
    co_return co_await _store->setString(key, value);
}

QCoro::Task<std::optional<bool>> UserData::getBoolValue(const QString &key) const {
    if (!_store)
        co_return std::nullopt;
    co_return _store->getBool(key);
}

QCoro::Task<std::optional<bool>> UserData::setBoolValue(const QString &key, bool value) {
    if (!_store)
        co_return std::nullopt;
    co_return co_await _store->setBool(key, value);
}

qint64 UserData::getIntValue(const QString &key, qint64 defValue) const {
    if (!_store)
        return defValue;
    return _store->getInt(key).value_or(defValue);
}

QCoro::Task<> UserData::setIntValue(const QString &key, qint64 value) {
    if (!_store)
        co_return;
    // The in-memory copy changes now; persisting goes on without us.
    startDetached(_store->setInt(key, value));
}

QCoro::Task<bool> UserData::setIntValueChecked(const QString &key, qint64 value) {
    if (!_store)
        co_return false;
    co_return co_await _store->setInt(key, value);
}

QCoro::Task<> UserData::removerPreferencesAllKey(QSet<QString> keep) {
    if (!_store)
        co_return;
    co_await tokenRead();
    QStringList doomed;
    for (const QString &key : _store->keys()) {
        if (!keep.contains(key))
            doomed << key;
    }
    // One write of the preferences file: a kill leaves the profile whole or gone, never half of it. The token is
    // removed from the secret store only once that write is on disk; killed in between, the next start is still
    // signed in, its profile gone, as after a sign-in killed before the profile was written. The other way round it
    // would start as a guest that still keeps the old profile, which nothing removes.
    if (!doomed.isEmpty() && !co_await _store->removeAll(doomed))
        throw PreferencesStoreError("无法保存 preferences");
    if (!keep.contains(PrefKeys::token) && !_token.isEmpty())
        co_await writeToken(QString());
}
