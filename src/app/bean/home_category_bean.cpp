#include "bean/home_category_bean.h"

#include "bean/json_reader.h"

HomeCategoryBean HomeCategoryBean::fromJson(const qy::ordered_json &json) {
    const JsonReader r(json, "HomeCategoryBean");
    HomeCategoryBean block;
    block.category = r.record<CategoryBean>("category");
    // Albums in any other shape than a list leave the block without albums; the block itself still shows.
    if (const JsonReader::Json *albums = r.find("albums"); albums && albums->is_array()) {
        block.albums.reserve(qsizetype(albums->size()));
        r.forEachObject(*albums, "albums",
                        [&](const JsonReader::Json &album) { block.albums.append(AlbumBean::fromJson(album)); });
    }
    return block;
}
