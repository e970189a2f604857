// The native windows under test: the Win32 backend on a virtual display
// (xvfb-run from ctest), a temporary drive C: holding the suite's folders, a
// virtual clock for the runs' pauses, a recording `net`, and the windows
// found, read and clicked through the system's messages (NativeProbe).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/win32ui/Win32Backend.h"
#include "tests/support/TestSupport.h"
#include "tests/support/win32/NativeProbe.h"

// Every text of the form's window, shown or not, fits its control at the
// control's font, and every control its panel: nothing is cut off.
inline void ExpectTextsFit(const std::string& form) {
  const std::vector<std::string> names = NativeProbe::ControlNames(form);
  ASSERT_FALSE(names.empty()) << form;
  for (const std::string& name : names) {
    const NativeProbe::TControlInfo control = NativeProbe::Control(form, name);
    EXPECT_LE(control.NeededWidth, control.Width) << name << " is too narrow for its text";
    EXPECT_LE(control.NeededHeight, control.Height) << name << " is too low for its text";
    EXPECT_TRUE(control.Left >= 0 && control.Top >= 0 &&
                control.Left + control.Width <= control.ParentWidth &&
                control.Top + control.Height <= control.ParentHeight)
        << name << " runs past its panel";
  }
}

class Win32Test : public ::testing::Test {
 protected:
  Win32Test() : Clock(EncodeDate(2024, 3, 7) + EncodeTime(9, 5, 30, 0)), Net(Drive) {
    SetClock(&Clock);
  }
  ~Win32Test() override { SetClock(nullptr); }

  void MakeSuiteFolders() {
    Drive.MakeFolder("Zelvora/Data");
    Drive.MakeFolder("Zelvora/Yedek");
  }

  TTempDrive Drive;
  TVirtualClock Clock;
  TRecordingNet Net;
  TWin32Backend Backend;
};
