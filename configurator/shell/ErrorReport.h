#pragma once

#include <QString>
#include <functional>

namespace Quillon {

// The application's general error report: shows an unforeseen error's own text in a modal
// error box; the event loop then carries on.
void Report_Error(const QString& text);

// Runs an event handler's work; an exception ends it and reaches the general error report.
// Returns false when the work ended with an error.
bool Run_Guarded(const std::function<void()>& work);

} // namespace Quillon
