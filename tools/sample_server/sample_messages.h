#pragma once

#include "fake_content_endpoints.h"
#include "json/json.h"

#include <string>
#include <vector>

class FakeBackend;

// Comments and replies, podcast and app feedback with its support chat, the two notification lists (with unread
// entries to start with), picture uploads kept in memory and served back, guest device registration and share
// links. Everything lives in memory for as long as the server runs.
// extraComments join the seeded comments, in creation order. New comments and replies are the signed-in
// account's (tokenAccounts says which account holds the bearer token; without it the token names the account). A
// guest reads comments and replies, registers its device and makes share links; writing a comment, its feedback,
// its notifications and uploads answer it 401. An app comment with a "repliedCommentId" is a reply in that feedback's
// support chat.
void installSampleMessages(FakeBackend &backend, std::vector<qy::ordered_json> extraComments = {},
                           FakeTokenAccounts tokenAccounts = {});

// Where the server serves the picture uploaded as that resource, from its base.
std::string sampleUploadPath(const std::string &resourceId);

// The feedback whose support chat the sample seeds with pictures and replies from both sides.
std::string sampleFeedbackChatId();

// A fault of the feedback endpoints, to watch a form's submission fail: every picture upload answered without a
// resource id, or every podcast comment answered with an empty id.
enum class SampleFeedbackFault { none, uploadWithoutId, commentWithEmptyId };
// Installs it over the routes of installSampleMessages; none leaves them as they are.
void installSampleFeedbackFault(FakeBackend &backend, SampleFeedbackFault fault);
