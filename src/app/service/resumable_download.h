#pragma once

#include <QString>

#include <optional>

// Whether url is an address the download transfer can fetch: scheme http or https with a non-empty host.
// Null, unparsable text, local file paths and other schemes give false.
bool isDownloadableUrl(const std::optional<QString> &url);
