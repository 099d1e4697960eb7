#pragma once

#include <QWidget>

class SettingRow;

// The terms page ("/mine/service"): the user agreement and the privacy policy, each opened in the web page at the
// address the server settings stored (read when the page is built; "" when none is stored).
class MyServicePage : public QWidget {
    Q_OBJECT
public:
    explicit MyServicePage(QWidget *parent = nullptr);

    SettingRow *userAgreementRow() const { return _agreement; }
    SettingRow *privacyPolicyRow() const { return _privacy; }

private:
    SettingRow *_agreement = nullptr;
    SettingRow *_privacy = nullptr;
};
