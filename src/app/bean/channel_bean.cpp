/*
 * Parses channels, channel pages and their lists. A record without its required key comes back as
 * none, and parseObjects leaves such elements out of a list, but an exception is not caught here
 * and ends the whole parse. Item lists with a default type or a raw count go through _parseItems,
 * which runs ChannelItemBean::fromJson on each object. Strictness differs by record: some names
 * are read with r.text and can throw, others with lenientText and become empty.
 */
#include "bean/channel_bean.h"

#include "bean/json_reader.h"

#include <type_traits>

namespace {

using Json = qy::ordered_json;

// A non-empty text, else none; never throws.
std::optional<QString> nonEmptyText(const JsonReader &r, std::string_view key) {
    const Json *value = r.find(key);
    if (!value || !value->is_string() || value->get_ref<const std::string &>().empty())
        return std::nullopt;
    return JsonRead::toQString(value->get_ref<const std::string &>());
}

// A text, else "" whatever the value is; never throws.
QString lenientText(const JsonReader &r, std::string_view key) {
    const Json *value = r.find(key);
    if (!value || !value->is_string())
        return QString(QLatin1String(""));
    return JsonRead::toQString(value->get_ref<const std::string &>());
}

// Parses each object of a list with parse, keeping what it accepts; other elements are skipped. A value that
// is not a list gives nothing.
template <typename Parse> auto parseObjects(const Json &raw, Parse parse) {
    // The element type follows from what parse returns: an optional of ChannelItemBean gives a
    // QList of ChannelItemBean.
    QList<typename std::invoke_result_t<Parse, const Json &>::value_type> parsed;
    if (!raw.is_array())
        return parsed;
    for (const Json &element : raw) {
        if (!element.is_object())
            continue;
        // An element for which parse returns none is skipped; an exception from parse passes
        // through, and the elements already collected are lost.
        if (auto value = parse(element))
            parsed.append(std::move(*value));
    }
    return parsed;
}

} // namespace

namespace ChannelItemTypes {

std::optional<ChannelItemType> fromValue(const qy::ordered_json &value) {
    const std::optional<qint64> number = JsonRead::integerValue(value);
    // The bounds are the first and last wire values, so a new member needs a higher one. Testing
    // before the cast to int also matters: 4294967297 would otherwise wrap to 1 and read as a
    // podcast.
    if (!number || *number < 1 || *number > 5)
        return std::nullopt;
    return ChannelItemType(int(*number));
}

int value(ChannelItemType type) {
    return int(type);
}

} // namespace ChannelItemTypes

QString toString(ChannelItemType type) {
    switch (type) {
    case ChannelItemType::podcast:
        return QStringLiteral("ChannelItemType.podcast");
    case ChannelItemType::episode:
        return QStringLiteral("ChannelItemType.episode");
    case ChannelItemType::album:
        return QStringLiteral("ChannelItemType.album");
    case ChannelItemType::albumCategory:
        return QStringLiteral("ChannelItemType.albumCategory");
    case ChannelItemType::livestream:
        return QStringLiteral("ChannelItemType.livestream");
    }
    // Reached only by a value outside the enum. Without a default label, compilers can warn when a
    // new member has no case.
    return QString();
}

std::optional<ChannelItemBean> ChannelItemBean::fromJson(const qy::ordered_json &json,
                                                         std::optional<ChannelItemType> defaultType) {
    const JsonReader r(json, "ChannelItemBean");
    const Json *rawType = r.find("itemType");
    // A present itemType is decoded and the default ignored; an absent one takes the default; with
    // neither, a null JSON value is decoded and names no member. With album as the default, an
    // itemType of 9 drops the item, while a missing one makes it an album.
    const std::optional<ChannelItemType> type =
        rawType || !defaultType ? ChannelItemTypes::fromValue(rawType ? *rawType : Json()) : defaultType;
    if (!type)
        return std::nullopt;
    // Type and id are settled before the other texts are read, so an item dropped for lacking
    // either cannot throw over its title or cover.
    std::optional<QString> itemId = nonEmptyText(r, "itemId");
    if (!itemId)
        return std::nullopt;
    ChannelItemBean item;
    item.type = *type;
    item.itemId = std::move(*itemId);
    item.title = r.text("title").value_or(QString(QLatin1String("")));
    item.subtitle = r.text("subtitle");
    item.coverUrl = r.text("coverUrl");
    return item;
}

