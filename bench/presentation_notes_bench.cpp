// The speaker notes of a generated 300-slide, 40 MB presentation: the first load through the notes
// reader beside libarchive alone reading the same notes parts into memory in the same run (target at
// most 1.3 times that), and the presenter's refresh of the unchanged file, which must cost under 1 %
// of the first load: it only looks at the file's size and time.
#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "TavlinMac/overlays/presentation_notes_reader.h"
#include "TavlinMac/overlays/stage_presenter.h"
#include "bench/ratio_reporter.h"

namespace {

using namespace tavlin;

constexpr int kSlides = 300;

// A package of kSlides slides, notes and pictures (incompressible) of about 40 MB in all, every part
// deflated (libarchive sets one method for a whole archive).
struct Deck {
    std::filesystem::path path;

    Deck() {
        char pattern[] = "/tmp/tavlin-notes-bench-XXXXXX";
        path = std::filesystem::path(::mkdtemp(pattern)) / "deck.pptx";
        archive* writer = archive_write_new();
        archive_write_set_format_zip(writer);
        archive_write_open_filename(writer, path.c_str());
        std::mt19937 random(7);
        std::string picture(130'000, '\0');
        auto add = [&](const std::string& name, const std::string& data) {
            archive_entry* entry = archive_entry_new();
            archive_entry_set_pathname(entry, name.c_str());
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            archive_entry_set_size(entry, la_int64_t(data.size()));
            archive_write_header(writer, entry);
            archive_write_data(writer, data.data(), data.size());
            archive_entry_free(entry);
        };
        for (int i = 1; i <= kSlides; ++i) {
            const std::string n = std::to_string(i);
            add("ppt/slides/slide" + n + ".xml", "<p:sld><a:t>Slide " + n + "</a:t></p:sld>");
            std::string notes = R"(<p:notes xmlns:a="a" xmlns:p="p"><p:txBody>)";
            for (int r = 0; r < 40; ++r) notes += "<a:p><a:r><a:t>Point " + std::to_string(r) + " of slide " + n + "</a:t></a:r></a:p>";
            add("ppt/notesSlides/notesSlide" + n + ".xml", notes + "</p:txBody></p:notes>");
            for (char& c : picture) c = char(random());
            add("ppt/media/image" + n + ".png", picture);
        }
        archive_write_close(writer);
        archive_write_free(writer);
    }
    ~Deck() { std::filesystem::remove_all(path.parent_path()); }
};

const Deck& deck() {
    static const Deck d;
    return d;
}

void BM_FirstNotesLoad(benchmark::State& state) {
    for (auto _ : state) {
        const auto notes = PresentationNotesReader::read(deck().path);
        if (!notes || notes->notes.size() != size_t(kSlides)) state.SkipWithError("wrong notes");
    }
}
BENCHMARK(BM_FirstNotesLoad)->Unit(benchmark::kMillisecond);

// The least a reader must do: open the package and read every notes part into memory.
void BM_LibarchiveNotesParts(benchmark::State& state) {
    for (auto _ : state) {
        archive* reader = archive_read_new();
        archive_read_support_format_zip(reader);
        archive_read_open_filename(reader, deck().path.c_str(), 64 * 1024);
        archive_entry* entry = nullptr;
        size_t parts = 0;
        std::string data;
        while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
            if (std::string_view(archive_entry_pathname(entry)).find("notesSlides/") == std::string_view::npos)
                continue;
            data.resize(size_t(archive_entry_size(entry)));
            archive_read_data(reader, data.data(), data.size());
            benchmark::DoNotOptimize(data.data());
            ++parts;
        }
        archive_read_free(reader);
        if (parts != size_t(kSlides)) state.SkipWithError("wrong part count");
    }
}
BENCHMARK(BM_LibarchiveNotesParts)->Unit(benchmark::kMillisecond);

// A presenter showing a slideshow of the deck, its probes answered at once.
class ShowingWindows final : public WindowSystem {
  public:
    bool available() const override { return true; }
    std::vector<WindowInfo> windowList(bool, bool) override {
        WindowInfo w;
        w.pid = 4242;
        w.frame = {0, 0, 1440, 900};
        w.onScreen = true;
        return {w};
    }
    std::optional<int> desktopCount() override { return 1; }
    std::optional<int> currentDesktop() override { return 0; }
    bool switchToDesktop(int) override { return false; }
    std::optional<bool> showingDesktop() override { return false; }
    bool setShowingDesktop(bool) override { return false; }
    std::optional<Rect> visibleFrame(const Rect& monitor) override { return monitor; }
};

class OneDisplay final : public Displays {
  public:
    bool available() const override { return true; }
    std::vector<DisplayInfo> activeDisplays() override { return {{1, "A", {0, 0, 1440, 900}, true}}; }
    std::optional<DisplayInfo> mainDisplay() override { return activeDisplays().front(); }
    DisplayObserverID addChangeObserver(ChangeCallback) override { return 1; }
    void removeChangeObserver(DisplayObserverID) override {}
};

void BM_RefreshUnchangedFile(benchmark::State& state) {
    auto clock = std::make_shared<ManualClock>();
    StagePresenter::Dependencies d;
    d.windows = std::make_shared<ShowingWindows>();
    d.displays = std::make_shared<OneDisplay>();
    d.clock = clock;
    d.findDocument = [](int32_t, const std::string&) { return std::optional(deck().path); };
    auto presenter = StagePresenter::create(std::move(d));
    presenter->frontApplicationChanged({"libreoffice-impress", "LibreOffice Impress", 4242, "deck.pptx"});
    presenter->drain();
    if (presenter->notesSnapshot().slideTotal != kSlides) state.SkipWithError("no slideshow");
    for (auto _ : state) {
        presenter->stepSlide(0);
        clock->advance(StagePresenter::notesRefreshDelay);
        presenter->drain();
    }
    if (presenter->notesSnapshot().mode != "pptx") state.SkipWithError("notes not from the file");
}
BENCHMARK(BM_RefreshUnchangedFile)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Written before any measurement starts: the first one would count the writing otherwise.
    deck();
    // The load and its baseline take milliseconds each, so a shared machine's load moving between them
    // moves the ratio: unless told otherwise, they are measured five times in shuffled order and the
    // medians compared.
    std::vector<char*> args(argv, argv + argc);
    const bool repetitionsGiven = std::any_of(args.begin(), args.end(), [](const char* a) {
        return std::string_view(a).starts_with("--benchmark_repetitions");
    });
    static char repetitions[] = "--benchmark_repetitions=5";
    static char shuffled[] = "--benchmark_enable_random_interleaving=true";
    static char mediansOnly[] = "--benchmark_report_aggregates_only=true";
    if (!repetitionsGiven) args.insert(args.begin() + 1, {repetitions, shuffled, mediansOnly});
    int count = int(args.size());
    args.push_back(nullptr);
    return bench_support::runWithRatios(
        count, args.data(),
        {{"first notes load / libarchive reading the notes parts", "BM_FirstNotesLoad", "BM_LibarchiveNotesParts", 1.3},
         {"refresh of the unchanged file / first notes load", "BM_RefreshUnchangedFile", "BM_FirstNotesLoad", 0.01}});
}
