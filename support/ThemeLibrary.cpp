/*
 * Loads uxtheme.dll through a replaceable loader and fills a fixed table of function addresses,
 * where slot i holds the function named kEntryPointNames[i] or nullptr. On Windows the platform
 * loader wraps LoadLibraryA, GetProcAddress and FreeLibrary; elsewhere it finds nothing, so the
 * library stays unloaded. The process-wide library and loader are function-local statics, so
 * InitializeThemeSupport must run before any slot is read and FinalizeThemeSupport after the last
 * use.
 */
#include "support/ThemeLibrary.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace quire {
namespace {

// The position of each name here is its slot index; kEntryPointCount bounds the array, so a name
// beyond the count fails to compile.
constexpr const char* kEntryPointNames[ThemeLibrary::kEntryPointCount] = {
    "OpenThemeData",
    "CloseThemeData",
    "DrawThemeBackground",
    "DrawThemeText",
    "GetThemeBackgroundContentRect",
    "GetThemeBackgroundExtent",
    "GetThemePartSize",
    "GetThemeTextExtent",
    "GetThemeTextMetrics",
    "GetThemeBackgroundRegion",
    "HitTestThemeBackground",
    "DrawThemeEdge",
    "DrawThemeIcon",
    "IsThemePartDefined",
    "IsThemeBackgroundPartiallyTransparent",
    "GetThemeColor",
    "GetThemeMetric",
    "GetThemeString",
    "GetThemeBool",
    "GetThemeInt",
    "GetThemeEnumValue",
    "GetThemePosition",
    "GetThemeFont",
    "GetThemeRect",
    "GetThemeMargins",
    "GetThemeIntList",
    "GetThemePropertyOrigin",
    "SetWindowTheme",
    "GetThemeFilename",
    "GetThemeSysColor",
    "GetThemeSysColorBrush",
    "GetThemeSysBool",
    "GetThemeSysSize",
    "GetThemeSysFont",
    "GetThemeSysString",
    "GetThemeSysInt",
    "IsThemeActive",
    "IsAppThemed",
    "GetWindowTheme",
    "EnableThemeDialogTexture",
    "IsThemeDialogTextureEnabled",
    "GetThemeAppProperties",
    "SetThemeAppProperties",
    "GetCurrentThemeName",
    "GetThemeDocumentationProperty",
    "EnableTheming",
};

#ifdef _WIN32
class WindowsLibraryLoader : public LibraryLoader {
 public:
  void* Load(const char* name) override {
    // No "file not found" box on a system without the library.
    const UINT previous = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryA(name);
    // The previous mode is restored so the error-box setting changes only for this one load.
    SetErrorMode(previous);
    return reinterpret_cast<void*>(module);
  }
  void* Resolve(void* library, const char* name) override {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
  }
  void Free(void* library) override { FreeLibrary(static_cast<HMODULE>(library)); }
};
using PlatformLoader = WindowsLibraryLoader;
#else
class AbsentLibraryLoader : public LibraryLoader {
 public:
  void* Load(const char*) override { return nullptr; }
  void* Resolve(void*, const char*) override { return nullptr; }
  void Free(void*) override {}
};
using PlatformLoader = AbsentLibraryLoader;
#endif

}  // namespace

std::span<const char* const, ThemeLibrary::kEntryPointCount> ThemeLibrary::EntryPointNames() {
  return kEntryPointNames;
}

LibraryLoader& PlatformLibraryLoader() {
  static PlatformLoader loader;
  return loader;
}

void LoadThemeLibrary(ThemeLibrary& library, LibraryLoader& loader) {
  // The slots are cleared first so that a failed load leaves no addresses from an earlier load
  // behind.
  library.loaded = false;
  library.entry_points.fill(nullptr);
  library.handle = loader.Load("uxtheme.dll");
  if (library.handle == nullptr) return;
  for (std::size_t slot = 0; slot < ThemeLibrary::kEntryPointCount; ++slot) {
    // A name the library lacks leaves its slot nullptr, yet the library still counts as loaded, so
    // a set flag does not promise that any given slot is filled.
    library.entry_points[slot] = loader.Resolve(library.handle, kEntryPointNames[slot]);
  }
  library.loaded = true;
}

void FreeThemeLibrary(ThemeLibrary& library, LibraryLoader& loader) {
  // Only a loaded library is freed, so a second call, or a call after a failed load, does nothing.
  if (!library.loaded) return;
  library.loaded = false;
  loader.Free(library.handle);
  library.handle = nullptr;
  library.entry_points.fill(nullptr);
}

ThemeLibrary& ProcessThemeLibrary() {
  static ThemeLibrary library;
  return library;
}

void InitializeThemeSupport() {
  LoadThemeLibrary(ProcessThemeLibrary(), PlatformLibraryLoader());
}
void FinalizeThemeSupport() {
  FreeThemeLibrary(ProcessThemeLibrary(), PlatformLibraryLoader());
}

}  // namespace quire
