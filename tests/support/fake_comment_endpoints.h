#pragma once

// The episode comment endpoints of the REST service: the comment pages of an episode and the reply pages of a
// comment (SkipCount, MaxResultCount), comments and replies created by the caller, and deletion of the caller's
// own ones. Qt-free, shared by the tests and the sample server.

#include "json/json.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

class FakeBackend;
struct FakeRequest;

struct FakeCommentSeed {
    // Top-level comments per episode id, in the order the pages give them (newest first). An entry may repeat,
    // as a service that pages a moving list does.
    std::map<std::string, qy::ordered_json> episodeComments;
    // Replies per comment id, oldest first.
    std::map<std::string, qy::ordered_json> replies;
    // The signed-in user a request comes from, "" for a guest. By default the bearer token is the user's id.
    std::function<std::string(const FakeRequest &)> callerOf;
    // The name new comments carry for a user id.
    std::function<std::string(const std::string &)> nameOf;
};

// A comment record as the service sends it; an empty repliedCommentId makes a top-level comment.
qy::ordered_json fakeComment(const std::string &id, const std::string &text, const std::string &commenterId,
                             const std::string &commenterName, const std::string &creationTime,
                             const std::string &repliedCommentId = {}, int replyCount = 0);

class FakeComments {
public:
    virtual ~FakeComments() = default;
    // The stored replies of a comment and comments of an episode, as they stand.
    virtual qy::ordered_json repliesOf(const std::string &commentId) const = 0;
    virtual qy::ordered_json commentsOf(const std::string &episodeId) const = 0;
};

// Installs the routes on backend; the returned state is shared with them.
std::shared_ptr<FakeComments> installFakeCommentEndpoints(FakeBackend &backend, FakeCommentSeed seed);
