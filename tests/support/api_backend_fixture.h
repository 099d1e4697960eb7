#pragma once

#include "fake_backend.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "net/app_net.h"

#include <QString>
#include <QWidget>

#include <string>

// What a repository test stands on: preferences open, the API override on a fake backend, and a fresh AppNet
// that reads it. page is a view to hand to methods that show an overlay.
struct ApiBackendFixture {
    TestEnv env;
    FakeBackend server;
    QWidget page;

    ApiBackendFixture() {
        if (!server.start())
            qFatal("fake backend did not start");
        awaitTask(UserData::getInstance());
        awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, QString::fromStdString(server.baseUrl())));
        AppNet::resetForTests();
    }
    // Every request to path answers with status and body.
    void answer(const std::string &method, const std::string &path, int status, const QString &body) {
        server.route(method, path, [=](const FakeRequest &) {
            FakeResponse response;
            response.status = status;
            response.body = body.toStdString();
            return response;
        });
    }
    FakeRequest last() const { return server.requests().back(); }
};
