#include "bean/verification_bean.h"

#include "bean/json_reader.h"

VerificationBean VerificationBean::fromJson(const qy::ordered_json &json) {
    const JsonReader r(json, "VerificationBean");
    VerificationBean answer;
    answer.succeed = r.boolean("succeed");
    // Not kept, but a wrong type still rejects the answer.
    r.validateTexts({"code"});
    return answer;
}
