#include "TavlinMac/overlays/presentation_document_finder.h"

#include <QFile>
#include <QUrl>
#include <QXmlStreamReader>
#include <algorithm>
#include <charconv>
#include <map>
#include <deque>
#include <fstream>
#include <set>
#include <vector>

#include "base/strings.h"
#include "platform/paths.h"

namespace tavlin {

namespace {

bool isPresentationFile(const std::filesystem::path& path) { return lowerCasedExtension(path.string()) == "pptx"; }

std::optional<int32_t> numeric(const std::string& name) {
    int32_t value = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), value);
    if (error != std::errc() || end != name.data() + name.size() || value <= 0) return std::nullopt;
    return value;
}

// The parent of a process from its stat line, whose second field (the name) may hold anything.
std::optional<int32_t> parentOf(const std::filesystem::path& statFile) {
    std::ifstream in(statFile);
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    const size_t close = line.rfind(')');
    if (close == std::string::npos || close + 4 >= line.size()) return std::nullopt;
    // ") S PPID ..."
    const size_t start = line.find(' ', close + 2);
    if (start == std::string::npos) return std::nullopt;
    const size_t end = line.find(' ', start + 1);
    return numeric(line.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1));
}

}  // namespace

PresentationDocumentFinder::PresentationDocumentFinder(Places places) : places_(std::move(places)) {
    if (places_.recentlyUsed.empty())
        places_.recentlyUsed = platform::applicationSupportDirectory() / "recently-used.xbel";
}

std::optional<std::filesystem::path> PresentationDocumentFinder::find(int32_t pid, const std::string& windowTitle) const {
    if (auto open = openPresentation(pid)) return open;
    return recentPresentationNamedIn(windowTitle);
}

std::optional<std::filesystem::path> PresentationDocumentFinder::openPresentation(int32_t pid) const {
    if (pid <= 0) return std::nullopt;
    // The program first, then the processes it started (office suites open files in helpers).
    std::map<int32_t, std::vector<int32_t>> children;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(places_.procRoot, ec)) {
        const auto child = numeric(entry.path().filename().string());
        if (!child) continue;
        if (const auto parent = parentOf(entry.path() / "stat")) children[*parent].push_back(*child);
    }
    std::deque<int32_t> pending{pid};
    std::set<int32_t> seen;
    while (!pending.empty()) {
        const int32_t current = pending.front();
        pending.pop_front();
        if (!seen.insert(current).second) continue;
        std::vector<std::pair<int, std::filesystem::path>> open;
        for (const auto& fd : std::filesystem::directory_iterator(places_.procRoot / std::to_string(current) / "fd", ec)) {
            const auto number = numeric(fd.path().filename().string());
            std::error_code linkError;
            const auto target = std::filesystem::read_symlink(fd.path(), linkError);
            if (number && !linkError && isPresentationFile(target)) open.emplace_back(*number, target);
        }
        if (!open.empty()) return std::min_element(open.begin(), open.end())->second;
        for (int32_t child : children[current]) pending.push_back(child);
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> PresentationDocumentFinder::recentPresentationNamedIn(
    const std::string& windowTitle) const {
    if (windowTitle.empty() || places_.recentlyUsed.empty()) return std::nullopt;
    QFile file(QString::fromStdString(places_.recentlyUsed.string()));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QXmlStreamReader reader(&file);
    std::optional<std::filesystem::path> newest;
    QString newestStamp;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement || reader.name() != QLatin1String("bookmark"))
            continue;
        const QUrl url(reader.attributes().value(QLatin1String("href")).toString());
        if (!url.isLocalFile()) continue;
        const std::filesystem::path path = url.toLocalFile().toStdString();
        const std::string name = path.filename().string();
        if (!isPresentationFile(path) || windowTitle.find(name) == std::string::npos) continue;
        QString stamp = reader.attributes().value(QLatin1String("modified")).toString();
        if (stamp.isEmpty()) stamp = reader.attributes().value(QLatin1String("visited")).toString();
        // ISO 8601 stamps in one zone order as text.
        if (!newest || stamp > newestStamp) {
            newest = path;
            newestStamp = stamp;
        }
    }
    return newest;
}

}  // namespace tavlin
