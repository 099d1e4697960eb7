#pragma once

#include <QCoroTask>
#include <QWidget>

class QLabel;
class QPushButton;
class ScanAppBar;

// Explains the route codes and opens the scanner. Closes with no result.
class ImproveNetworkStabilityPage : public QWidget {
    Q_OBJECT
public:
    explicit ImproveNetworkStabilityPage(QWidget *parent = nullptr);

    ScanAppBar *appBar() const { return _appBar; }
    QWidget *card() const { return _card; }
    QLabel *message() const { return _message; }
    QPushButton *addButton() const { return _add; }
    // The snack bar of the page's window, while one shows.
    QWidget *snackBar() const;

    // Pushes a scanner page straight onto the stack (not by route) and says "配置成功" when it closes
    // with a result.
    QCoro::Task<> openScanner();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutCard();

    ScanAppBar *_appBar;
    QWidget *_card;
    QLabel *_message;
    QPushButton *_add;
};
