#pragma once

#include "vm/base/feedback_base_view_model.h"

#include <QList>
#include <QStringList>

// The app feedback form: one of six types, the description and up to three screenshots, sent as app feedback
// through the shared submission of the base.
class MyFeedbackViewModel : public FeedbackBaseViewModel {
    Q_OBJECT
public:
    using FeedbackBaseViewModel::FeedbackBaseViewModel;

    // The type a form sends when no chip of typeList is selected: "建议".
    static constexpr int kDefaultCommentType = 3;

    // Indexes into typeList of the selected chip; always one entry.
    QList<int> checkTypeList{2};

    // "Bug", "吐槽", "建议", "功能异常", "课程内容", "其他": index i is the server's app comment type i + 1.
    QStringList typeList() const;
    // Makes the index the only selected type (the selected one again keeps it) and notifies; an index outside
    // typeList changes nothing.
    void addCheckTypeList(int index);

    // {"text", "appCommentType"}: 1 + the first of the indexes 0 to 5 that checkTypeList holds, else 3.
    qy::ordered_json buildSubmitParams() override;

protected:
    QCoro::Task<std::optional<QString>> submitFeedback(QWidget *context, qy::ordered_json body) override;
};
