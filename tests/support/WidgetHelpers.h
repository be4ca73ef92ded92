#pragma once
// Helpers for driving windows in widget tests: answering message boxes and modal dialogs.

#include "shell/MessageSeam.h"

#include <QApplication>
#include <QList>
#include <QPair>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace QuillonTest {

// Records every message box and answers questions with `answer`, for the lifetime of the object.
class MessageRecorder {
public:
    explicit MessageRecorder(bool answer = true) : answer_(answer) {
        Quillon::Message::Set_Handler([this](Quillon::Message::Kind kind, const QString& text) {
            messages.append({kind, text});
            return answer_;
        });
    }
    ~MessageRecorder() { Quillon::Message::Set_Handler({}); }
    void setAnswer(bool answer) { answer_ = answer; }
    QStringList texts() const {
        QStringList list;
        for (const auto& m : messages)
            list.append(m.second);
        return list;
    }

    QList<QPair<Quillon::Message::Kind, QString>> messages;

private:
    bool answer_;
};

// Runs `action` on the modal dialog that the next step opens, once it is shown.
inline void When_Modal_Shown(std::function<void(QWidget*)> action) {
    QTimer::singleShot(0, [action] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog) { // not shown yet: try again on the next pass of the event loop
            When_Modal_Shown(action);
            return;
        }
        action(dialog);
    });
}

template <typename T> T* Child(QWidget* parent, const char* name) {
    return parent->findChild<T*>(QString::fromLatin1(name));
}

} // namespace QuillonTest
