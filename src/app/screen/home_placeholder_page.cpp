/*
 * Builds one centred label in a vertical layout that fills the page and follows its size; parent
 * ownership frees both, so nothing is stored or cleaned up.
 */
#include "screen/home_placeholder_page.h"

#include "design/my_theme.h"

#include <QLabel>
#include <QVBoxLayout>

HomePlaceholderPage::HomePlaceholderPage(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("HomePlaceholderPage"));
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("青屿听坊"), this);
    title->setObjectName(QStringLiteral("appTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setFont(MyTheme::getInstance().lightTheme.font(TextRole::titleLarge, 2.0));
    layout->addWidget(title);
}
