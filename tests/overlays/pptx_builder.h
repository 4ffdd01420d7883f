#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tavlin {

// A presentation package written with libarchive, its parts in the order given: all deflated, or all
// stored (libarchive sets the method for a whole archive).
struct PptxPart {
    std::string name;
    std::string data;
};

inline void writePptx(const std::filesystem::path& path, const std::vector<PptxPart>& parts, bool deflated = true) {
    archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    archive_write_set_options(writer, deflated ? "zip:compression=deflate" : "zip:compression=store");
    archive_write_open_filename(writer, path.c_str());
    for (const PptxPart& part : parts) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, part.name.c_str());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, static_cast<la_int64_t>(part.data.size()));
        archive_write_header(writer, entry);
        archive_write_data(writer, part.data.data(), part.data.size());
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
}

// A notes part whose text runs are these.
inline std::string notesXml(const std::vector<std::string>& runs) {
    std::string xml = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                      R"(<p:notes xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
                      R"(xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"><p:txBody><a:p>)";
    for (const std::string& run : runs) xml += "<a:r><a:t>" + run + "</a:t></a:r>";
    return xml + "</a:p></p:txBody></p:notes>";
}

inline PptxPart notesPart(int number, const std::vector<std::string>& runs) {
    return {"ppt/notesSlides/notesSlide" + std::to_string(number) + ".xml", notesXml(runs)};
}

inline PptxPart slidePart(int number) {
    return {"ppt/slides/slide" + std::to_string(number) + ".xml", "<p:sld/>"};
}

}  // namespace tavlin
