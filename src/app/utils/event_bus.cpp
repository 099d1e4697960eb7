#include "event_bus.h"

EventBus &EventBus::instance() {
    static EventBus *bus = new EventBus; // lives for the whole process, never closed
    return *bus;
}

EventBus::EventBus() {
    // Queued connections copy their arguments: the types must be known to the meta-type system.
    qRegisterMetaType<LoginStateChangedEvent>();
    qRegisterMetaType<LogoutEvent>();
    qRegisterMetaType<EpisodeFavoriteChangedEvent>();
    qRegisterMetaType<AlbumFavoriteChangedEvent>();
    qRegisterMetaType<LivestreamFavoriteChangedEvent>();
    qRegisterMetaType<PodcastSubscriptionChangedEvent>();
}
