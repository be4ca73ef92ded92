#pragma once
// The labels of the updaters' windows: plain text, optionally bold, coloured by a status look;
// and the look every updater window shares.

#include "UpdateSequence.h"

#include <QLabel>
#include <QRect>
#include <QString>

namespace SerUpdate {

// A plain-text label named name on parent at where; its text is never read as HTML.
QLabel* makeLabel(QWidget* parent, const QString& text, const QRect& where, const QString& name,
                  bool bold = false);
// Shows look's text in look's colour.
void applyLook(QLabel* label, const TStatusLook& look);
// The updaters' window icon and font.
void applyWindowLook(QWidget* window);

} // namespace SerUpdate
