/*
 * Converts the probe configuration between JSON, text and its record. tryParseText parses the text
 * and passes the result to tryParse, which wraps the throwing fromJson, so callers of either get a
 * whole configuration or none. No target is caught on its own: a single one with a wrong type
 * discards everything, unlike a malformed candidate group.
 */
#include "cdn_probe_config_bean.h"

#include "bean/json_reader.h"

#include <exception>

using qy::ordered_json;

CdnProbeConfigBean CdnProbeConfigBean::fromJson(const ordered_json &json) {
    const JsonReader reader(json, "CdnProbeConfigBean");
    CdnProbeConfigBean config;
    config.enabled = reader.boolean("enabled");
    config.configVersion = reader.text("configVersion").value_or(QString());
    config.sampleRate = reader.real("sampleRate");
    config.dailyCap = reader.integer("dailyCap");
    if (const ordered_json *targets = reader.find("targets"); targets && targets->is_array()) {
        for (const ordered_json &element : *targets) {
            if (element.is_object())
                config.targets << CdnProbeTargetBean::fromJson(element);
        }
    }
    return config;
}

std::optional<CdnProbeConfigBean> CdnProbeConfigBean::tryParse(const ordered_json &json) {
    if (!json.is_object())
        return std::nullopt;
    try {
        return fromJson(json);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

std::optional<CdnProbeConfigBean> CdnProbeConfigBean::tryParseText(const QString &text) {
    if (text.isEmpty())
        return std::nullopt;
    try {
        // A string_view does not own its bytes, so the array stays in a local until parsing is
        // done.
        const QByteArray utf8 = text.toUtf8();
        // parseJson runs outside the try block of tryParse, which is why this method needs its
        // own.
        return tryParse(qy::parseJson(std::string_view(utf8.constData(), std::size_t(utf8.size()))));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

ordered_json CdnProbeConfigBean::toJson() const {
    ordered_json json = ordered_json::object();
    json["enabled"] = enabled;
    json["configVersion"] = configVersion.toStdString();
    json["sampleRate"] = double(sampleRate);
    json["dailyCap"] = dailyCap;
    ordered_json list = ordered_json::array();
    for (const CdnProbeTargetBean &target : targets)
        list.push_back(target.toJson());
    json["targets"] = std::move(list);
    return json;
}
