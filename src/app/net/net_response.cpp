#include "net_response.h"

nlohmann::ordered_json NetResponse::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["status"] = status;
    json["message"] = message ? nlohmann::ordered_json(message->toStdString()) : nlohmann::ordered_json();
    json["error_code"] = errorCode;
    json["data"] = data;
    return json;
}
