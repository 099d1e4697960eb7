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
    // "download-transfers" in the private root: the journals of downloads whose older copies may be removed.
    static QString transferJournals();

    // The application's own folder among the user's documents, which holds the downloaded media ("audio",
    // "video") and the handout snapshots ("transcript"). A download replaces whatever file stands at its
    // target, so these folders must not mix with the user's own files: they live in a folder of the
    // application's name, not directly in Documents. Created with its parents when missing.
    static QString applicationDocuments();
};
