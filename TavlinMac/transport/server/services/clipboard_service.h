#pragma once

#include <string>

namespace tavlin {

// The pasteboard for the clipboard, upload and delivery routes and for delivering text.
class ClipboardService {
  public:
    virtual ~ClipboardService() = default;

    // Replaces the clipboard's content by `text` as plain text, waiting at most `timeout` seconds
    // for the GUI thread; true when the clipboard took it. Without a clipboard nothing is written.
    virtual bool writeString(const std::string& /*text*/, double /*timeout*/) { return false; }
};

}  // namespace tavlin
