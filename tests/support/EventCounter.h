#pragma once
// Counts the events of one type that reach an object, for as long as the counter lives.

#include <QEvent>
#include <QObject>

namespace QuillonTest {

class EventCounter : public QObject {
public:
    EventCounter(QObject* watched, QEvent::Type type) : watched_(watched), type_(type) {
        watched_->installEventFilter(this);
    }
    ~EventCounter() override { watched_->removeEventFilter(this); }

    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == watched_ && event->type() == type_)
            ++count;
        return false;
    }

private:
    QObject* watched_;
    QEvent::Type type_;
};

} // namespace QuillonTest
