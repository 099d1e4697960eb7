#pragma once

#include <QString>

#include "json/json_fwd.h"

#include <optional>
#include <utility>

// The kind of a home top tab. It never travels; only identity is compared.
enum class HomeTabKind { recommend, channel, category };

// One top tab of the home tab: the fixed first tab, one per channel, or a legacy category tab from the server.
struct HomeTopBean {
    HomeTabKind kind = HomeTabKind::category;
    std::optional<QString> name;
    std::optional<QString> id;

    HomeTopBean() = default;
    HomeTopBean(HomeTabKind kind, std::optional<QString> name, std::optional<QString> id)
        : kind(kind), name(std::move(name)), id(std::move(id)) {}

    // Tabs from the server are always of kind category.
    static HomeTopBean fromJson(const qy::ordered_json &json);

    bool operator==(const HomeTopBean &) const = default;
};
