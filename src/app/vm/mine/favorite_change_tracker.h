#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

// How the favourites page follows favourite changes made elsewhere, keyed by id: an item unfavourited
// while listed leaves the list but is remembered with its index, so that favouriting it again puts it
// back where it was (or at the end, when the list has shrunk below that index meanwhile).
template <class Item> class FavoriteChangeTracker {
public:
    using IdOf = std::function<QString(const Item &)>;

    explicit FavoriteChangeTracker(IdOf idOf) : _idOf(std::move(idOf)) {}

    // Takes one change into account; list is the page's list, or null when it has not been loaded.
    // True when the list changed.
    bool apply(const QString &id, bool isFavorite, QList<Item> *list) {
        _states.insert(id, isFavorite);
        if (!list)
            return false;
        const qsizetype index = indexOf(*list, id);
        if (!isFavorite) {
            if (index < 0)
                return false;
            _removed.insert(id, Removed{index, list->takeAt(index)});
            return true;
        }
        const auto removed = _removed.constFind(id);
        if (removed == _removed.constEnd())
            return false;
        Removed entry = *removed;
        _removed.erase(removed);
        if (index >= 0)
            return false;
        list->insert(std::min(entry.index, list->size()), std::move(entry.item));
        return true;
    }

    // The last state heard for the id, if any.
    std::optional<bool> state(const QString &id) const {
        const auto it = _states.constFind(id);
        return it == _states.constEnd() ? std::nullopt : std::optional<bool>(*it);
    }

private:
    struct Removed {
        qsizetype index;
        Item item;
    };

    qsizetype indexOf(const QList<Item> &list, const QString &id) const {
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (_idOf(list.at(i)) == id)
                return i;
        }
        return -1;
    }

    IdOf _idOf;
    QHash<QString, bool> _states;
    QHash<QString, Removed> _removed;
};
