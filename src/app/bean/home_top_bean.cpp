/*
 * Turns one JSON object into a home tab of kind category, type-checking further keys that it
 * drops.
 */
#include "bean/home_top_bean.h"

#include "bean/category_bean.h"
#include "bean/json_reader.h"

HomeTopBean HomeTopBean::fromJson(const qy::ordered_json &json) {
    const JsonReader r(json, "HomeTopBean");
    HomeTopBean tab(HomeTabKind::category, r.text("name"), r.text("id"));
    CategoryBean::validateDroppedKeys(r);
    r.validateTexts({"creationTime"});
    return tab;
}
