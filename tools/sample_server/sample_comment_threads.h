#pragma once

#include "json/json.h"

#include <string>
#include <vector>

// The sample account as a commenter: its comments are the ones the signed-in listener may delete.
extern const char *const kSampleCommenterId;

// The episode whose comments fill three pages (10, 10 and 3 entries, newest first).
std::string sampleThreadEpisodeId();

// The comment threads of that episode in creation order, oldest first, replies included: one entry of the third
// page repeats the id of a comment on the first page, as a list that moves between reads does; comments with
// no, 2 and 9 replies; some comments and replies by the sample account.
std::vector<qy::ordered_json> sampleCommentThreads();