ChannelItemList ChannelItemBean::_parseItems(const qy::ordered_json &raw, std::optional<ChannelItemType> defaultType) {
    ChannelItemList list;
    // Taken from the raw array before filtering: five entries, two of them without an id, give a
    // rawCount of 5 and three items.
    list.rawCount = raw.is_array() ? qint64(raw.size()) : 0;
    list.items = parseObjects(raw, [defaultType](const Json &element) { return fromJson(element, defaultType); });
    return list;
}

std::optional<ChannelBean> ChannelBean::fromJson(const qy::ordered_json &json) {
    const JsonReader r(json, "ChannelBean");
    std::optional<QString> id = nonEmptyText(r, "id");
    if (!id)
        return std::nullopt;
    ChannelBean channel;
    channel.id = std::move(*id);
    // From here on a wrong type throws, but a channel without an id has already returned none.
    channel.name = r.text("name").value_or(QString(QLatin1String("")));
    r.validateTexts({"description", "coverUrl"});
    r.validateIntegers({"displayOrder"});
    if (const Json *items = r.find("items"))
        channel.items = parseObjects(*items, [](const Json &element) { return ChannelItemBean::fromJson(element); });
    return channel;
}

std::optional<ChannelNavigationBean> ChannelNavigationBean::fromJson(const qy::ordered_json &json) {
    const JsonReader r(json, "ChannelNavigationBean");
    std::optional<QString> id = nonEmptyText(r, "id");
    if (!id)
        return std::nullopt;
    // "description", "coverUrl" and "displayOrder" come along and are not read.
    return ChannelNavigationBean{std::move(*id), lenientText(r, "name")};
}

std::optional<ChannelSectionPreviewBean> ChannelSectionPreviewBean::fromJson(const qy::ordered_json &json) {
    const JsonReader r(json, "ChannelSectionPreviewBean");
    std::optional<QString> categoryId = nonEmptyText(r, "categoryId");
    if (!categoryId)
        return std::nullopt;
    ChannelSectionPreviewBean section;
    section.categoryId = std::move(*categoryId);
    section.title = lenientText(r, "title");
    if (const Json *albums = r.find("albums"))
        section.albums = ChannelItemBean::_parseItems(*albums, ChannelItemType::album).items;
    return section;
}

std::optional<ChannelPageBean> ChannelPageBean::fromJson(const qy::ordered_json &json) {
    const JsonReader r(json, "ChannelPageBean");
    std::optional<QString> id = nonEmptyText(r, "id");
    if (!id)
        return std::nullopt;
    ChannelPageBean page;
    page.id = std::move(*id);
    page.name = lenientText(r, "name");
    // A description of another type leaves the field unset and does not throw.
    if (const Json *description = r.find("description"); description && description->is_string())
        page.description = JsonRead::toQString(description->get_ref<const std::string &>());
    // The loop is written out because BannerBean::fromJson returns a plain banner, while
    // parseObjects expects an optional.
    if (const Json *banners = r.find("banners"); banners && banners->is_array()) {
        for (const Json &element : *banners) {
            if (element.is_object())
                page.banners.append(BannerBean::fromJson(element));
        }
    }
    if (const Json *featured = r.find("featured"))
        page.featured = ChannelItemBean::_parseItems(*featured).items;
    const Json *total = r.find("featuredTotal");
    const std::optional<qint64> featuredTotal = total ? JsonRead::integerValue(*total) : std::nullopt;
    // Must follow the parsing of featured, whose size is the fallback. An integer from the server
    // wins even if it differs from the list; otherwise four entries with one dropped give 3.
    page.featuredTotal = featuredTotal.value_or(qint64(page.featured.size()));
    if (const Json *sections = r.find("sections"))
        page.sections = parseObjects(*sections, &ChannelSectionPreviewBean::fromJson);
    return page;
}

std::optional<ChannelSectionAlbums> ChannelSectionAlbums::fromJson(const qy::ordered_json &json,
                                                                   const QString &sectionId) {
    Q_UNUSED(sectionId);
    const JsonReader r(json, "ChannelSectionAlbums");
    const Json *items = r.find("items");
    // A missing list gives none, whereas an empty one gives a page with no items, so callers can
    // tell the two apart.
    if (!items || !items->is_array())
        return std::nullopt;
    ChannelItemList list = ChannelItemBean::_parseItems(*items, ChannelItemType::album);
    ChannelSectionAlbums albums;
    albums.title = lenientText(r, "title");
    const Json *total = r.find("totalCount");
    // The -1 keeps a missing total distinct from a real total of 0.
    albums.totalCount = (total ? JsonRead::integerValue(*total) : std::nullopt).value_or(-1);
    albums.items = std::move(list.items);
    albums.rawCount = list.rawCount;
    return albums;
}
