/*
 * Reads one history entry with its nested album and episode, then type-checks the keys it drops.
 * Since those checks run before the return, a wrong type there still discards the entry already
 * filled in.
 */
#include "bean/play_history_bean.h"

#include "bean/json_reader.h"

PlayHistoryBean PlayHistoryBean::fromJson(const qy::ordered_json &json) {
    const JsonReader r(json, "PlayHistoryBean");
    PlayHistoryBean entry;
    entry.episodeId = r.text("episodeId");
    entry.albumId = r.text("albumId");
    entry.lastPlayedTime = r.text("lastPlayedTime");
    entry.id = r.text("id");
    entry.currentDuration = r.integer("currentDuration");
    entry.totalDuration = r.integer("totalDuration");
    entry.finished = r.boolean("finished");
    entry.completedCount = r.integer("completedCount");
    // Absent or null leaves album and episode without a value, so users of an entry must test
    // both.
    entry.album = r.record<AlbumBean>("album");
    entry.episode = r.record<AudioBean>("episode");
    r.validateTexts({"ownerId", "playlistId", "finishedTime", "firstCompletedTime"});
    r.validateIntegers({"duration", "platformType"});
    return entry;
}
