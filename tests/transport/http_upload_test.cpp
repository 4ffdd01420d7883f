// Streamed uploads: the file-name rules, the free-space reservations and the start-up clean-up on
// their own, then whole uploads from a simulated phone over loopback.
#include "TavlinMac/transport/http/http_upload.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "kit/crypto.h"
#include "kit/utf8.h"
#include "tests/support/stream_transfer_rig.h"
#include "tests/support/text_file.h"

namespace tavlin {
namespace {

std::string repeat(std::string_view piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

std::string randomBytes(size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::string out(count, '\0');
    for (char& c : out) c = static_cast<char>(random());
    return out;
}

mode_t permissionsOf(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// A chunked body of the pieces, with the given extension on every size line and trailer lines.
std::string chunked(const std::vector<std::string>& pieces, const std::string& extension = "",
                    const std::vector<std::string>& trailers = {}) {
    std::string out;
    for (const auto& piece : pieces) {
        std::ostringstream size;
        size << std::hex << piece.size();
        out += size.str() + extension + "\r\n" + piece + "\r\n";
    }
    out += "0\r\n";
    for (const auto& trailer : trailers) out += trailer + "\r\n";
    return out + "\r\n";
}

const PhoneHeaders kChunkedHeaders{{"Transfer-Encoding", "chunked"}};

// MARK: names

TEST(UploadFileName, SanitizingKeepsOneSafeComponent) {
    const std::pair<std::string, std::string> cases[] = {
        {"report.pdf", "report.pdf"},
        {"a/b/report.pdf", "report.pdf"},
        {"../../../etc/passwd", "passwd"},
        {"/etc/", "etc"},
        {"/", "_"},
        {"..", "file"},
        {" . . ", "file"},
        {"", "file"},
        {"a:b", "a_b"},
        {"a\\b*c?d\"e<f>g|h", "a_b_c_d_e_f_g_h"},
        {"line\nbreak\ttab\rcr\x01.txt", "line_break_tab_cr_.txt"},
        {std::string("nul\0byte.txt", 12), "nul_byte.txt"},
        {"  .hidden.  ", "hidden"},
        {"bad\xff\xfe.txt", "bad__.txt"},
        {"报告 2024.pdf", "报告 2024.pdf"},
        {repeat("a", 200), repeat("a", 120)},
        // What the cut leaves at the end is trimmed too.
        {repeat("a", 119) + ".b", repeat("a", 119)},
        {repeat("a", 118) + " ..b", repeat("a", 118)},
        // 120 characters of two code points each are kept whole.
        {repeat("e\xCC\x81", 130), repeat("e\xCC\x81", 82)},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(sanitizedFileName(name), expected) << name;
    }
}

TEST(UploadFileName, LongUTF8NamesLeaveRoomForTheSuffixAndKeepTheExtension) {
    const std::string cjk = repeat("中", 100);  // 300 bytes, 100 characters
    const std::pair<std::string, std::string> cases[] = {
        {cjk, repeat("中", 82)},                    // 246 bytes
        {cjk + ".pdf", repeat("中", 80) + ".pdf"},  // 244 bytes
        {repeat("😀", 100), repeat("😀", 61)},        // 244 bytes, never half a character
        // An extension that leaves no room is cut with the rest.
        {"x." + cjk, "x." + repeat("中", 81)},
    };
    for (const auto& [name, expected] : cases) {
        const std::string safe = sanitizedFileName(name);
        EXPECT_EQ(safe, expected) << name;
        EXPECT_TRUE(isValidUTF8(safe));
        EXPECT_LE(fileNameWithSuffix(safe, "DEADBEEF").size(), kMaxFileNameBytes);
    }
}

TEST(UploadFileName, ClashSuffixGoesBeforeTheLastExtension) {
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"report.pdf", "1", "report-1.pdf"},
        {"report.pdf", "2", "report-2.pdf"},
        {"archive.tar.gz", "1", "archive.tar-1.gz"},
        {"README", "1", "README-1"},
        {"name.", "7", "name.-7"},
        {"a.b c", "9999", "a-9999.b c"},
        // The base gives way so that the whole stays within 120 characters and 246 bytes.
        {repeat("x", 120), "1", repeat("x", 118) + "-1"},
        {repeat("x", 116) + ".pdf", "9999", repeat("x", 111) + "-9999.pdf"},
        {repeat("中", 82), "DEADBEEF", repeat("中", 79) + "-DEADBEEF"},
        {"a." + repeat("e", 118), "1", "a." + repeat("e", 116) + "-1"},
        // Cut by two for "-1", a base ending in "-1" would give the name back: one more goes.
        {repeat("x", 114) + "-1.pdf", "1", repeat("x", 113) + "-1.pdf"},
    };
    for (const auto& [name, suffix, expected] : cases) {
        EXPECT_EQ(fileNameWithSuffix(name, suffix), expected) << name;
        EXPECT_EQ(sanitizedFileName(expected), expected);
    }
    EXPECT_EQ(fileNameExtension("archive.tar.gz"), "gz");
    EXPECT_EQ(fileNameExtension("README"), "");
    EXPECT_EQ(fileNameExtension(".profile"), "");
}

// MARK: free space

TEST(UploadSpaceTest, ReservationsOfRunningUploadsCountAgainstTheFloor) {
    Guarded<std::optional<int64_t>> capacity{kUploadFreeSpaceFloor + 1000};
    UploadSpace space("/nowhere", [&](const std::filesystem::path&) { return capacity.snapshot(); });

    EXPECT_TRUE(space.hasFreeSpace(1000));
    EXPECT_FALSE(space.hasFreeSpace(1001));

    auto first = space.reservation();
    ASSERT_TRUE(first.extend(800, 800));
    EXPECT_EQ(space.reservedBytes(), 800);
    {
        auto second = space.reservation();
        EXPECT_FALSE(second.extend(201, 201));
        EXPECT_EQ(second.remaining(), 0);
        // A window takes what is there, as long as what is needed fits.
        EXPECT_TRUE(second.extend(1, 16 << 20));
        EXPECT_EQ(second.remaining(), 200);
        EXPECT_FALSE(space.hasFreeSpace(0));
    }
    EXPECT_EQ(space.reservedBytes(), 800);

    // Written bytes show in the capacity and leave the reservation.
    capacity.withLock([](auto& c) { *c -= 300; });
    first.consume(300);
    EXPECT_EQ(space.reservedBytes(), 500);
    EXPECT_TRUE(space.hasFreeSpace(200));
    EXPECT_FALSE(space.hasFreeSpace(201));

    capacity.withLock([](auto& c) { c.reset(); });
    EXPECT_FALSE(space.hasFreeSpace(0));
    EXPECT_FALSE(first.extend(0, 0));

    capacity.withLock([](auto& c) { c = kUploadFreeSpaceFloor; });
    auto third = space.reservation();
    EXPECT_FALSE(third.extend(0, 16 << 20));
}

// MARK: start-up clean-up

TEST(UploadStartUp, RemovesOnlyUnusedTemporaryFiles) {
    TempDir dir("tavlin-stale");
    const auto touch = [&](const std::string& name) { std::ofstream(dir.path() / name) << "x"; };
    touch(".tavlin-upload-0011223344556677.part");
    touch(".tavlin-upload-8899aabbccddeeff.part");
    touch("report.pdf");
    touch("tavlin-upload-1.part");
    touch(".tavlin-upload-kept.txt");
    std::filesystem::create_directory(dir.path() / ".tavlin-upload-dir.part");
    std::filesystem::create_symlink(dir.path() / "report.pdf", dir.path() / ".tavlin-upload-link.part");
    // An upload still running holds its lock.
    const auto running = dir.path() / ".tavlin-upload-running.part";
    touch(running.filename());
    const int fd = ::open(running.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);

    EXPECT_EQ(removeStaleUploadFiles(dir.path()), 2u);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        left.push_back(entry.path().filename());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".tavlin-upload-dir.part", ".tavlin-upload-kept.txt",
                                              ".tavlin-upload-link.part", ".tavlin-upload-running.part",
                                              "report.pdf", "tavlin-upload-1.part"}));
    ::close(fd);
    EXPECT_EQ(removeStaleUploadFiles(dir.path()), 1u);
    EXPECT_EQ(removeStaleUploadFiles(dir.path() / "missing"), 0u);
}

