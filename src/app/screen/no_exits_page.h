#pragma once

#include "route/router.h"

#include <QWidget>

// The page for a location no route matches: a back button, "页面不存在" and a way home.
class NoExitsPage : public QWidget {
    Q_OBJECT
public:
    explicit NoExitsPage(const RouteState &state, QWidget *parent = nullptr);

    const RouteState &state() const { return _state; }

private:
    RouteState _state;
};
