#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tavlin {

// Guesses which presentation file a program shows, since its windows do not tell: the first ".pptx"
// that the program, or a process it started, holds open; else the newest recently used ".pptx" whose
// file name appears in the front window's title.
class PresentationDocumentFinder {
  public:
    struct Places {
        std::filesystem::path procRoot = "/proc";
        // The desktop's list of recently used files (XBEL); empty: $XDG_DATA_HOME/recently-used.xbel.
        std::filesystem::path recentlyUsed;
    };

    PresentationDocumentFinder() : PresentationDocumentFinder(Places{}) {}
    explicit PresentationDocumentFinder(Places places);

    std::optional<std::filesystem::path> find(int32_t pid, const std::string& windowTitle) const;

    std::optional<std::filesystem::path> openPresentation(int32_t pid) const;
    std::optional<std::filesystem::path> recentPresentationNamedIn(const std::string& windowTitle) const;

  private:
    Places places_;
};

}  // namespace tavlin
