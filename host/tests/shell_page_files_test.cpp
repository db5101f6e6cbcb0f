/*
 * Checks the page files carried by the executable and the app context built from them. Each
 * embedded file must match the page build on disk byte for byte, the entry document may link only
 * files in the table, and the style order and content types must hold. Paths outside the table and
 * damaged compressed bytes must give error texts. serve_page_file looks a path up in an
 * EmbeddedFile table and unpacks its stored bytes, so a test can pass either embedded_page() or a
 * small table of its own.
 */
#include "shell/context.h"
#include "shell/page_files.h"

#include <algorithm>
#include <brotli/encode.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>

namespace klov {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string, which
// then fails the comparison.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The executable carries exactly the page's build, byte for byte.
TEST(PageFiles, EmbeddedFilesAreThePagesBuild) {
    // Files under the build folder become '/'-rooted generic paths such as /assets/index-….js, the
    // form the table's paths use, so the two sets compare directly.
    const fs::path dist = KLOV_PAGE_DIST;
    std::set<std::string> on_disk;
    for (const auto& entry : fs::recursive_directory_iterator(dist))
        if (entry.is_regular_file())
            on_disk.insert("/" + entry.path().lexically_relative(dist).generic_string());

    std::set<std::string> embedded;
    for (const EmbeddedFile& file : embedded_page()) {
        embedded.insert(std::string(file.path));
        // Each file goes through the same lookup the page uses, so decompression is checked as
        // well as presence.
        auto served = serve_page_file(embedded_page(), file.path);
        ASSERT_TRUE(served) << served.error();
        EXPECT_EQ(served->body, read_file(dist / std::string(file.path).substr(1))) << file.path;
        // Each stored body must be smaller than its recorded size, so compression saved space for
        // every file.
        EXPECT_LT(file.compressed.size(), file.size) << file.path;
    }
    EXPECT_EQ(embedded, on_disk);
}

// The entry document names its own build's script and style sheet, both in the table, and every script and
// style sheet follows the "index-<hash>" naming.
TEST(PageFiles, EntryDocumentNamesFilesOfTheTable) {
    auto index = serve_page_file(embedded_page(), "/index.html");
    ASSERT_TRUE(index);
    std::set<std::string> referenced;
    // Captures the path of each src or href under /assets/. Exactly two are expected: the module
    // script and the style sheet.
    const std::regex reference(R"re((?:src|href)="(/assets/[^"]+)")re");
    for (std::sregex_iterator it(index->body.begin(), index->body.end(), reference), end; it != end; ++it)
        referenced.insert((*it)[1]);
    EXPECT_EQ(referenced.size(), 2u);
    for (const std::string& path : referenced)
        EXPECT_TRUE(serve_page_file(embedded_page(), path)) << path;
    EXPECT_NE(index->body.find(R"(<script type="module" crossorigin src="/assets/index-)"),
              std::string::npos);
    EXPECT_NE(index->body.find(R"(<link rel="stylesheet" crossorigin href="/assets/index-)"),
              std::string::npos);

    // After index- come eight letters, digits, '_' or '-', then .js, .css or .js.map; for example
    // /assets/index-AbCd1234.js matches.
    const std::regex asset_name(R"(/assets/index-[A-Za-z0-9_-]{8}\.(js|css|js\.map))");
    for (const EmbeddedFile& file : embedded_page()) {
        if (file.path != "/index.html") {
            EXPECT_TRUE(std::regex_match(std::string(file.path), asset_name)) << file.path;
        }
    }
}

// The global rules (the theme on :root, the base rules) come after every component's own styles, so that at
// equal specificity they win.
TEST(PageFiles, GlobalStylesComeAfterTheComponents) {
    // Takes the first .css file in the table, the one style sheet the entry document links.
    auto sheet =
        std::ranges::find_if(embedded_page(), [](const EmbeddedFile& f) { return f.path.ends_with(".css"); });
    ASSERT_NE(sheet, embedded_page().end());
    auto css = serve_page_file(embedded_page(), sheet->path);
    ASSERT_TRUE(css);
    const auto root = css->body.find(":root{");
    const auto last_component = css->body.rfind(".svelte-");
    ASSERT_NE(root, std::string::npos);
    ASSERT_NE(last_component, std::string::npos);
    // The position of :root{ must come after the last .svelte- scoped selector, because later
    // rules win at equal specificity.
    EXPECT_GT(root, last_component);
}

TEST(PageFiles, ContentTypesFollowTheKindOfFile) {
    // The type follows the suffix after a dot: /assets/html ends in the letters html with no dot,
    // so it falls back to octet-stream.
    const std::vector<std::pair<std::string_view, std::string_view>> cases = {
        {"/index.html", "text/html"},
        {"/assets/index-AbCd1234.js", "text/javascript"},
        {"/assets/index-AbCd1234.css", "text/css"},
        {"/assets/index-AbCd1234.js.map", "application/json"},
        {"/assets/index-AbCd1234.bin", "application/octet-stream"},
        {"/assets/html", "application/octet-stream"},
    };
    for (auto [path, type] : cases)
        EXPECT_EQ(content_type(path), type) << path;
    auto index = serve_page_file(embedded_page(), "/index.html");
    ASSERT_TRUE(index);
    EXPECT_EQ(index->content_type, "text/html");
}

TEST(PageFiles, PathsOutsideTheTableAreNotServed) {
    // Lookup is exact: "/" does not fall back to the index, and there is no case folding, no
    // trailing-slash trimming and no ".." resolution. A well-formed asset name missing from the
    // table also fails.
    for (std::string_view path : {"/", "", "index.html", "/index.html/", "/INDEX.HTML", "/assets/",
                                  "/../index.html", "/assets/index-00000000.js"}) {
        auto served = serve_page_file(embedded_page(), path);
        ASSERT_FALSE(served) << path;
        EXPECT_EQ(served.error(), "no page file " + std::string(path));
    }
}

TEST(PageFiles, DamagedStoredBytesAreAnErrorNotACrash) {
    const std::string text = "<!doctype html><title>x</title>";
    // The text is compressed with default settings. The buffer starts at the encoder's worst-case
    // size and is trimmed to what was actually written.
    std::vector<std::uint8_t> packed(BrotliEncoderMaxCompressedSize(text.size()));
    std::size_t size = packed.size();
    ASSERT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                      text.size(), reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                      packed.data()));
    packed.resize(size);
    // cut drops the last byte of a valid stream, and garbage is 64 bytes of 0xff.
    const std::vector<std::uint8_t> cut(packed.begin(), packed.end() - 1);
    const std::vector<std::uint8_t> garbage(64, 0xff);
    // short and long keep valid bytes but record one byte fewer or one byte more than the text
    // holds. Both must be refused, so the unpacked length has to equal the recorded size exactly.
    const EmbeddedFile files[] = {
        {"/good.html", packed, text.size()},
        {"/cut.html", cut, text.size()},
        {"/garbage.html", garbage, text.size()},
        {"/short.html", packed, text.size() - 1}, // recorded size smaller than the content
        {"/long.html", packed, text.size() + 1},
    };
    auto good = serve_page_file(files, "/good.html");
    ASSERT_TRUE(good);
    EXPECT_EQ(good->body, text);
    for (std::string_view path : {"/cut.html", "/garbage.html", "/short.html", "/long.html"}) {
        auto served = serve_page_file(files, path);
        ASSERT_FALSE(served) << path;
        EXPECT_EQ(served.error(), "page file " + std::string(path) + " is damaged");
    }
}

TEST(Context, DescribesTheOneWindowAndItsIcon) {
    const AppContext context = generated_context(embedded_page());
    EXPECT_EQ(context.product_name, "Klov");
    EXPECT_EQ(context.version, "1.0.0");
    EXPECT_EQ(context.package_name, "klov");
    EXPECT_EQ(context.window.label, "main");
    EXPECT_EQ(context.window.title, "Klov");
    EXPECT_EQ(context.window.start_page, "index.html");
    EXPECT_EQ(context.window.width, 1200);
    EXPECT_EQ(context.window.height, 800);
    // The same data pointer shows the context refers to the embedded table rather than to a copy
    // of it.
    EXPECT_EQ(context.page.data(), embedded_page().data());
    // 4096 bytes of four-byte pixels make 1024 pixels. icon[3] is the fourth byte of the first
    // pixel, and the other index reaches the fourth byte of the pixel at row 16, column 16.
    ASSERT_EQ(context.icon.size(), 4096u);
    // Transparent corners, an opaque middle.
    EXPECT_EQ(context.icon[3], 0);
    EXPECT_EQ(context.icon[(16 * kIconSize + 16) * 4 + 3], 255);
}

} // namespace
} // namespace klov
