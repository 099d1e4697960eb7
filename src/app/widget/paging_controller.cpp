/*
 * Keeps the state of a paged list and decides when a page may be asked for. The status is not
 * stored but worked out from the item count, the error and the next key, so these must be
 * consistent before changed is emitted. A request goes through _request to startRequest and ends
 * in answered, setError or abandonRunningRequest; setting _running to 0 is what makes a late
 * answer stale.
 */
#include "widget/paging_controller.h"

QString toString(PagingStatus status) {
    switch (status) {
    case PagingStatus::loadingFirstPage:
        return QStringLiteral("PagingStatus.loadingFirstPage");
    case PagingStatus::firstPageError:
        return QStringLiteral("PagingStatus.firstPageError");
    case PagingStatus::noItemsFound:
        return QStringLiteral("PagingStatus.noItemsFound");
    case PagingStatus::ongoing:
        return QStringLiteral("PagingStatus.ongoing");
    case PagingStatus::subsequentPageError:
        return QStringLiteral("PagingStatus.subsequentPageError");
    case PagingStatus::completed:
        return QStringLiteral("PagingStatus.completed");
    }
    return {};
}

PagingStatus PagingControllerBase::status() const {
    const bool rows = itemCount() > 0;
    // The error outranks the key: 20 rows with an error give subsequentPageError even though a
    // next key is still held.
    if (_error)
        return rows ? PagingStatus::subsequentPageError : PagingStatus::firstPageError;
    // A page that brought no rows but a next key leaves the list waiting for rows, which that key asks for.
    if (!rows)
        return _nextKey ? PagingStatus::loadingFirstPage : PagingStatus::noItemsFound;
    return _nextKey ? PagingStatus::ongoing : PagingStatus::completed;
}

std::optional<int> PagingControllerBase::runningKey() const {
    return _running ? std::optional<int>(_runningKey) : std::nullopt;
}

bool PagingControllerBase::_request(int key) {
    if (_running || !hasListener())
        return false;
    // Counting up before use makes the first generation 1, leaving 0 to mean that nothing runs.
    _running = ++_generation;
    _runningKey = key;
    // Must come last: the fetch starts at once and may answer before this call returns, and a
    // later write would overwrite that answer's state.
    startRequest(key, _running);
    return true;
}

bool PagingControllerBase::requestFirstPageIfWaiting() {
    if (status() != PagingStatus::loadingFirstPage || _running)
        return false;
    // The key is not always firstKey: an empty page that named key 1 leads here with 1.
    return _request(*_nextKey);
}

bool PagingControllerBase::requestNextPage() {
    if (status() != PagingStatus::ongoing || _running)
        return false;
    return _request(*_nextKey);
}

void PagingControllerBase::refresh() {
    if (_running && _runningKey == firstKey && itemCount() == 0 && !_error)
        return;
    _running = 0;
    const bool hadRows = itemCount() > 0;
    clearItems();
    _hasRowList = false;
    _error.reset();
    _nextKey = firstKey;
    emit changed(hadRows ? 0 : -1);
    // If a slot of changed has already asked for the page, _request sees it running and does
    // nothing.
    _request(firstKey);
}

void PagingControllerBase::reset() {
    _running = 0;
    const bool hadRows = itemCount() > 0;
    clearItems();
    _hasRowList = false;
    _error.reset();
    _nextKey = firstKey;
    emit changed(hadRows ? 0 : -1);
}

void PagingControllerBase::retryLastFailedRequest() {
    if (!_error || _running)
        return;
    _error.reset();
    emit changed(-1);
    // With no next key, clearing the error is all a retry does.
    if (_nextKey)
        _request(*_nextKey);
}

void PagingControllerBase::setError(QString error) {
    _running = 0;
    _error = std::move(error);
    emit changed(-1);
}

void PagingControllerBase::abandonRunningRequest() {
    if (!_running)
        return;
    _running = 0;
    emit changed(-1);
}

void PagingControllerBase::answered(std::optional<int> nextKey, int firstChangedItem) {
    // Cleared before changed is emitted, so a slot can ask for the next page straight away.
    _running = 0;
    _hasRowList = true;
    _nextKey = nextKey;
    _error.reset();
    emit changed(firstChangedItem);
}
