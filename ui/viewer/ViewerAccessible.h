// The viewer's text view on the accessibility bus: a screen reader reads
// its text, caret and selection, and hears when a match is selected.
#pragma once

namespace veradiroz::ui {

// Installs, once, the factory that gives every TextView its accessible
// text interface.
void InstallViewerAccessibility();

}  // namespace veradiroz::ui
