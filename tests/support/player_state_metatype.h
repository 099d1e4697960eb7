#pragma once

#include "interfaces/audio_player.h"

#include <QMetaType>

#include <optional>

// A player state that may be absent, as the player widgets' tests pass it through their data tables.
Q_DECLARE_METATYPE(std::optional<AudioProcessingState>)
