#pragma once

#include "json/json.h"

#include <vector>

class FakeBackend;

// Comments and replies, podcast and app feedback with its support chat, the two notification lists (with unread
// entries to start with), picture uploads kept in memory and served back, guest device registration and share
// links. Everything lives in memory for as long as the server runs.
// extraComments join the seeded comments, in creation order.
void installSampleMessages(FakeBackend &backend, std::vector<qy::ordered_json> extraComments = {});
