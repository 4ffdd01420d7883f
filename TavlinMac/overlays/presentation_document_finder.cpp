#include "TavlinMac/overlays/presentation_document_finder.h"

#include <QFile>
#include <QUrl>
#include <QXmlStreamReader>
#include <algorithm>
#include <map>
#include <deque>
#include <set>
#include <vector>

#include "base/strings.h"
#include "platform/paths.h"
#include "platform/process_info.h"

namespace tavlin {

namespace {

bool isPresentationFile(const std::filesystem::path& path) { return lowerCasedExtension(path.string()) == "pptx"; }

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
    const std::string procRoot = places_.procRoot.string();
    for (const int32_t child : platform::processIdsIn(procRoot))
        if (const auto parent = platform::parentPidIn(child, procRoot)) children[*parent].push_back(child);
    std::deque<int32_t> pending{pid};
    std::set<int32_t> seen;
    while (!pending.empty()) {
        const int32_t current = pending.front();
        pending.pop_front();
        if (!seen.insert(current).second) continue;
        std::vector<std::pair<int, std::filesystem::path>> open;
        for (const auto& [number, link] : platform::openDescriptorsIn(current, procRoot)) {
            std::error_code linkError;
            const auto target = std::filesystem::read_symlink(link, linkError);
            if (!linkError && isPresentationFile(target)) open.emplace_back(number, target);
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
