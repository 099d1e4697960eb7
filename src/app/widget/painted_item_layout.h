#pragma once

#include <QList>
#include <QStringList>

#include <algorithm>

// A painted row's computed layout: its height and the pieces it paints, in paint order. Rows that draw
// themselves instead of holding child widgets compute one of these on bind and resize; paint walks the
// pieces, and tests read them to see what a row shows without looking at pixels.
// Piece: a struct with a `Kind` enum, a `kind` member and a `text` member.
template <typename Piece> struct PaintedItemLayout {
    using Kind = typename Piece::Kind;

    int height = 0;
    QList<Piece> pieces;

    // The first piece of this kind, or null.
    const Piece *find(Kind kind) const {
        const auto found =
            std::find_if(pieces.begin(), pieces.end(), [kind](const Piece &p) { return p.kind == kind; });
        return found == pieces.end() ? nullptr : &*found;
    }
    int count(Kind kind) const {
        return int(std::count_if(pieces.begin(), pieces.end(), [kind](const Piece &p) { return p.kind == kind; }));
    }
    bool has(Kind kind) const { return find(kind) != nullptr; }
    // The texts of every piece of this kind, in paint order.
    QStringList texts(Kind kind) const {
        QStringList out;
        for (const Piece &piece : pieces) {
            if (piece.kind == kind)
                out << piece.text;
        }
        return out;
    }
};
