#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace Quillon {

// The one way the configurator shows a message box, so that tests can read and answer them.
namespace Message {

enum class Kind { Error, Warning, Question, Information };

// Shows an error box with one OK button.
void Error(QWidget* parent, const QString& text);
// Shows a warning box with one OK button.
void Warning(QWidget* parent, const QString& text);
// Asks a Yes/No question; true for Yes.
bool Question(QWidget* parent, const QString& text);

// Replaces the real boxes (tests): the handler receives each box and returns the answer to a
// question (ignored for the others). An empty handler restores the real boxes.
using Handler = std::function<bool(Kind, const QString&)>;
void Set_Handler(Handler handler);

} // namespace Message
} // namespace Quillon
