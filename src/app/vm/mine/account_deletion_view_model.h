#pragma once

#include "bean/account_deletion_bean.h"
#include "repository/account_repository.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

class QWidget;

// The account deletion page's state: the account's deletion request (none when there is none), the preview shown
// with the request form, and the terms box. Nothing on the device changes with any state of the request: no
// answer signs the listener out or leaves the page.
class AccountDeletionViewModel : public QObject {
    Q_OBJECT
public:
    explicit AccountDeletionViewModel(QObject *parent = nullptr);

    AccountRepository repository;
    bool isLoading = false;
    std::optional<AccountDeletionRequestBean> deletionStatus;
    std::optional<DataDeletionPreviewBean> deletionPreview;
    bool acceptTerms = false;

    // The request, or without one the preview; a spinner meanwhile.
    QCoro::Task<> loadData();
    void setAcceptTerms(bool value);
    QCoro::Task<> requestDeletion(QWidget *context, QString password, QString reason);
    QCoro::Task<> cancelDeletion(QWidget *context, QString password, QString reason);

    // The toast for a failed request or cancellation, chosen by keywords in the error's text (any case).
    static QString failureMessage(AccountRepository::DeletionCall call, const QString &errorText);

signals:
    void changed();
};
