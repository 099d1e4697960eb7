#include "vexo_service_io.h"

#include "utils/log_utils.h"

VexoService &VexoService::instance() {
    static VexoService service;
    return service;
}

QCoro::Task<> VexoService::initialize() {
    const VexoException error = VexoException::unsupported();
    LogUtils::vexo(QStringLiteral("initialize failed: ") + QString::fromUtf8(error.what()));
    throw error;
    co_return;
}
