/*
 * Reads the single flag of the account-name check into a fresh answer.
 */
#include "bean/account_exist_bean.h"

#include "bean/json_reader.h"

AccountExistBean AccountExistBean::fromJson(const qy::ordered_json &json) {
    const JsonReader r(json, "AccountExistBean");
    AccountExistBean answer;
    answer.exist = r.boolean("exist");
    return answer;
}
