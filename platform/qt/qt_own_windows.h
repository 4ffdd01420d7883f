#pragma once

#include "platform/own_windows.h"

namespace tavlin {

// The application's Qt widget windows.
class QtOwnWindows final : public OwnWindows {
  public:
    bool perform(OwnWindowCommand command, const std::function<void()>& beforeClose) override;
};

}  // namespace tavlin
