#pragma once

#include "bean/attachments_bean.h"
#include "utils/document_utils.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

#include <functional>

// One attachment in the documents sheet: its icon in a small rounded tile, the display name, the description in
// grey under it (at most two lines) and a chevron. Announced as a button with the display name.
class DocumentSelectionItem : public QAbstractButton {
    Q_OBJECT
public:
    DocumentSelectionItem(const AttachmentsBean &attachment, int index, QWidget *parent = nullptr);

    const QString &displayName() const { return _displayName; }
    DocumentUtils::DocumentIcon icon() const { return _icon; }
    int index() const { return _index; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override { return {360, heightForWidth(360)}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AttachmentsBean _attachment;
    int _index;
    QString _displayName;
    DocumentUtils::DocumentIcon _icon;
};

// The sheet that lists an episode's attachments: a header with a folder icon, "选择文档" and a close button, then
// one item per attachment. It takes the height its items need; a tap on an item hands it to onChosen.
class DocumentSelectionSheet : public QWidget {
    Q_OBJECT
public:
    using Chosen = std::function<void(const AttachmentsBean &attachment, int index)>;

    DocumentSelectionSheet(const QList<AttachmentsBean> &attachments, Chosen onChosen, QWidget *parent = nullptr);

    QList<DocumentSelectionItem *> items() const { return _items; }
    QAbstractButton *closeButton() const { return _closeButton; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override { return {480, heightForWidth(480)}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<DocumentSelectionItem *> _items;
    QAbstractButton *_closeButton = nullptr;
    QWidget *_list = nullptr;
};
