#pragma once

#include "bean/banner_bean.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include "json/json_fwd.h"

#include <optional>

// The kind of a channel item; its wire value is what "itemType" carries.
enum class ChannelItemType {
    podcast = 1,       // itemId names a podcast
    episode = 2,       // an episode, fetched before it opens
    album = 3,         // an album
    albumCategory = 4, // a section (album category) of the channel
    livestream = 5,    // a livestream
};

namespace ChannelItemTypes {

// The member whose wire value is value when value is a JSON integer; none for any other integer and for any
// other type (null, texts, reals: "1" and 2.0 name no member).
std::optional<ChannelItemType> fromValue(const qy::ordered_json &value);

int value(ChannelItemType type);

} // namespace ChannelItemTypes

// "ChannelItemType." and the member's name, e.g. "ChannelItemType.albumCategory".
QString toString(ChannelItemType type);

struct ChannelItemList;

// One item of a channel list.
struct ChannelItemBean {
    ChannelItemType type = ChannelItemType::podcast;
    QString itemId; // never empty in a parsed item
    QString title;  // "" when the server sends none
    std::optional<QString> subtitle;
    std::optional<QString> coverUrl;

    // None when the item has no usable type or id; its list then skips it. defaultType stands in for an absent
    // or null "itemType" only: a present type that names no member drops the item all the same. A title,
    // subtitle or cover of the wrong type throws JsonParseError (only for an item that has a type and an id).
    static std::optional<ChannelItemBean> fromJson(const qy::ordered_json &json,
                                                   std::optional<ChannelItemType> defaultType = std::nullopt);

    // The items of a raw list, with the raw list's length. Elements that are not objects and items without a
    // usable type or id are skipped but still counted: callers page by the raw count. A value that is not a list
    // gives no items and a raw count of 0.
    static ChannelItemList _parseItems(const qy::ordered_json &raw,
                                       std::optional<ChannelItemType> defaultType = std::nullopt);

    bool operator==(const ChannelItemBean &) const = default;
};

struct ChannelItemList {
    QList<ChannelItemBean> items;
    qint64 rawCount = 0;
};

// One channel of the channel home, with a few of its items.
struct ChannelBean {
    QString id; // never empty
    QString name;
    QList<ChannelItemBean> items;

    // None unless "id" is a non-empty text. "name", "description" and "coverUrl" must be texts and
    // "displayOrder" an integer where present, else JsonParseError.
    static std::optional<ChannelBean> fromJson(const qy::ordered_json &json);

    bool operator==(const ChannelBean &) const = default;
};

// One entry of the channel navigation: one home top tab.
struct ChannelNavigationBean {
    QString id; // never empty
    QString name;

    // None unless "id" is a non-empty text; a "name" that is no text gives "".
    static std::optional<ChannelNavigationBean> fromJson(const qy::ordered_json &json);

    bool operator==(const ChannelNavigationBean &) const = default;
};

// A section shown on a channel page, with the first few of its albums.
struct ChannelSectionPreviewBean {
    QString categoryId; // never empty
    QString title;
    QList<ChannelItemBean> albums;

    // None unless "categoryId" is a non-empty text; entries without "itemType" are albums.
    static std::optional<ChannelSectionPreviewBean> fromJson(const qy::ordered_json &json);

    bool operator==(const ChannelSectionPreviewBean &) const = default;
};

// The content of one channel page.
struct ChannelPageBean {
    QString id; // never empty
    QString name;
    std::optional<QString> description;
    QList<BannerBean> banners;
    QList<ChannelItemBean> featured;
    qint64 featuredTotal = 0; // the server's count, else the number of featured items kept
    QList<ChannelSectionPreviewBean> sections;

    // None unless "id" is a non-empty text. A banner or an item of the wrong shape throws JsonParseError.
    static std::optional<ChannelPageBean> fromJson(const qy::ordered_json &json);

    // Banners alone are no content.
    bool hasNoContent() const { return featured.isEmpty() && sections.isEmpty(); }

    bool operator==(const ChannelPageBean &) const = default;
};

// One page of a channel's item list.
struct ChannelItemsPage {
    QList<ChannelItemBean> items;
    qint64 totalCount = -1; // -1 when the server gives none
    qint64 rawCount = 0;    // entries the server sent, dropped ones included

    bool operator==(const ChannelItemsPage &) const = default;
};

// One page of a channel section's albums.
struct ChannelSectionAlbums {
    QString title;          // "" when absent or not a text
    qint64 totalCount = -1; // -1 when absent or not an integer
    QList<ChannelItemBean> items;
    qint64 rawCount = 0; // entries the server sent, dropped ones included

    // None when "items" is not a list. Entries without "itemType" are albums. The section id is not used.
    static std::optional<ChannelSectionAlbums> fromJson(const qy::ordered_json &json, const QString &sectionId);

    bool operator==(const ChannelSectionAlbums &) const = default;
};
