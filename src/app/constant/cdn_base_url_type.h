#pragma once

#include <QString>
#include <QtGlobal>

#include <array>
#include <optional>

// The class of a media URL; each class has its own candidate bases. Records and media items carry the index as
// the integer "baseUrlType". Index order is also the order of every walk over the classes.
//
// A small value class rather than a bare enum so the lookups read as CdnBaseUrlType::fromName(...) and
// type.enumName(); it converts to and from its Value, so it works in switches and comparisons like the enum.
class CdnBaseUrlType {
public:
    enum Value : int {
        unknown = 0, // not a CDN URL; never resolved
        oldPodcastEpisode = 1,
        oldAlbumEpisode = 2,
        oldHtml = 3,
        oldImage = 4,
        resource = 5,
        resourceComment = 6,
        oldVideo = 7,
    };
    static constexpr int count = 8;

    constexpr CdnBaseUrlType() = default;
    constexpr CdnBaseUrlType(Value value) : _value(value) {}
    constexpr operator Value() const { return _value; }
    constexpr int index() const { return int(_value); }

    // Every value in index order, unknown first.
    static const std::array<CdnBaseUrlType, count> &values();
    // The seven media types in index order (every value but unknown).
    static const std::array<CdnBaseUrlType, count - 1> &mediaTypes();

    // The value at index 0..7; null or any other number gives unknown.
    static CdnBaseUrlType fromOrdinal(std::optional<qint64> index);
    // Case-insensitive match against the wire names in index order; null, empty or unmatched gives unknown.
    // Underscores and blanks count, so "old_image" is unknown.
    static CdnBaseUrlType fromName(const std::optional<QString> &name);

    // The wire name, e.g. "OldImage".
    const QString &enumName() const;
    // "CdnBaseUrlType." and the value's name, e.g. "CdnBaseUrlType.oldImage".
    QString toString() const;
    // The built-in default base (a build setting, no trailing slash); empty for unknown.
    const QString &defaultBase() const;

private:
    Value _value = unknown;
};
