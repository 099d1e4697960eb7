#pragma once

#include "fake_content_endpoints.h"

#include <functional>
#include <string>

class FakeBackend;

// The sample account's sign-in name and password, printed by the server at start.
extern const char *const kSampleAccountName;
extern const char *const kSampleAccountPassword;
// Its user id, which the server gives it at sign-in.
extern const char *const kSampleAccountId;

// The account and account-deletion endpoints over accounts kept in memory, starting with the sample account.
// The sample account's name and password go to console at once. Registration, password-reset and e-mail-change codes go
// to console (one line each), since there is no mail. Profile and deletion calls answer 401 without a token the server
// issued. A deletion is scheduled 90 days after its request. Returns which account holds a token, for the endpoints
// that keep a signed-in listener's own things.
FakeTokenAccounts installSampleAccount(FakeBackend &backend, std::function<void(const std::string &line)> console);
