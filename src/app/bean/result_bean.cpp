/*
 * Reads the one flag of the answer through a JsonReader.
 */
#include "bean/result_bean.h"

#include "bean/json_reader.h"

ResultBean ResultBean::fromJson(const qy::ordered_json &json) {
    const JsonReader r(json, "ResultBean");
    ResultBean answer;
    answer.succeed = r.boolean("succeed");
    return answer;
}
