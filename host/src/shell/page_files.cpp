// Finding and decompressing a page file served from the executable.
#include "shell/page_files.h"

#include <algorithm>
#include <brotli/decode.h>
#include <fmt/format.h>

namespace klov {

// Matches the suffix only and is case-sensitive, so ".HTML" or a path without an extension gets
// the octet-stream type.
std::string_view content_type(std::string_view path) {
    if (path.ends_with(".html"))
        return "text/html";
    if (path.ends_with(".js"))
        return "text/javascript";
    if (path.ends_with(".css"))
        return "text/css";
    if (path.ends_with(".map"))
        return "application/json";
    return "application/octet-stream";
}

std::expected<PageFile, std::string> serve_page_file(std::span<const EmbeddedFile> files,
                                                     std::string_view path) {
    // An exact match on the whole path. If paths repeat, the first entry wins.
    auto it = std::ranges::find(files, path, &EmbeddedFile::path);
    if (it == files.end())
        return std::unexpected(fmt::format("no page file {}", path));
    std::string body(it->size, '\0');
    std::size_t size = body.size();
    // `size` goes in as the buffer's capacity, which is the recorded size, and comes out as the
    // number of bytes decoded.
    auto result = BrotliDecoderDecompress(it->compressed.size(), it->compressed.data(), &size,
                                          reinterpret_cast<std::uint8_t*>(body.data()));
    // Output that would overflow the buffer fails the decode. Output shorter than the recorded
    // size fails the size check.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || size != it->size)
        return std::unexpected(fmt::format("page file {} is damaged", path));
    return PageFile{std::move(body), content_type(path)};
}

} // namespace klov
