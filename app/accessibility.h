#pragma once

namespace korvo {

// What a screen reader needs beyond what the controls tell of themselves: the main window reads
// as a window, and the toolbar's Folder button can be pressed, not only opened as a menu.
// Safe to call more than once.
void installAccessibility();

} // namespace korvo
