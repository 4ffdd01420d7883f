// The names uploads are stored under. For any name the phone gives, the sanitized name and every
// variant a clash gives it (numbered, or with a random id) are their own sanitized form: at most 120
// characters and 246 bytes of UTF-8, no path, nothing to trim at either end. Uploads stored under one
// name in a folder each get a name of their own, and that name, looked up as the paste route and the
// batch copy look it up, finds exactly that upload.
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TavlinMac/transport/http/incoming_file.h"
#include "TavlinMac/transport/http/upload_names.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/scratch_dir.h"
#include "kit/text_diff_unicode.h"
#include "kit/utf8.h"

namespace tavlin {
namespace {

void checkStoredName(const std::string& name) {
    FUZZ_CHECK(!name.empty());
    FUZZ_CHECK(sanitizedFileName(name) == name);
    FUZZ_CHECK(isValidUTF8(name));
    FUZZ_CHECK(name.size() <= kMaxStoredNameBytes);
    FUZZ_CHECK(characterCount(name) <= kMaxFileNameCharacters);
    FUZZ_CHECK(name.find('/') == std::string::npos);
    FUZZ_CHECK(name.front() != ' ' && name.front() != '.' && name.back() != ' ' && name.back() != '.');
}

// Stores a few uploads under the name and looks each one up by the name it got.
void checkUploadsUnder(const std::string& given) {
    const std::filesystem::path directory = fuzz::scratchDir() / "uploads";
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
    FUZZ_CHECK(createPrivateDirectoryTree(directory));
    std::set<std::string> names;
    for (int i = 0; i < 3; ++i) {
        std::optional<IncomingFile> file = IncomingFile::create(directory);
        FUZZ_CHECK(file.has_value());
        const std::string content = "upload " + std::to_string(i);
        FUZZ_CHECK(!file->write(fuzz::asBytes(content)));
        const std::optional<std::string> stored = file->moveToUniqueName(directory, sanitizedFileName(given));
        FUZZ_CHECK(stored.has_value());
        file->closeFile();
        checkStoredName(*stored);
        FUZZ_CHECK(names.insert(*stored).second);
        const std::optional<std::filesystem::path> found = uploadedFileURL(directory, *stored);
        FUZZ_CHECK(found.has_value());
        FUZZ_CHECK(*found == directory / *stored);
    }
}

}  // namespace
}  // namespace tavlin

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tavlin;
    const std::string given(fuzz::asText(data, size));
    const std::string name = sanitizedFileName(given);
    checkStoredName(name);
    for (const std::string suffix : {"1", "42", "9999", "DEADBEEF"}) {
        const std::string variant = fileNameWithSuffix(name, suffix);
        checkStoredName(variant);
        FUZZ_CHECK(variant != name);
        FUZZ_CHECK(variant.find("-" + suffix) != std::string::npos);
    }
    checkUploadsUnder(given);
    return 0;
}
