// One listing of the document catalogue, list(all, 30), over a fixture tree of 6,000 entries in four
// roots, beside the least any scan of that tree must do: a bare readdir and fstatat walk of the same
// folders in the same run. The target is at most twice the bare walk.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "TavlinMac/catalogues/mac_file_catalogue.h"
#include "bench/ratio_reporter.h"

namespace {

using namespace tavlin;

constexpr int kRoots = 4;
constexpr int kFoldersPerRoot = 10;
constexpr int kFilesPerFolder = 149;  // 4 × (10 folders + 10 × 149 files) = 6,000 entries

struct Tree {
    std::filesystem::path base;
    std::vector<std::pair<MacMediaFolder, std::filesystem::path>> roots;

    Tree() {
        char pattern[] = "/tmp/tavlin-catalogue-bench-XXXXXX";
        base = ::mkdtemp(pattern);
        const MacMediaFolder kinds[kRoots] = {MacMediaFolder::desktop, MacMediaFolder::downloads,
                                              MacMediaFolder::documents, MacMediaFolder::pictures};
        const char* extensions[] = {"pdf", "txt", "docx", "png", "mp4", "zip", "md"};
        for (int r = 0; r < kRoots; ++r) {
            const auto root = base / ("root" + std::to_string(r));
            roots.emplace_back(kinds[r], root);
            for (int f = 0; f < kFoldersPerRoot; ++f) {
                const auto folder = root / ("folder" + std::to_string(f)) / "";
                std::filesystem::create_directories(folder);
                for (int i = 0; i < kFilesPerFolder; ++i) {
                    const std::string name = "file" + std::to_string(i) + "." + extensions[i % 7];
                    const int fd =
                        ::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                    if (fd >= 0 && ::write(fd, "content", 7) == 7) ::close(fd);
                }
            }
        }
    }
    ~Tree() {
        std::error_code ignored;
        std::filesystem::remove_all(base, ignored);
    }
};

Tree& tree() {
    static Tree shared;
    return shared;
}

// Reads every directory and the status of every entry, following no link, and nothing more.
int64_t bareWalk(const std::string& path, int depth) {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return 0;
    int64_t count = 0;
    std::vector<std::string> subdirectories;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        struct stat info {};
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        ++count;
        if (S_ISDIR(info.st_mode) && depth < 3) subdirectories.push_back(path + "/" + entry->d_name);
    }
    ::closedir(dir);
    for (const auto& sub : subdirectories) count += bareWalk(sub, depth + 1);
    return count;
}

void BM_BareWalk(benchmark::State& state) {
    Tree& t = tree();
    for (auto _ : state) {
        int64_t entries = 0;
        for (const auto& [kind, root] : t.roots) entries += bareWalk(root, 0);
        benchmark::DoNotOptimize(entries);
    }
}
BENCHMARK(BM_BareWalk)->Unit(benchmark::kMillisecond);

void BM_ListAll30(benchmark::State& state) {
    Tree& t = tree();
    MacFileCatalogue catalogue(t.roots, t.base / "staging");
    for (auto _ : state) {
        auto result = catalogue.list(MacMediaFolder::all, std::nullopt, MacFileCategory::all, 30);
        benchmark::DoNotOptimize(result);
        if (result.totalCount != kRoots * kFoldersPerRoot * kFilesPerFolder)
            state.SkipWithError("wrong count");
    }
}
BENCHMARK(BM_ListAll30)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return bench_support::runWithRatios(
        argc, argv, {{"list(all, 30) / bare readdir + fstatat walk", "BM_ListAll30", "BM_BareWalk", 2.0}});
}
