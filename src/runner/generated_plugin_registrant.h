#pragma once

class PluginRegistry;

// Registers the platform plugins on the engine's registry, in their fixed order, each under
// its class name.
void RegisterGeneratedPlugins(PluginRegistry &registry);