// MARK: over loopback

class StreamedUploadTest : public ::testing::Test {
  protected:
    StreamTransferRig rig;

    void SetUp() override { ASSERT_TRUE(rig.reconnect()); }

    std::optional<PhoneResponse> upload(const std::string& target, const std::string& body,
                                        const PhoneSigning& signing = {}, const PhoneHeaders& headers = {}) {
        return rig.phone.request("POST", target, body, signing, headers);
    }

    static std::string uploadTarget(const std::string& name, const std::string& more = "&clip=0") {
        return "/api/v2/upload?name=" + CVCrypto::percentEncode(name) + more;
    }

    void expectStored(const std::optional<PhoneResponse>& response, const std::string& name,
                      const std::string& content) {
        ASSERT_TRUE(response.has_value());
        ASSERT_EQ(response->status, 200) << response->body;
        const auto json = response->json();
        EXPECT_EQ(json["ok"], true);
        ASSERT_EQ(json["files"].size(), 1u);
        EXPECT_EQ(json["files"][0]["name"], name);
        EXPECT_EQ(json["files"][0]["bytes"], content.size());
        EXPECT_EQ(json["dir"], rig.uploadDirectory.string());
        EXPECT_EQ(readTextFile(rig.uploadDirectory / name), content) << name;
        EXPECT_EQ(permissionsOf(rig.uploadDirectory / name), 0600);
    }

