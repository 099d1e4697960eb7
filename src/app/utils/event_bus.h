#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

#include <type_traits>
#include <utility>

// The application-wide changes that screens and services hear about without knowing each other.
struct LoginStateChangedEvent {
    bool isLoggedIn = true;
};
struct LogoutEvent {};
struct EpisodeFavoriteChangedEvent {
    QString episodeId;
    bool isFavorite = false; // the server's answer to the toggle
};
struct AlbumFavoriteChangedEvent {
    QString albumId;
    bool isFavorite = false;
};
struct LivestreamFavoriteChangedEvent {};
struct PodcastSubscriptionChangedEvent {};

Q_DECLARE_METATYPE(LoginStateChangedEvent)
Q_DECLARE_METATYPE(LogoutEvent)
Q_DECLARE_METATYPE(EpisodeFavoriteChangedEvent)
Q_DECLARE_METATYPE(AlbumFavoriteChangedEvent)
Q_DECLARE_METATYPE(LivestreamFavoriteChangedEvent)
Q_DECLARE_METATYPE(PodcastSubscriptionChangedEvent)

// The process-wide broadcast of application events: one signal per event class.
//
// Delivery is always queued: emit_() hands a copy of the event to every listener connected at that moment,
// and each listener runs in a later turn of the event loop, in emission order, never inside emit_(). A
// listener that connects later gets nothing (no replay). Listen with on<Event>(context, ...): it makes the
// connection queued, and a destroyed context drops what was still on its way. The signals are private, so
// nothing but the bus emits them.
class EventBus : public QObject {
    Q_OBJECT
public:
    static EventBus &instance();

    // "emit" is Qt's keyword, hence the underscore.
    void emit_(const LoginStateChangedEvent &event) { emit loginStateChanged(event, QPrivateSignal()); }
    void emit_(const LogoutEvent &event) { emit logout(event, QPrivateSignal()); }
    void emit_(const EpisodeFavoriteChangedEvent &event) { emit episodeFavoriteChanged(event, QPrivateSignal()); }
    void emit_(const AlbumFavoriteChangedEvent &event) { emit albumFavoriteChanged(event, QPrivateSignal()); }
    void emit_(const LivestreamFavoriteChangedEvent &event) { emit livestreamFavoriteChanged(event, QPrivateSignal()); }
    void emit_(const PodcastSubscriptionChangedEvent &event) {
        emit podcastSubscriptionChanged(event, QPrivateSignal());
    }

    // Calls listener(const Event &) for every later Event, in a later loop turn, while context lives.
    template <class Event, class Listener> QMetaObject::Connection on(const QObject *context, Listener &&listener) {
        return connect(
            this, signalOf<Event>(), context,
            [fn = std::forward<Listener>(listener)](const Event &event) mutable { fn(event); }, Qt::QueuedConnection);
    }

signals:
    void loginStateChanged(const LoginStateChangedEvent &event, QPrivateSignal);
    void logout(const LogoutEvent &event, QPrivateSignal);
    void episodeFavoriteChanged(const EpisodeFavoriteChangedEvent &event, QPrivateSignal);
    void albumFavoriteChanged(const AlbumFavoriteChangedEvent &event, QPrivateSignal);
    void livestreamFavoriteChanged(const LivestreamFavoriteChangedEvent &event, QPrivateSignal);
    void podcastSubscriptionChanged(const PodcastSubscriptionChangedEvent &event, QPrivateSignal);

private:
    EventBus();

    template <class Event> static constexpr auto signalOf() {
        if constexpr (std::is_same_v<Event, LoginStateChangedEvent>)
            return &EventBus::loginStateChanged;
        else if constexpr (std::is_same_v<Event, LogoutEvent>)
            return &EventBus::logout;
        else if constexpr (std::is_same_v<Event, EpisodeFavoriteChangedEvent>)
            return &EventBus::episodeFavoriteChanged;
        else if constexpr (std::is_same_v<Event, AlbumFavoriteChangedEvent>)
            return &EventBus::albumFavoriteChanged;
        else if constexpr (std::is_same_v<Event, LivestreamFavoriteChangedEvent>)
            return &EventBus::livestreamFavoriteChanged;
        else {
            static_assert(std::is_same_v<Event, PodcastSubscriptionChangedEvent>, "not an application event");
            return &EventBus::podcastSubscriptionChanged;
        }
    }
};
