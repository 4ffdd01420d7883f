// Downloads of catalogue files by a simulated phone over loopback, through the server's streamed
// download and the raw stream it is handed: the size limit, package archives and their staged copies,
// and files swapped after listing.
#include <archive.h>
#include <archive_entry.h>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "TavlinMac/catalogues/catalogue_paths.h"
#include "TavlinMac/catalogues/mac_file_catalogue.h"
#include "base/file_io.h"
#include "kit/crypto.h"
#include "tests/catalogues/catalogue_home.h"
#include "tests/support/stream_transfer_rig.h"
#include "tests/support/wait_until.h"

namespace tavlin {
namespace {

// Entry name → content of a zip archive; directories map to "/".
std::map<std::string, std::string> zipEntries(const std::string& zip) {
    std::map<std::string, std::string> entries;
    struct archive* reader = archive_read_new();
    archive_read_support_format_zip(reader);
    if (archive_read_open_memory(reader, zip.data(), zip.size()) == ARCHIVE_OK) {
        archive_entry* entry = nullptr;
        while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
            std::string content;
            char buffer[4096];
            la_ssize_t got;
            while ((got = archive_read_data(reader, buffer, sizeof buffer)) > 0)
                content.append(buffer, static_cast<size_t>(got));
            entries[archive_entry_pathname(entry)] =
                archive_entry_filetype(entry) == AE_IFDIR ? "/" : content;
        }
    }
    archive_read_free(reader);
    return entries;
}

std::vector<std::string> folderNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        names.push_back(entry.path().filename());
    return names;
}

class CatalogueDownloadTest : public ::testing::Test {
  protected:
    CatalogueHome home;
    std::shared_ptr<MacFileCatalogue> catalogue = std::make_shared<MacFileCatalogue>(
        std::vector<std::pair<MacMediaFolder, std::filesystem::path>>{
            {MacMediaFolder::documents, home.documents}},
        home.staging);
    StreamTransferRig rig{{.headReceive = 5.0, .bodyReceive = 5.0, .send = 30.0}, catalogue};

    void SetUp() override { ASSERT_TRUE(rig.reconnect()); }

    std::string idOf(const std::string& name) {
        for (const auto& item :
             catalogue->list(MacMediaFolder::all, std::nullopt, MacFileCategory::all, 150).items) {
            if (item.name == name) return item.id;
        }
        return {};
    }
    std::optional<PhoneResponse> download(const std::string& id) {
        return rig.phone.request("GET", "/api/v2/macfiles/raw?id=" + CVCrypto::percentEncode(id));
    }