    void expectUploadFailure(const std::optional<PhoneResponse>& response, int status,
                             const std::string& error) {
        ASSERT_TRUE(response.has_value()) << error;
        EXPECT_EQ(response->status, status) << error;
        EXPECT_EQ(jsonError(response), error);
        EXPECT_EQ(response->json()["ok"], false);
        EXPECT_TRUE(rig.phone.waitForClose()) << error;
    }
};

TEST_F(StreamedUploadTest, ContentLengthUploadIsStoredAndClashesAreNumbered) {
    const std::string content = randomBytes(300'000, 1);
    expectStored(upload(uploadTarget("report.pdf"), content), "report.pdf", content);
    EXPECT_EQ(permissionsOf(rig.uploadDirectory), 0700);

    // The same connection serves the next uploads; the stored files keep their contents.
    const std::string second = randomBytes(70'000, 2);
    expectStored(upload(uploadTarget("report.pdf"), second), "report-1.pdf", second);
    expectStored(upload(uploadTarget("report.pdf"), "third"), "report-2.pdf", "third");
    EXPECT_EQ(readTextFile(rig.uploadDirectory / "report.pdf"), content);
    EXPECT_EQ(rig.uploadedNames(), (std::vector<std::string>{"report-1.pdf", "report-2.pdf", "report.pdf"}));
    EXPECT_EQ(rig.fileUploads(), 3);

    // The name from the header, then the default name.
    expectStored(upload("/api/v2/upload?clip=0", "h", {}, {{"X-File-Name", "from header.txt"}}),
                 "from header.txt", "h");
    expectStored(upload("/api/v2/upload?clip=0", "d"), "upload.bin", "d");
}

TEST_F(StreamedUploadTest, ChunkedUploadIsStoredAndVerified) {
    const std::vector<std::string> pieces{randomBytes(100'000, 3), "x", randomBytes(70'000, 4)};
    const std::string content = pieces[0] + pieces[1] + pieces[2];
    PhoneSigning signing;
    signing.bodyHashValue = sha256HexOf(content);
    expectStored(upload(uploadTarget("movie.mov"), chunked(pieces, ";ext=1", {"X-Trailer: 1"}), signing,
                        kChunkedHeaders),
                 "movie.mov", content);

    // No chunks at all: an empty file, its hash the hash of nothing.
    signing.bodyHashValue = sha256HexOf("");
    expectStored(upload(uploadTarget("empty.txt"), chunked({}), signing, kChunkedHeaders), "empty.txt", "");
    EXPECT_EQ(rig.fileUploads(), 2);
}

TEST_F(StreamedUploadTest, BytesAfterTheBodyStayForTheNextRequest) {
    const std::string first = rig.phone.buildRequest("POST", uploadTarget("one.txt"), "first body");
    const std::string second = rig.phone.buildRequest("GET", "/api/v2/ping");
    ASSERT_TRUE(rig.phone.send(first + second));
    expectStored(rig.phone.readResponse(), "one.txt", "first body");
    auto ping = rig.phone.readResponse();
    ASSERT_TRUE(ping.has_value());
    EXPECT_EQ(ping->status, 200);
    EXPECT_EQ(ping->json()["path"], "/api/v2/ping");
}

TEST_F(StreamedUploadTest, HashMismatchLeavesNothingBehind) {
    PhoneSigning wrongHash;
    wrongHash.bodyHashValue = sha256HexOf("something else");
    auto response = upload(uploadTarget("forged.bin"), randomBytes(200'000, 5), wrongHash);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 403);
    EXPECT_EQ(response->body, R"({"ok":false,"error":"unauthorized"})");
    EXPECT_TRUE(rig.phone.waitForClose());
    EXPECT_TRUE(rig.uploadedNames().empty());

    ASSERT_TRUE(rig.reconnect());
    response = upload(uploadTarget("forged.bin"), chunked({"abc"}), wrongHash, kChunkedHeaders);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 403);
    EXPECT_TRUE(rig.uploadedNames().empty());
    EXPECT_EQ(rig.fileUploads(), 0);
}

TEST_F(StreamedUploadTest, HostileNamesLandInsideTheUploadDirectory) {
    const std::string cjk = repeat("中", 100);
    const std::pair<std::string, std::string> cases[] = {
        {"../../../outside.txt", "outside.txt"},
        {"/tmp/absolute.txt", "absolute.txt"},
        {"..", "file"},
        {"...", "file-1"},
        {"a\\b:c*?.txt", "a_b_c__.txt"},
        {std::string("ctl\r\n\0\x1b.txt", 11), "ctl____.txt"},
        {cjk, repeat("中", 82)},
        {cjk + ".txt", repeat("中", 80) + ".txt"},
        {cjk + ".txt", repeat("中", 80) + "-1.txt"},
    };
    const auto before = rig.everythingBelowHome();
    for (const auto& [name, stored] : cases) {
        ASSERT_TRUE(rig.reconnect());
        expectStored(upload(uploadTarget(name), "x"), stored, "x");
    }
    // Only the directory and its files are new.
    std::vector<std::filesystem::path> expected = before;
    expected.push_back(rig.home.path() / "Downloads");
    expected.push_back(rig.uploadDirectory);
    for (const auto& name : rig.uploadedNames()) expected.push_back(rig.uploadDirectory / name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rig.everythingBelowHome(), expected);
    EXPECT_EQ(rig.uploadedNames().size(), std::size(cases));
    for (const auto& name : rig.uploadedNames()) EXPECT_LE(name.size(), kMaxFileNameBytes);
}

TEST_F(StreamedUploadTest, EveryRepliedNameLeadsBackToTheFileThatUploadStored) {
    const std::string x120 = repeat("x", 120);
    const std::string x119 = repeat("x", 119);
    const std::string cjk = repeat("中", 100);
    // Uploads in this order, so the later ones clash with the earlier: the name each reply gives,
    // sent back to the paste route's lookup, must find its own upload and no other.
    const std::pair<std::string, std::string> cases[] = {
        {x120, x120},
        {x120, repeat("x", 118) + "-1"},
        {x120, repeat("x", 118) + "-2"},
        {x119 + ".y", x119},  // the 120th character is a dot
        // The same name without the dot: "-1" and "-2" fitted are taken already.
        {x119, repeat("x", 118) + "-3"},
        {x119 + " y", repeat("x", 118) + "-4"},  // a space at the cut
        {repeat("p", 116) + ".pdf", repeat("p", 116) + ".pdf"},
        {repeat("p", 116) + ".pdf", repeat("p", 114) + "-1.pdf"},
        {repeat("q", 125) + ".pdf", repeat("q", 120)},
        {cjk, repeat("中", 82)},
        {cjk, repeat("中", 81) + "-1"},
        {cjk + ".txt", repeat("中", 80) + ".txt"},
        {cjk + ".txt", repeat("中", 80) + "-1.txt"},
        // An extension too long to keep beside a suffix.
        {"a." + repeat("e", 118), "a." + repeat("e", 118)},
        {"a." + repeat("e", 118), "a." + repeat("e", 116) + "-1"},
    };
    std::vector<std::pair<std::string, std::string>> stored;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& [name, expected] = cases[i];
        SCOPED_TRACE(std::to_string(i) + " " + name);
        const std::string content = "upload " + std::to_string(i);
        ASSERT_TRUE(rig.reconnect());
        const auto response = upload(uploadTarget(name), content);
        ASSERT_TRUE(response.has_value());
        ASSERT_EQ(response->status, 200) << response->body;
        const std::string replied = response->json()["files"][0]["name"];
        EXPECT_EQ(replied, expected);
        stored.emplace_back(replied, content);
    }
    for (const auto& [replied, content] : stored) {
        SCOPED_TRACE(replied);
        EXPECT_EQ(sanitizedFileName(replied), replied);
        const auto found = uploadedFileURL(rig.uploadDirectory, replied);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(readTextFile(*found), content);
    }
}

TEST_F(StreamedUploadTest, UploadLargerThanTheFreeSpaceIsRefusedBeforeWriting) {
    rig.capacity.withLock([](auto& c) { c = kUploadFreeSpaceFloor + 1000; });
    // The refusal comes instead of "100 Continue", so the body is never sent.
    const std::string head = rig.phone.buildRequest("POST", uploadTarget("big.bin"), std::string(1001, 'b'),
                                                    {}, {{"Expect", "100-continue"}});
    ASSERT_TRUE(rig.phone.send(head.substr(0, head.find("\r\n\r\n") + 4)));
    expectUploadFailure(rig.phone.readResponse(), 507, "这台电脑的磁盘空间不够");
    EXPECT_FALSE(std::filesystem::exists(rig.uploadDirectory / "big.bin"));
    EXPECT_TRUE(rig.uploadedNames().empty());

    ASSERT_TRUE(rig.reconnect());
    expectStored(upload(uploadTarget("fits.bin"), std::string(1000, 'f')), "fits.bin",
                 std::string(1000, 'f'));

    // A chunked body needs some room above the floor to start.
    rig.capacity.withLock([](auto& c) { c = kUploadFreeSpaceFloor; });
    ASSERT_TRUE(rig.reconnect());
    PhoneSigning signing;
    signing.bodyHashValue = sha256HexOf("abc");
    expectUploadFailure(upload(uploadTarget("c.bin"), chunked({"abc"}), signing, kChunkedHeaders), 507,
                        "这台电脑的磁盘空间不够");

    // A capacity that cannot be read refuses rather than guesses.
    rig.capacity.withLock([](auto& c) { c.reset(); });
    ASSERT_TRUE(rig.reconnect());
    expectUploadFailure(upload(uploadTarget("u.bin"), "u"), 507, "这台电脑的磁盘空间不够");
    EXPECT_EQ(rig.uploadedNames(), std::vector<std::string>{"fits.bin"});
}

TEST_F(StreamedUploadTest, UploadsInFlightKeepTheirReservedSpace) {
    rig.capacity.withLock([](auto& c) { c = kUploadFreeSpaceFloor + 1000; });
    const std::string slowBody(800, 's');
    const std::string slow = rig.phone.buildRequest("POST", uploadTarget("slow.bin"), slowBody);
    ASSERT_TRUE(rig.phone.send(slow.substr(0, slow.size() - 100)));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The reservation comes first, then the file, in one step of the file-work executor.
    while ((rig.handlers->space().reservedBytes() == 0 || rig.uploadedNames().empty()) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_GT(rig.handlers->space().reservedBytes(), 0);
    // While it arrives the body has only a hidden temporary name: a crash now leaves nothing that
    // passes for the uploaded file.
    const auto during = rig.uploadedNames();
    ASSERT_EQ(during.size(), 1u);
    EXPECT_TRUE(during[0].starts_with(kUploadTempPrefix) && during[0].ends_with(kUploadTempSuffix))
        << during[0];

    SimulatedPhone second("phone-2", rig.clock);
    second.pairWith(*rig.store);
    ASSERT_TRUE(second.connect(rig.server->port()));
    auto refused = second.request("POST", uploadTarget("second.bin"), std::string(300, 't'));
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->status, 507);
    EXPECT_EQ(jsonError(refused), "这台电脑的磁盘空间不够");

    ASSERT_TRUE(rig.phone.send(slow.substr(slow.size() - 100)));
    expectStored(rig.phone.readResponse(), "slow.bin", slowBody);
    EXPECT_EQ(rig.handlers->space().reservedBytes(), 0);
    ASSERT_TRUE(second.connect(rig.server->port()));
    auto accepted = second.request("POST", uploadTarget("second.bin"), std::string(300, 't'));
    ASSERT_TRUE(accepted.has_value());
    EXPECT_EQ(accepted->status, 200);
}

TEST_F(StreamedUploadTest, RefusalsBeforeTheFileExist) {
    PhoneSigning noHash;
    noHash.bodyHash = false;
    auto response = upload(uploadTarget("a.bin"), "abc", noHash);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 403);
    EXPECT_EQ(response->body, R"({"ok":false,"error":"unauthorized"})");

    ASSERT_TRUE(rig.reconnect());
    expectUploadFailure(upload(uploadTarget("a.bin"), ""), 400, "没收到文件");

    ASSERT_TRUE(rig.reconnect());
    PhoneSigning hashed;
    hashed.bodyHashValue = sha256HexOf("x");
    ASSERT_TRUE(rig.phone.send(rig.phone.buildRequest("POST", uploadTarget("a.bin"), "", hashed,
                                                      {{"Content-Length", "4294967297"}})));
    expectUploadFailure(rig.phone.readResponse(), 413, "文件太大");
    EXPECT_FALSE(std::filesystem::exists(rig.uploadDirectory));
}

TEST_F(StreamedUploadTest, BrokenBodiesLeaveNothingBehind) {
    struct Case {
        std::string body;
        int status;
        std::string error;
    };
    const Case cases[] = {
        {"zz\r\nabc\r\n0\r\n\r\n", 400, "分块格式无效"},
        {"-1\r\n", 400, "分块格式无效"},
        {"3\r\nabcX\r\n0\r\n\r\n", 400, "分块分隔符无效"},
        {"100000001\r\n", 413, "文件太大"},
        {"3\r\nabc\r\n0\r\n" + repeat("T: 1\r\n", 33) + "\r\n", 400, "分块尾帧过多"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(rig.reconnect());
        PhoneSigning signing;
        signing.bodyHashValue = sha256HexOf("abc");
        expectUploadFailure(upload(uploadTarget("broken.bin"), c.body, signing, kChunkedHeaders), c.status,
                            c.error);
        EXPECT_TRUE(rig.uploadedNames().empty()) << c.error;
    }

    // The phone goes away halfway through a body: the partial file goes too.
    const std::vector<std::string> halfBodies{
        rig.phone.buildRequest("POST", uploadTarget("half.bin"), randomBytes(400'000, 6)),
        rig.phone.buildRequest("POST", uploadTarget("half.bin"), chunked({randomBytes(400'000, 7)}),
                               {.bodyHashValue = std::string(64, 'a')}, kChunkedHeaders),
    };
    for (const auto& request : halfBodies) {
        ASSERT_TRUE(rig.reconnect());
        ASSERT_TRUE(rig.phone.send(request.substr(0, request.size() / 2)));
        rig.phone.shutdownWrite();
        // The temporary file is gone before the answer is written.
        EXPECT_TRUE(rig.phone.waitForClose());
        EXPECT_TRUE(rig.uploadedNames().empty());
    }
    EXPECT_EQ(rig.fileUploads(), 0);
}

TEST_F(StreamedUploadTest, ClipboardIsAskedUnlessClipIsZero) {
    rig.clipboardAnswer.withLock([](auto& a) { a = {"image", false, "pasteboard refused"}; });
    auto response = upload(uploadTarget("photo.jpg", ""), "jpeg", {}, {{"Content-Type", "image/jpeg"}});
    ASSERT_TRUE(response.has_value());
    ASSERT_EQ(response->status, 200);
    EXPECT_EQ(response->json()["files"][0]["kind"], "image");
    EXPECT_EQ(response->json()["clip"], false);
    EXPECT_EQ(response->json()["clip_error"], "pasteboard refused");

    rig.clipboardAnswer.withLock([](auto& a) { a = {"video", true, std::nullopt}; });
    response = upload(uploadTarget("clip.mov", "&clip=1"), "mov", {}, {{"Content-Type", "video/quicktime"}});
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->json()["files"][0]["clip"], true);
    EXPECT_EQ(response->json()["clip"], true);
    EXPECT_FALSE(response->json().contains("clip_error"));

    response = upload(uploadTarget("kept.mov", "&clip=0"), "mov", {}, {{"Content-Type", "video/quicktime"}});
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->json()["files"][0]["kind"], "video");
    EXPECT_EQ(response->json()["clip"], false);

    const auto calls = rig.clipboardCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_TRUE(calls[0].copy);
    EXPECT_EQ(calls[0].path, rig.uploadDirectory / "photo.jpg");
    EXPECT_EQ(calls[0].mimeType, "image/jpeg");
    EXPECT_TRUE(calls[1].copy);
    EXPECT_FALSE(calls[2].copy);
    EXPECT_EQ(calls[2].path, rig.uploadDirectory / "kept.mov");
}

}  // namespace
}  // namespace tavlin
