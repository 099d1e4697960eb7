#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QWidget;

// The profile page's state: the stored gender and age range with their row texts, the four texts read once from
// the stored profile, and the changes of gender, age range and avatar. A change goes to the server first; only
// the one changed value is then stored. Closing the page cancels nothing: a change under way still stores what
// the server answered, and touches this model only while it lives.
class EditProfileViewModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxGender = 2;

    explicit EditProfileViewModel(QObject *parent = nullptr);

    int gender = 0;
    int ageRange = 0;
    bool genderBusy = false;
    bool ageRangeBusy = false;
    QString avatarUrl;
    QString userNameText;
    QString genderText;
    QString emailText;
    QString idText;
    QString ageRangeText;
    const QStringList ageRangeLabels{QStringLiteral("20岁以下"), QStringLiteral("20-30 岁"), QStringLiteral("30-40 岁"),
                                     QStringLiteral("40-50 岁"), QStringLiteral("50-60 岁"), QStringLiteral("60以上")};

    // The avatar, account name, e-mail and public id as stored (the keys "displayId" and "nickName" are swapped
    // on purpose: the name is under "displayId", the public id under "nickName").
    void readStoredProfile();

    // Ignored while the same change runs, for a value out of range and for the stored value; 0 goes as null.
    QCoro::Task<> editUserGender(QWidget *context, int value);
    QCoro::Task<> editUserAge(QWidget *context, int value);
    // Uploads the compressed picture, deletes it once the upload ends and shows the uploaded one; with a resource
    // id the avatar change follows, not awaited.
    QCoro::Task<> uploadFileToService(QWidget *context, QString path);
    QCoro::Task<> editUserIcon(QWidget *context, QString resourceId);

    void _updateSelectionLabels();

signals:
    void changed();

private:
    enum class Field { gender, ageRange };
    // The steps after a change is accepted run on the captured values: the model may be gone by then.
    static QCoro::Task<> editValue(QPointer<EditProfileViewModel> self, QPointer<QWidget> context, Field field,
                                   int value);
    static QCoro::Task<> upload(QPointer<EditProfileViewModel> self, QPointer<QWidget> context, QString path);
    static QCoro::Task<> changeIcon(QPointer<EditProfileViewModel> self, QPointer<QWidget> context, QString resourceId);
};
