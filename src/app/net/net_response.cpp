/*
 * Builds the JSON form of a failed request, writing null for an absent message so the key stays.
 */
#include "net_response.h"

qy::ordered_json NetResponse::toJson() const {
    qy::ordered_json json = qy::ordered_json::object();
    json["status"] = status;
    json["message"] = message ? qy::ordered_json(message->toStdString()) : qy::ordered_json();
    json["error_code"] = errorCode;
    json["data"] = data;
    return json;
}
