// Tests that need the window system bring it up with Application->Initialize. This
// environment takes it down again after the last test, while the toolkit's own globals
// still exist (at static destruction they may be gone).
#include "Application.h"

#include <gtest/gtest.h>

namespace {

class TWindowSystemEnvironment : public ::testing::Environment {
public:
  void TearDown() override { Application->Terminate(); }
};

[[maybe_unused]] const auto* const Registered =
    ::testing::AddGlobalTestEnvironment(new TWindowSystemEnvironment);

} // namespace
