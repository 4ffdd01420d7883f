#pragma once

namespace tavlin {

// The pasteboard for the clipboard, upload and delivery routes; the server only holds it.
class ClipboardService {
  public:
    virtual ~ClipboardService() = default;
};

}  // namespace tavlin
