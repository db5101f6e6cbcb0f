// The page's files as built into the executable.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace klov {

// One file of the page, stored Brotli-compressed in the executable.
struct EmbeddedFile {
    std::string_view path; // "/index.html", "/assets/index-<hash>.js", ...
    std::span<const unsigned char> compressed;
    std::size_t size; // once decompressed
};

// The page's files, generated from the page's build when the program is built.
std::span<const EmbeddedFile> embedded_page();

struct PageFile {
    std::string body;
    std::string_view content_type;
};

// The content type of a page file, by its extension.
std::string_view content_type(std::string_view path);

// The file at `path`, decompressed. Fails for a path outside the table, or a stored file that does not
// decompress to its recorded size.
std::expected<PageFile, std::string> serve_page_file(std::span<const EmbeddedFile> files,
                                                     std::string_view path);

} // namespace klov
