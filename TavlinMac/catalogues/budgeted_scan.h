#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "TavlinMac/catalogues/catalogue_roots.h"

namespace tavlin {

// Whether this process may read a file, judged from its mode and owner as a scan has them, without
// another system call. Read once per scan; the open of a download makes the final check.
class ReadAccess {
  public:
    ReadAccess();
    bool allows(const struct statx& info) const;

  private:
    uid_t uid_;
    gid_t gid_;
    std::vector<gid_t> groups_;
};

// One entry met by a scan, with its status read without following a link.
struct ScanEntry {
    int directory = -1;  // the open directory holding it
    std::string_view name;
    const std::string* directoryPath = nullptr;  // canonical path of that directory
    int depth = 0;                               // 0: directly in the root
    const struct statx* info = nullptr;
    const ReadAccess* access = nullptr;

    bool readable() const { return access->allows(*info); }

    bool isDirectory() const { return S_ISDIR(info->stx_mode); }
    bool isLink() const { return S_ISLNK(info->stx_mode); }
    bool isRegular() const { return S_ISREG(info->stx_mode); }
    std::string path() const {
        return *directoryPath + (*directoryPath == "/" ? "" : "/") + std::string(name);
    }
};

// The denied-folder record: each root kind refused at its own level, once, in the order met.
struct DeniedFolders {
    std::set<std::string> seen;
    std::vector<std::string> denied;
    void note(MacMediaFolder folder);
};

// The statx fields a scan asks for.
inline constexpr unsigned kScanStatxMask =
    STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_CTIME | STATX_BTIME | STATX_INO;

// The scan both catalogues share: roots in order, each granted the entries still left divided by
// the roots still to come; in each directory the entries in the file system's order (every one
// counts), then the subdirectories remembered for descent, down to maxDepth. Hidden entries (a
// leading ".") are counted and passed over. A root that refuses its own listing is noted as denied.
class BudgetedScan {
  public:
    // Decides about one entry; true remembers a directory for descent.
    using Visitor = std::function<bool(const CatalogueRoot& root, const ScanEntry& entry)>;

    BudgetedScan(int budget, int maxDepth) : budget_(budget), maxDepth_(maxDepth) {}

    // Roots that are not existing directories are left out silently.
    void run(const std::vector<CatalogueRoot>& roots, const Visitor& visit);

    int scannedEntries() const { return scanned_; }
    DeniedFolders& deniedFolders() { return denied_; }
    const ReadAccess& access() const { return access_; }

  private:
    bool exhausted() const { return scanned_ >= budget_ || rootScanned_ >= rootBudget_; }
    void scanDirectory(const CatalogueRoot& root, const std::string& path, int depth, const Visitor& visit);

    int budget_;
    int maxDepth_;
    int scanned_ = 0;
    int rootScanned_ = 0;
    int rootBudget_ = 0;
    DeniedFolders denied_;
    ReadAccess access_;
};

}  // namespace tavlin
