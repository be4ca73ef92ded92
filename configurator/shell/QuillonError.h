#pragma once

#include <QString>
#include <stdexcept>

namespace Quillon {

// An unforeseen failure (a file that cannot be written, XML that does not parse). It ends the
// event handler that raised it and reaches the application's general error report.
class QuillonError : public std::runtime_error {
public:
    explicit QuillonError(const QString& message)
        : std::runtime_error(message.toStdString()), text_(message) {}

    // The text shown to the user.
    const QString& text() const { return text_; }

private:
    QString text_;
};

} // namespace Quillon
