#include "download_manager_service.h"

DownloadManagerService &DownloadManagerService::instance() {
    static DownloadManagerService *service = new DownloadManagerService();
    return *service;
}
