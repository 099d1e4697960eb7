/*
 * Each activation is counted before the preset failure is checked, so refused attempts count too,
 * and the refusal reaches the caller when the task is awaited.
 */
#include "audio_session_plugin.h"

QCoro::Task<> AudioSessionPlugin::activate() {
    ++_activations;
    if (!_failure.isEmpty())
        throw AudioSessionError(_failure.toStdString());
    co_return;
}
