// The Win32 window backend: native windows for the forms (through the
// W32Ui layer), the thread's message queue as the message pump, one-shot
// system timers and the system's message boxes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/Forms.h"
#include "platform/win32ui/Win32Ui.h"

// One window: the native controls of a TForm's definition, kept in step with
// the form's state, forwarding the user's clicks, row and folder choices and
// close box to the form.
class TWin32WindowView : public TDrawingView {
 public:
  explicit TWin32WindowView(TForm& form);

  void Show() override;
  void Hide() override;

 private:
  void Build(const TControlState& control);
  int Id(const std::string& name) const;
  void ShowVisible(const TControlState& control) override;
  void ShowCaption(const TControlState& control) override;
  void ShowPosition(const TControlState& control) override;
  void ShowGauge(const TControlState& control) override;
  void ShowRows(const TControlState& control) override;
  void ShowCurrentRow(const TControlState& control) override;
  void ShowFolder(const TControlState& control) override;

  // The folder tree: the drives as roots ("C:"), children read whenever a
  // node opens, hidden folders left out; every node knows its Windows path.
  void AddDrives(int tree);
  void Populate(int tree, W32Ui::TItem node);
  void Forget(int tree, W32Ui::TItem node);
  W32Ui::TItem Child(int tree, W32Ui::TItem parent, const std::string& name) const;
  bool SelectPath(int tree, const std::string& windowsPath);

  TForm& FForm;
  std::unique_ptr<W32Ui::TWindow> FWindow;
  std::map<std::string, int> FIds;
  std::map<int, std::string> FNames;
  std::map<W32Ui::TItem, std::string> FPaths;
  std::string FEditing;  // the edit box whose typing is being passed on
};

class TWin32Backend : public TWindowBackend {
 public:
  TWin32Backend();

  std::unique_ptr<TWindowView> CreateView(TForm& form) override;
  void ProcessMessages() override;
  void Sleep(uint32_t milliseconds) override;
  void Run(TApplication& application) override;
  void MessageBox(const std::string& title, const std::string& text, TMsgIcon icon) override;
  void TimerChanged(TTimer& timer) override;
  void TimerDestroyed(TTimer& timer) override;

 private:
  struct TTimerSlot {
    uintptr_t Id = 0;
    bool Armed = false;
  };
  void Tick(uintptr_t id);
  void Arm(TTimer& timer, TTimerSlot& slot);

  std::unique_ptr<W32Ui::TPump> FPump;
  // One one-shot system timer per enabled window timer, armed again after
  // each tick while the window timer stays enabled.
  std::map<TTimer*, TTimerSlot> FTimers;
  uintptr_t FNextTimerId = 1;
};
