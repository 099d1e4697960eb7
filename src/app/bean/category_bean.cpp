/*
 * Reads a category's name and id, then hands the same reader to a separate check of the keys that
 * are not kept, so that another parser of this shape can run the check by itself.
 */
#include "bean/category_bean.h"

#include "bean/json_reader.h"

CategoryBean CategoryBean::fromJson(const qy::ordered_json &json) {
    const JsonReader r(json, "CategoryBean");
    CategoryBean category;
    category.name = r.text("name");
    category.id = r.text("id");
    validateDroppedKeys(r);
    return category;
}

void CategoryBean::validateDroppedKeys(const JsonReader &r) {
    r.validateIntegers({"categoryType", "rank", "likedCount", "sharedCount", "categoryLevelType", "oldCategoryId"});
    r.validateTexts({"description", "logo", "banner", "playerCountStr", "parentId", "lastModificationTime",
                     "lastModifierId", "creatorId"});
    r.validateBooleans({"hidden", "home", "top"});
}
