// What only another user or another mount shows: roots refused at their own level (in a child that
// drops to an unprivileged user when the tests run as root), and a volume mounted below a root (a
// tmpfs in a private mount namespace of a child), which stays outside the catalogue.
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "TavlinMac/catalogues/catalogue_paths.h"
#include "TavlinMac/catalogues/mac_file_catalogue.h"
#include "TavlinMac/catalogues/mac_media_catalogue.h"
#include "tests/catalogues/catalogue_home.h"

namespace tavlin {
namespace {

constexpr uid_t kNobody = 65534;

// Runs body in a forked child and returns what it wrote: the child's report of what it saw.
std::string inChild(const std::function<std::string()>& body) {
    int pipeFDs[2];
    if (::pipe(pipeFDs) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFDs[0]);
        const std::string report = body();
        const ssize_t written = ::write(pipeFDs[1], report.data(), report.size());
        ::_exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
    }
    ::close(pipeFDs[1]);
    std::string report;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(pipeFDs[0], buffer, sizeof buffer)) > 0)
        report.append(buffer, static_cast<size_t>(got));
    ::close(pipeFDs[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return report;
}

// Drops to an unprivileged user when running as root; false when that fails.
bool dropPrivileges() {
    if (::geteuid() != 0) return true;
    return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
}

std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts) out += (out.empty() ? "" : ",") + part;
    return out;
}

template <typename Result>
std::string describe(const Result& result) {
    std::vector<std::string> names;
    for (const auto& item : result.items) names.push_back(item.name);
    std::sort(names.begin(), names.end());
    return "items=" + join(names) + " total=" + std::to_string(result.totalCount) +
           " denied=" + join(result.deniedFolders);
}

TEST(CatalogueDenialTest, OnlyRootsRefusedAtTheirOwnLevelAreReported) {
    CatalogueHome home;
    writeFile(home.desktop / "private.txt", "x");
    writeFile(home.documents / "open.txt", "x");
    writeFile(home.documents / "Locked" / "hidden.txt", "x");
    writeFile(home.pictures / "photo.png", std::string(600, 'p'));
    writeFile(home.downloads / "shot.png", std::string(600, 'd'));
    for (const auto& refused : {home.desktop, home.documents / "Locked", home.pictures}) {
        std::filesystem::permissions(refused, std::filesystem::perms::none);
    }
    MacFileCatalogue files({{{MacMediaFolder::desktop, home.desktop},
                             {MacMediaFolder::documents, home.documents},
                             {MacMediaFolder::pictures, home.pictures}}},
                           home.staging);
    MacMediaCatalogue media(
        {{{MacMediaFolder::pictures, home.pictures}, {MacMediaFolder::downloads, home.downloads}}});

    const std::string report = inChild([&] {
        if (!dropPrivileges()) return std::string("could not drop privileges");
        return describe(files.list(MacMediaFolder::all, std::nullopt, MacFileCategory::all, 30)) + " | " +
               describe(media.list(MacMediaFolder::pictures, 30)) + " | " +
               describe(media.list(MacMediaFolder::all, 30));
    });
    EXPECT_EQ(report,
              "items=open.txt total=1 denied=desktop,pictures | items= total=0 denied=pictures | "
              "items=shot.png total=1 denied=pictures");
    for (const auto& refused : {home.desktop, home.documents / "Locked", home.pictures}) {
        std::filesystem::permissions(refused, std::filesystem::perms(0755));
    }
}

TEST(CatalogueDeviceTest, AVolumeMountedBelowARootStaysOutside) {
    CatalogueHome home;
    writeFile(home.documents / "local.txt", "x");
    const std::filesystem::path mountPoint = home.documents / "Mounted";
    std::filesystem::create_directories(mountPoint);
    const std::string report = inChild([&]() -> std::string {
        if (::unshare(CLONE_NEWNS) != 0)
            return "skip: no private mount namespace (" + std::string(strerror(errno)) + ")";
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tavlin-test", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0) {
            return "skip: no tmpfs can be mounted (" + std::string(strerror(errno)) + ")";
        }
        writeFile(mountPoint / "remote.txt", "on another device");
        writeFile(mountPoint / "remote.png", std::string(600, 'r'));
        MacFileCatalogue files({{{MacMediaFolder::documents, home.documents}}}, home.staging);
        MacMediaCatalogue media({{{MacMediaFolder::documents, home.documents}}});
        const std::string remote = canonicalCataloguePath(mountPoint / "remote.txt");
        return describe(files.list(MacMediaFolder::all, std::nullopt, MacFileCategory::all, 30)) + " | " +
               describe(media.list(MacMediaFolder::all, 30)) +
               " | inside=" + std::to_string(files.roots().contains(remote)) + " mountpoint-inside=" +
               std::to_string(files.roots().contains(canonicalCataloguePath(mountPoint)));
    });
    if (report.starts_with("skip:")) GTEST_SKIP() << report;
    EXPECT_EQ(report,
              "items=local.txt total=1 denied= | items= total=0 denied= | inside=0 mountpoint-inside=0");
}

}  // namespace
}  // namespace tavlin
