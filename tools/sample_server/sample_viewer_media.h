#pragma once

#include <string>

// The bytes of a file of tools/sample_server/media, compiled in; "" for an unknown name.
std::string sampleViewerMedia(const std::string &name);
