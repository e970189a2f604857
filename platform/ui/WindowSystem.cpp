/*
 * Decides which window backend the program runs on and creates it, using compile-time flags for
 * the backends built and environment variables read through a replaceable getenv.
 * CreateWindowBackend falls back to the headless backend whenever the chosen system is not the one
 * built.
 */
#include "platform/ui/WindowSystem.h"

#include <cstdlib>
#include <string>

#include "platform/HeadlessForms.h"
#ifdef ZELVORA_WITH_QT
#include "platform/qt/QtBackend.h"
#endif
#ifdef ZELVORA_WITH_WIN32
#include "platform/win32ui/Win32Backend.h"
#endif

namespace {

bool Set(const char* value) {
  // A variable counts as set only when it is present and non-empty.
  return value && *value;
}

}  // namespace

bool QtWindowsBuilt() {
#ifdef ZELVORA_WITH_QT
  return true;
#else
  return false;
#endif
}

bool Win32WindowsBuilt() {
#ifdef ZELVORA_WITH_WIN32
  return true;
#else
  return false;
#endif
}

TWindowSystem ChooseWindowSystem(const std::function<const char*(const char*)>& getenv) {
  if (Win32WindowsBuilt()) {
    const char* forced = getenv("ZELVORA_UI");
    // A Windows build never chooses Qt; any value but headless keeps the native windows.
    const bool headless = Set(forced) && std::string(forced) == "headless";
    return headless ? TWindowSystem::Headless : TWindowSystem::Win32;
  }
  if (!QtWindowsBuilt()) return TWindowSystem::Headless;
  const std::string forced = Set(getenv("ZELVORA_UI")) ? getenv("ZELVORA_UI") : "";
  if (forced == "qt") return TWindowSystem::Qt;
  if (forced == "headless") return TWindowSystem::Headless;
  const char* platform = getenv("QT_QPA_PLATFORM");
  // rfind at position 0 is a prefix test, so a platform value that starts with offscreen and
  // carries options after it also counts.
  const bool offscreen = Set(platform) && std::string(platform).rfind("offscreen", 0) == 0;
  if (offscreen || Set(getenv("DISPLAY")) || Set(getenv("WAYLAND_DISPLAY")))
    return TWindowSystem::Qt;
  return TWindowSystem::Headless;
}

std::unique_ptr<TWindowBackend> CreateWindowBackend(int& argc, char** argv, std::istream* input,
                                                    std::ostream* output) {
#if defined(ZELVORA_WITH_WIN32)
  (void)argc;
  (void)argv;
  if (ChooseWindowSystem() == TWindowSystem::Win32) return std::make_unique<TWin32Backend>();
#elif defined(ZELVORA_WITH_QT)
  if (ChooseWindowSystem() == TWindowSystem::Qt) return std::make_unique<TQtBackend>(argc, argv);
#else
  (void)argc;
  (void)argv;
#endif
  return std::make_unique<THeadlessBackend>(input, output);
}
