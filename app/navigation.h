// The navigation bar's items, in order: the one place where the caption of
// every page is written. A page registers under one of these captions
// (LUMARIN_REGISTER_PAGE in app/page.h); registering under any other text
// fails at once, so a misspelt caption cannot hide a page.
#pragma once

#include <QString>
#include <span>

namespace lumarin {

struct NavEntry {
  const char* group;    // the group's caption (UTF-8)
  const char* caption;  // the item's caption = the caption of the page it opens
  const char* hint;     // the item's tooltip; empty for none
};

// The four groups' items, top to bottom.
std::span<const NavEntry> NavigationEntries();

// True when `caption` is the caption of a navigation item.
bool IsNavigationCaption(const QString& caption);

// The two items the main window serves itself: the home picture and the
// item that closes the window.
// (UTF-8; constants, so that they can be read during static initialisation.)
inline constexpr char kHomeCaption[] = "首页";
inline constexpr char kExitCaption[] = "退出(E&xit)";

}  // namespace lumarin
