#pragma once

#include <QCoroTask>
#include <QWidget>

class AccountDeletionViewModel;
class CircularProgressIndicator;
class PageTitleBar;
class QAbstractButton;
class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QVBoxLayout;

// The account deletion ("/mine/account-deletion"): a spinner while the request is looked up, then either the
// request form (warnings, reason, password, terms, "确认删除账户") or the status view of the request, from which a
// pending request can be taken back. The typed password and reason and the terms box live as long as the page.
class AccountDeletionPage : public QWidget {
    Q_OBJECT
public:
    explicit AccountDeletionPage(QWidget *parent = nullptr);
    ~AccountDeletionPage() override;

    AccountDeletionViewModel *viewModel() const { return _viewModel; }
    PageTitleBar *titleBar() const { return _bar; }
    CircularProgressIndicator *spinner() const { return _spinner; }
    QScrollArea *formView() const { return _form; }
    QScrollArea *statusView() const { return _status; }
    // The box of "重要提示", shown only with warnings.
    QWidget *warningBox() const { return _warnings; }
    QStringList warningLines() const;
    QPlainTextEdit *reasonController() const { return _reason; }
    QLineEdit *passwordController() const { return _password; }
    QCheckBox *termsBox() const { return _terms; }
    QAbstractButton *deleteButton() const { return _delete; }

    QCoro::Task<> _confirmDeletion();
    QCoro::Task<> _showCancelDialog();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildForm();
    void render();

    AccountDeletionViewModel *_viewModel;
    bool _loadStarted = false;
    PageTitleBar *_bar = nullptr;
    CircularProgressIndicator *_spinner = nullptr;
    QWidget *_spinnerArea = nullptr;
    QScrollArea *_form = nullptr;
    QScrollArea *_status = nullptr;
    QWidget *_warnings = nullptr;
    QVBoxLayout *_warningLines = nullptr;
    QPlainTextEdit *_reason = nullptr;
    QLineEdit *_password = nullptr;
    QAction *_passwordTick = nullptr;
    QCheckBox *_terms = nullptr;
    QAbstractButton *_delete = nullptr;
    // The record the status view was last built for, so an unrelated change does not rebuild it.
    QString _statusKey;
};
