#pragma once

#include <QString>

class QWidget;
struct AudioBean;

// Opens an episode's documents (handouts, attachments).
class DocumentUtils {
public:
    // STAND-IN until the documents opener exists: only logs the episode's id as
    // "DocumentUtils.openEpisodeDocuments: " + id. Episodes without attachments do nothing.
    static void openEpisodeDocuments(QWidget *context, const AudioBean &episode);
};