    // Status, announced length and the number of body bytes that came, without keeping them.
    struct Counted {
        int status = 0;
        int64_t announced = -1;
        int64_t received = 0;
    };
    // On a socket of its own, reading in large pieces and keeping nothing.
    Counted downloadCounting(const std::string& id) {
        Counted counted;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(rig.server->port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const std::string request =
            rig.phone.buildRequest("GET", "/api/v2/macfiles/raw?id=" + id, {}, {}, {{"Connection", "close"}});
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
                static_cast<ssize_t>(request.size())) {
            ::close(fd);
            return counted;
        }
        std::string head;
        std::vector<char> buffer(1 << 20);
        while (true) {
            pollfd ready{fd, POLLIN, 0};
            if (::poll(&ready, 1, 60'000) <= 0) break;  // a failure guard only
            const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (got <= 0) break;
            if (counted.announced < 0) {
                head.append(buffer.data(), static_cast<size_t>(got));
                const size_t end = head.find("\r\n\r\n");
                if (end == std::string::npos) continue;
                counted.status = std::stoi(head.substr(9, 3));
                const size_t length = head.find("Content-Length: ");
                counted.announced = length < end ? std::stoll(head.substr(length + 16)) : 0;
                counted.received = static_cast<int64_t>(head.size() - end - 4);
            } else {
                counted.received += got;
            }
        }
        ::close(fd);
        return counted;
    }
};

TEST_F(CatalogueDownloadTest, FilesUpToTheLimitAreServedOneByteMoreIsRefused) {
    writeFile(home.documents / "notes.txt", "hello notes");
    auto sparse = [&](const std::string& name, int64_t size) {
        writeFile(home.documents / name, "x");
        std::filesystem::resize_file(home.documents / name, static_cast<uintmax_t>(size));
    };
    sparse("limit.bin", MacFileCatalogue::kMaxRawBytes);
    sparse("over.bin", MacFileCatalogue::kMaxRawBytes + 1);

    const auto notes = download(idOf("notes.txt"));
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->status, 200);
    EXPECT_EQ(notes->body, "hello notes");
    EXPECT_EQ(*notes->header("content-type"), "text/plain; charset=utf-8");

    const auto over = download(idOf("over.bin"));
    ASSERT_TRUE(over);
    EXPECT_EQ(over->status, 413);
    EXPECT_EQ(jsonError(over), "文件太大（>500MB）");

    const Counted limit = downloadCounting(idOf("limit.bin"));
    EXPECT_EQ(limit.status, 200);
    EXPECT_EQ(limit.announced, MacFileCatalogue::kMaxRawBytes);
    EXPECT_EQ(limit.received, MacFileCatalogue::kMaxRawBytes);
}

TEST_F(CatalogueDownloadTest, PackagesComeAsZipWhoseStagedCopyIsGoneAfterwards) {
    const std::filesystem::path talk = home.documents / "Talk.key";
    writeFile(talk / "Index.json", "{\"slides\":3}");
    writeFile(talk / "Data" / "image.png", "png bytes");
    writeFile(home.outside / "secret.txt", "must not leave");
    std::filesystem::create_symlink(home.outside / "secret.txt", talk / "Data" / "escape.txt");
    std::filesystem::create_directory_symlink(home.outside, talk / "outside-folder");
    const std::string id = idOf("Talk.key");
    ASSERT_FALSE(id.empty());

    const auto response = download(id);
    ASSERT_TRUE(response);
    ASSERT_EQ(response->status, 200);
    EXPECT_EQ(*response->header("content-type"), "application/zip");
    EXPECT_NE(response->header("content-disposition")->find("Talk.key.zip"), std::string::npos);
    const auto entries = zipEntries(response->body);
    EXPECT_EQ(entries, (std::map<std::string, std::string>{{"Talk.key/", "/"},
                                                           {"Talk.key/Data/", "/"},
                                                           {"Talk.key/Data/image.png", "png bytes"},
                                                           {"Talk.key/Index.json", "{\"slides\":3}"}}));
    // The server removes its copy once the transfer has ended on its side.
    EXPECT_TRUE(waitUntil([&] { return folderNames(home.staging).empty(); }));

    // What the server is handed: a private copy in a private folder, open and at its start.
    auto result = catalogue->openRawStream(id, MacFileCatalogue::kMaxRawBytes);
    auto* file = std::get_if<MacFileService::StreamRawFileResult::file>(&result.value);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->stagedCopy);
    EXPECT_EQ(file->stagedCopy->parent_path(), home.staging);
    const std::string name = file->stagedCopy->filename();
    EXPECT_TRUE(name.starts_with("tavlin-raw-") && name.ends_with(".zip") && name.size() == 11 + 12 + 4)
        << name;
    EXPECT_EQ(name[11 + 8], '-');
    struct stat info {};
    ASSERT_EQ(::stat(file->stagedCopy->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(home.staging.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(file->fileName, "Talk.key.zip");
    EXPECT_EQ(file->mimeType, "application/zip");
    ASSERT_TRUE(file->descriptor);
    EXPECT_EQ(file->size, static_cast<int64_t>(response->body.size()));
    const FileReadResult copy = readWholeFile(file->descriptor.get(), size_t(file->size));
    ASSERT_TRUE(copy);
    EXPECT_EQ(zipEntries(copy.data), entries);
    std::filesystem::remove(*file->stagedCopy);
}

TEST_F(CatalogueDownloadTest, FilesSwappedAfterListingAreRefusedAndForgotten) {
    writeFile(home.documents / "linked.txt", "was here");
    writeFile(home.documents / "piped.txt", "was here");
    writeFile(home.documents / "folder.txt", "was here");
    writeFile(home.outside / "secret.txt", "outside");
    const std::string linked = idOf("linked.txt"), piped = idOf("piped.txt"), folder = idOf("folder.txt");

    std::filesystem::remove(home.documents / "linked.txt");
    std::filesystem::create_symlink(home.outside / "secret.txt", home.documents / "linked.txt");
    std::filesystem::remove(home.documents / "piped.txt");
    ASSERT_EQ(::mkfifo((home.documents / "piped.txt").c_str(), 0644), 0);
    std::filesystem::remove(home.documents / "folder.txt");
    std::filesystem::create_directories(home.documents / "folder.txt");

    for (const auto& id : {linked, piped, folder}) {
        const auto response = download(id);
        ASSERT_TRUE(response) << id;
        EXPECT_EQ(response->status, 404) << id;
        EXPECT_EQ(jsonError(response), "文件不存在或已失效");
        EXPECT_FALSE(catalogue->urlForID(id)) << id;
    }
    // Forgotten: even the file put back is unknown until listed again.
    std::filesystem::remove(home.documents / "piped.txt");
    writeFile(home.documents / "piped.txt", "back");
    EXPECT_FALSE(catalogue->urlForID(piped));
}

TEST_F(CatalogueDownloadTest, RawStreamsOfPlainFilesAndEmptyFiles) {
    writeFile(home.documents / "report.pdf", "%PDF-1.4");
    const std::string id = idOf("report.pdf");
    writeFile(home.documents / "later-empty.txt", "x");
    const std::string emptied = idOf("later-empty.txt");
    writeFile(home.documents / "later-empty.txt", "");

    // A plain file is handed over as it was opened: no copy is made.
    auto raw = catalogue->openRawStream(id, MacFileCatalogue::kMaxRawBytes);
    auto* file = std::get_if<MacFileService::StreamRawFileResult::file>(&raw.value);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->mimeType, "application/pdf");
    EXPECT_EQ(file->fileName, "report.pdf");
    EXPECT_EQ(file->size, 8);
    EXPECT_FALSE(file->stagedCopy);
    ASSERT_TRUE(file->descriptor);
    const FileReadResult content = readWholeFile(file->descriptor.get(), size_t(file->size));
    ASSERT_TRUE(content);
    EXPECT_EQ(content.data, "%PDF-1.4");
    EXPECT_TRUE(folderNames(home.staging).empty());
    EXPECT_TRUE(std::holds_alternative<MacFileService::StreamRawFileResult::notFound>(
        catalogue->openRawStream(emptied, MacFileCatalogue::kMaxRawBytes).value));
    EXPECT_TRUE(std::holds_alternative<MacFileService::StreamRawFileResult::notFound>(
        catalogue->openRawStream("../x", MacFileCatalogue::kMaxRawBytes).value));

    // Delivery resolves in request order, once each.
    const auto urls = catalogue->resolveURLs({id, emptied, id, "unknown"});
    ASSERT_EQ(urls.size(), 2u);
    EXPECT_EQ(urls[0], canonicalCataloguePath(home.documents / "report.pdf"));
}

TEST(RawStagingTest, LeftoversGoAtStartAndOnlyOurOwnFolderIsUsed) {
    CatalogueHome home;
    std::filesystem::create_directories(home.staging);
    writeFile(home.staging / "tavlin-raw-0000AAAA-BBB.zip", "old");
    writeFile(home.staging / "keep.txt", "not ours to remove");
    std::filesystem::permissions(home.staging, std::filesystem::perms(0777));
    RawStaging staging(home.staging);
    EXPECT_EQ(folderNames(home.staging), std::vector<std::string>{"keep.txt"});
    struct stat info {};
    ASSERT_EQ(::stat(home.staging.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(staging.create("zip"));

    // A link planted where the folder should be is not followed.
    const auto planted = home.dir.path() / "planted";
    std::filesystem::create_directory_symlink(home.outside, planted);
    RawStaging refused(planted);
    EXPECT_FALSE(refused.create("zip"));
    EXPECT_TRUE(folderNames(home.outside).empty());
}

}  // namespace
}  // namespace tavlin
