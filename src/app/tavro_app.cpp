#include "tavro_app.h"

#include <QLabel>
#include <QVBoxLayout>

TavroApp::TavroApp(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TavroApp"));
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("青屿听坊"), this);
    title->setAlignment(Qt::AlignCenter);
    QFont font = title->font();
    font.setPointSize(font.pointSize() * 2);
    title->setFont(font);
    layout->addWidget(title);
}
