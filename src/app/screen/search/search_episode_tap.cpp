/*
 * Chooses between opening one episode and starting a list from it, depending on the episode's kind
 * and the player's queue.
 */
#include "screen/search/search_episode_tap.h"

#include "service/audio_player_service.h"
#include "utils/app_utils.h"
#include "utils/episode_navigation_utils.h"

void openSearchEpisode(QWidget *context, const QList<AudioBean> &episodes, int index) {
    // An index outside the list is ignored without a message.
    if (index < 0 || index >= episodes.size())
        return;
    const AudioBean episode = episodes.at(index);
    if (EpisodeNavigationUtils::opensOwnPage(episode)) {
        EpisodeNavigationUtils::navigateToEpisode(context, episode);
        return;
    }
    const auto *engine = dynamic_cast<const AudioPlayerService *>(AppUtils::instance().playerService);
    // The engine is null when the service is missing or of another type. A result of -1 means the
    // episode isn't queued, and a missing id is looked up as an empty string.
    if (!engine || engine->findPlayTagInQueue(episode.id.value_or(QString())) != -1) {
        EpisodeNavigationUtils::navigateToEpisode(context, episode);
        return;
    }
    EpisodeNavigationUtils::navigateToEpisodeList(context, episodes, index);
}
