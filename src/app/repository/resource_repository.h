#pragma once

#include "bean/source_result_bean.h"

#include <QCoroTask>
#include <QString>

class QWidget;

// Uploads of local files (pictures for feedback, the support chat and the avatar). Stateless.
class ResourceRepository {
public:
    static const QString uploadPath; // "/api/podcast-management/resource/create-app-resource"

    // The stored resource; the empty record for a failed request. A file that cannot be read raises that error
    // (after the overlay is gone).
    QCoro::Task<SourceResultBean> uploadFileToService(QWidget *context, QString filePath, bool showGlobalLoader = true);
};
