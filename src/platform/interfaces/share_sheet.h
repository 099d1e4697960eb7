#pragma once

#include <QCoroTask>
#include <QObject>
#include <QRect>
#include <QString>

#include <optional>

struct ShareRequest {
    QString text;
    QString subject;
    // The control the sheet was opened from, in global coordinates: a hint for sheets that open as a popover.
    std::optional<QRect> origin;
};

// The system share sheet.
class IShareSheet : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~IShareSheet() override;

    // Completes when the sheet has closed; throws std::runtime_error when it cannot be shown.
    virtual QCoro::Task<> share(ShareRequest request) = 0;
};
