#include "utils/document_utils.h"

#include "bean/audio_bean.h"
#include "utils/log_utils.h"

void DocumentUtils::openEpisodeDocuments(QWidget *, const AudioBean &episode) {
    if (episode.attachments.isEmpty())
        return;
    debugPrint(QStringLiteral("DocumentUtils.openEpisodeDocuments: ") + episode.id.value_or(QString()));
}
