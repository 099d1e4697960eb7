#pragma once

#include "bean/def_user_bean.h"

#include <QCoroTask>
#include <QString>

#include "json/json.h"

// Guest device registration. Stateless: construct one where it is needed.
class MeRepository {
public:
    static const QString devicePath; // "/api/podcast-management/device"

    // POSTs body (an empty map) and reads the new guest device id from the answer's "id"; the empty record (id
    // null) for a failed request or an answer that is not an object.
    QCoro::Task<DefUserBean> createDefUserIdByNoLogin(qy::ordered_json body);
};
