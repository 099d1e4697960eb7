#pragma once

#include <QString>

// The application's private data folder and the folders inside it. Each path is created with its
// parents when missing; throws std::runtime_error when it cannot be.
class AppFilePaths {
public:
    // "kwim-private" in the application-support folder.
    static QString privateRoot();
    // "documents" in the private root.
    static QString privateDocuments();
};
