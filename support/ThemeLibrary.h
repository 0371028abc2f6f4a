// The theme library loader: at program start it loads the desktop's theme
// library, if there is one, and resolves its entry points by name; at the
// end it releases it. Where no such library exists (any desktop but
// Windows) nothing loads and nothing is reported: the toolkit draws the
// controls in the desktop's style by itself. No part of the reader calls the
// entry points; they are resolved for components that may draw themed parts.
#pragma once

#include <array>
#include <span>

namespace quire {

// Loads shared libraries and resolves their functions; the platform's by
// default, a fake in tests.
class LibraryLoader {
 public:
  virtual ~LibraryLoader() = default;
  // The library's handle, or nullptr. Must not show any message box.
  virtual void* Load(const char* name) = 0;
  // The function's address, or nullptr when the library lacks it.
  virtual void* Resolve(void* library, const char* name) = 0;
  virtual void Free(void* library) = 0;
};

// The loader of the platform: uxtheme.dll on Windows (with open-file error
// boxes switched off while it loads); elsewhere a loader that finds nothing.
LibraryLoader& PlatformLibraryLoader();

struct ThemeLibrary {
  static constexpr std::size_t kEntryPointCount = 46;
  // The names resolved, "OpenThemeData" to "EnableTheming", in slot order.
  static std::span<const char* const, kEntryPointCount> EntryPointNames();

  void* handle = nullptr;
  bool loaded = false;
  std::array<void*, kEntryPointCount> entry_points{};
};

// Loader start: clears the loaded flag, loads the library and, when it
// loaded, resolves every entry point (a missing one leaves its slot empty)
// and sets the flag.
void LoadThemeLibrary(ThemeLibrary& library, LibraryLoader& loader);
// Loader end: when the flag is set, clears it and releases the library.
void FreeThemeLibrary(ThemeLibrary& library, LibraryLoader& loader);

// The process's theme library, loaded by the program's start-up and freed
// at its end through the platform loader.
ThemeLibrary& ProcessThemeLibrary();
void InitializeThemeSupport();
void FinalizeThemeSupport();

}  // namespace quire
