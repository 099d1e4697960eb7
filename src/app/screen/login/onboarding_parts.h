#pragma once

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

class QPushButton;
class QToolButton;
class QWidget;

// What the two onboarding pages after a registration share: the picture behind them, the top row with the back
// arrow and "跳过", and the primary pill button at the bottom.
namespace OnboardingParts {

inline constexpr int kSideMargin = 15;
inline constexpr int kTopRowHeight = 56;
// The colour the picture fades into at its bottom; the page goes on in it below the picture, so that white cards
// and chips stand out everywhere.
inline constexpr QRgb kPageColour = 0xFFF3F5FB;

// The picture "images/login/bg_login_rec.webp" drawn for a page of that size: covering it whole (cropped evenly
// at the sides or the bottom), or across its width from the top, the rest left to the page's own background.
QImage background(QSize size, bool cover);

// The row at the top: "返回" at the left (it pops the page) and the grey "跳过" at the right, whose click the page
// connects.
QWidget *topRow(QWidget *parent, QPushButton **skip);
// Bold white text on the primary colour, pill-shaped, 48 high.
QPushButton *pillButton(const QString &text, const QString &name, QWidget *parent);

} // namespace OnboardingParts
