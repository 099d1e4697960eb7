#pragma once

#include "interfaces/media_item.h"
#include "service/audio_player_service.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>

class CircularProgressIndicator;
class HomeParentViewModel;
class RotationController;

// One tab of the home shell's bottom bar: its icon (the selected or the plain picture, 21 × 21) over its label on
// one line, shrunk to fit, in the primary colour when selected and grey otherwise. It is one accessible button
// with the label and the selected state; Tab reaches it, and Enter or Space taps it. A press shows a rounded
// highlight that fades out over 200 ms.
class HomeBottomTab : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kIconSide = 21;
    static constexpr QRgb kPlainColor = 0xFFABACAC;

    HomeBottomTab(QString plainIcon, QString selectedIcon, int index, const QString &label, QWidget *parent = nullptr);

    int index() const { return _index; }
    QString label() const { return text(); }
    bool isSelected() const { return _selected; }
    void setSelected(bool selected);
    // The picture drawn now.
    QString iconPath() const { return _selected ? _selectedIcon : _plainIcon; }
    // The highlight's strength, 0 when none shows.
    double highlight() const { return _highlight; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    QFont labelFont() const;
    QImage iconImage(const QString &path) const;

    QString _plainIcon;
    QString _selectedIcon;
    int _index;
    bool _selected = false;
    double _highlight = 0;
    QVariantAnimation _fade;
};

// The bar itself: the surface colour, a grey hairline across its top at the window's width, and the row of
// entries under it.
class HomeBottomBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 65;
    // 65 for the row and 0.1 for the hairline, in whole pixels.
    static constexpr int kBarHeight = 66;
    static constexpr double kHairline = 0.1;

    explicit HomeBottomBar(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The play disc in the middle of the bar, one painted widget: the progress ring of the current episode, the
// album picture turning while audio plays, and on top either the small spinner while the last episode is being
// restored, or the button that opens the audio player. It never plays or pauses by itself.
class HomePlayDisc : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 48;
    static constexpr double kRingRadius = 22;
    static constexpr double kRingWidth = 3;
    static constexpr int kIconSide = 40;
    static constexpr double kIconOpacity = 0.7;
    // How far the picture turns over one cycle of the rotation controller.
    static constexpr double kTurnsPerCycle = 1.57079635;

    HomePlayDisc(RotationController *rotation, HomeParentViewModel *parentViewModel, QWidget *parent = nullptr);

    AudioPlayerService *engine() const { return _engine; }
    double progress() const { return _progress; }
    // The picture's turn in degrees.
    double angle() const;
    QString iconUrl() const { return _iconUrl; }
    // The top layer: exactly one of the two is shown.
    QAbstractButton *playButton() const { return _button; }
    QWidget *loadingBox() const { return _loadingBox; }
    bool showsPause() const { return _playing; }

    static QString playingLabel();
    static QString pausedLabel();
    static QString loadingLabel();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void bind(AudioPlayerService *engine);
    QCoro::Task<> bindWhenEngineReady();
    void followMediaItem();
    void followPlayerState();
    void followPosition();
    void followLoading();

    QPointer<AudioPlayerService> _engine;
    bool _bound = false;
    RotationController *_rotation;
    QPointer<HomeParentViewModel> _parentViewModel;
    double _progress = 0;
    bool _playing = false;
    QString _iconUrl;
    QAbstractButton *_button;
    QWidget *_loadingBox;
    CircularProgressIndicator *_spinner;
};
