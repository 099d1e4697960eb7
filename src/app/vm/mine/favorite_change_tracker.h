#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

// How the favourites page keeps a list of favourites in step with favourite changes made anywhere in the app,
// without loading it again. One tracker per list, keyed by record id:
// - the favourite states: the latest state announced for each id since the page opened;
// - the removed rows: rows the list left out because they are no longer favourites, with the place each had (or
//   would have had), in the order they were first removed. A row removed again keeps its place in that order.
//
// An announcement takes every row of its id out of the list (remembering the first) or puts a remembered row back
// at its place; pages that arrive later are filtered against what was announced, and after every appended page the
// rows announced as favourites again go back where they were. The lists are the page's: a null list stands for a
// list that holds no rows yet (none was loaded, or it is loading again), where only the states change.
template <class Item> class FavoriteChangeTracker {
public:
    using IdOf = std::function<QString(const Item &)>;
    struct Removed {
        qsizetype position = 0;
        Item item;
    };
    using RemovedEntry = std::pair<QString, Removed>;

    explicit FavoriteChangeTracker(IdOf idOf) : _idOf(std::move(idOf)) {}

    // An announcement that the id's favourite state is now isFavorite. True when the list changed.
    bool apply(const QString &id, bool isFavorite, QList<Item> *list) {
        _states.insert(id, isFavorite);
        if (!list)
            return false;
        const qsizetype at = _indexOf(*list, id);
        if (!isFavorite) {
            if (at < 0)
                return false;
            _remember(id, Removed{at, list->at(at)}, true);
            list->removeIf([this, &id](const Item &row) { return _idOf(row) == id; });
            return true;
        }
        std::optional<Removed> entry = _takeRemoved(id);
        if (!entry || _indexOf(*list, id) >= 0)
            return false;
        list->insert(std::clamp<qsizetype>(entry->position, 0, list->size()), std::move(entry->item));
        return true;
    }

    // The rows of a page from the server, in its order, that the list takes: rows announced as no longer
    // favourites are left out (and remembered at the place they would have had after the loaded rows), and so are
    // rows whose id the list or the page already holds. Rows without an id are always taken.
    QList<Item> filterPage(const QList<Item> *loaded, const QList<Item> &page) {
        const qsizetype loadedCount = loaded ? loaded->size() : 0;
        QSet<QString> seen;
        if (loaded) {
            for (const Item &row : *loaded)
                seen.insert(_idOf(row));
        }
        QList<Item> kept;
        kept.reserve(page.size());
        for (qsizetype i = 0; i < page.size(); ++i) {
            const Item &row = page.at(i);
            const QString id = _idOf(row);
            if (state(id) == std::optional<bool>(false)) {
                if (!id.isEmpty())
                    _remember(id, Removed{loadedCount + i, row}, false);
                continue;
            }
            if (id.isEmpty()) {
                kept << row;
                continue;
            }
            if (seen.contains(id))
                continue;
            seen.insert(id);
            kept << row;
        }
        return kept;
    }

    // After a page was appended: every remembered row announced as a favourite again goes back at its place
    // (within the list as it grows), unless the list holds its id already; either way it is remembered no more.
    // True when the list changed.
    bool restore(QList<Item> *list) {
        if (!list)
            return false;
        bool inserted = false;
        const QList<RemovedEntry> snapshot = _removed;
        for (const RemovedEntry &entry : snapshot) {
            if (state(entry.first) != std::optional<bool>(true))
                continue;
            if (_indexOf(*list, entry.first) < 0) {
                list->insert(std::clamp<qsizetype>(entry.second.position, 0, list->size()), entry.second.item);
                inserted = true;
            }
            _takeRemoved(entry.first);
        }
        return inserted;
    }

    // The last state heard for the id, if any.
    std::optional<bool> state(const QString &id) const {
        const auto it = _states.constFind(id);
        return it == _states.constEnd() ? std::nullopt : std::optional<bool>(*it);
    }
    // The rows remembered as removed, in the order the restore step walks them.
    const QList<RemovedEntry> &removed() const { return _removed; }
    std::optional<Removed> removedEntry(const QString &id) const {
        for (const RemovedEntry &entry : _removed) {
            if (entry.first == id)
                return entry.second;
        }
        return std::nullopt;
    }

private:
    qsizetype _indexOf(const QList<Item> &list, const QString &id) const {
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (_idOf(list.at(i)) == id)
                return i;
        }
        return -1;
    }

    // Remembers a removed row; an entry already there is replaced in its place, or kept as it is.
    void _remember(const QString &id, Removed removed, bool replace) {
        for (RemovedEntry &entry : _removed) {
            if (entry.first == id) {
                if (replace)
                    entry.second = std::move(removed);
                return;
            }
        }
        _removed.append({id, std::move(removed)});
    }

    std::optional<Removed> _takeRemoved(const QString &id) {
        for (qsizetype i = 0; i < _removed.size(); ++i) {
            if (_removed.at(i).first == id)
                return _removed.takeAt(i).second;
        }
        return std::nullopt;
    }

    IdOf _idOf;
    QHash<QString, bool> _states;
    QList<RemovedEntry> _removed;
};
