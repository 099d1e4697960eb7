#pragma once

#include <QCoroTask>
#include <QWidget>

class EditProfileViewModel;
class PageTitleBar;
class ProfileAvatarButton;
class ProfileRow;

// The profile ("/mine/editProfile"): the avatar, which opens the picture source sheet, and six rows: the account
// name and the public id as stored, gender and age range with their pickers, the e-mail (to its change page) and
// the password change. The avatar, gender and age range go to the server; e-mail and password have pages of their
// own.
class EditProfilePage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSideMargin = 15;
    static constexpr int kAvatarAreaHeight = 190;

    explicit EditProfilePage(QWidget *parent = nullptr);
    ~EditProfilePage() override;

    EditProfileViewModel *viewModel() const { return _viewModel; }
    PageTitleBar *titleBar() const { return _bar; }
    ProfileAvatarButton *avatarButton() const { return _avatar; }
    ProfileRow *userNameRow() const { return _userName; }
    ProfileRow *idRow() const { return _id; }
    ProfileRow *genderRow() const { return _gender; }
    ProfileRow *ageRow() const { return _age; }
    ProfileRow *emailRow() const { return _email; }
    ProfileRow *passwordRow() const { return _password; }

    QCoro::Task<> showGenderPickerDialog();
    QCoro::Task<> showAgePickerDialog();
    QCoro::Task<> showPicSelectorDialog();
    // The picked picture compressed and, when that worked, uploaded (not awaited); "图片异常" when it did not.
    QCoro::Task<> _compressImage(QString path);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildContent();
    void render();

    EditProfileViewModel *_viewModel;
    bool _profileRead = false;
    PageTitleBar *_bar = nullptr;
    ProfileAvatarButton *_avatar = nullptr;
    ProfileRow *_userName = nullptr;
    ProfileRow *_id = nullptr;
    ProfileRow *_gender = nullptr;
    ProfileRow *_age = nullptr;
    ProfileRow *_email = nullptr;
    ProfileRow *_password = nullptr;
};
