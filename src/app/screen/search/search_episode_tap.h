#pragma once

#include "bean/audio_bean.h"

#include <QList>

class QWidget;

// What a tap on a search result's episode does: a video, article, picture or other episode opens its page; an
// audio (or untyped) one opens its page too when it is already queued or no engine exists, else the episodes
// loaded so far play as a new queue from the tapped one.
void openSearchEpisode(QWidget *context, const QList<AudioBean> &episodes, int index);
