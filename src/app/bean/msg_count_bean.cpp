/*
 * Reads a single counter; an absent or null count gives 0.
 */
#include "bean/msg_count_bean.h"

#include "bean/json_reader.h"

MsgCountBean MsgCountBean::fromJson(const qy::ordered_json &json) {
    const JsonReader r(json, "MsgCountBean");
    MsgCountBean counter;
    counter.count = r.integer("count");
    return counter;
}
