// A scan, or a reading of sizes, of many rows split over connections and threads.
#include "workspace/fts_parts.h"

#include <algorithm>
#include <system_error>
#include <thread>

namespace klov {

namespace {

// A scan of many row ids, or a reading of many rows' sizes, is split into parts of at least this many rows,
// at most kMaxParts of them, each read on a connection and thread of its own.
constexpr std::int64_t kRowsPerPart = 2000;
constexpr unsigned kMaxParts = 4;
// The row ids scanned first, alone; a query held by fewer than one in kCommon of them has the rest scanned in
// one part.
constexpr std::int64_t kProbeRows = 1024;
constexpr std::int64_t kCommon = 32;

// Read-only connections to the database of `conn` until there are `wanted` of them.
Result<void> open_helpers(Db& conn, std::vector<Db>& helpers, std::size_t wanted) {
    while (helpers.size() < wanted) {
        auto helper = Db::open_read_only(sqlite3_db_filename(conn.handle(), "main"));
        if (!helper)
            return std::unexpected(helper.error());
        if (auto registered = register_phrase_counter(*helper); !registered)
            return std::unexpected(registered.error());
        helpers.push_back(std::move(*helper));
    }
    return {};
}

} // namespace

std::size_t parts_for(std::int64_t rows) {
    const std::int64_t most = std::max(1U, std::min(kMaxParts, std::thread::hardware_concurrency()));
    return static_cast<std::size_t>(std::clamp<std::int64_t>(rows / kRowsPerPart, 1, most));
}

Result<void> in_parts(Db& conn, std::vector<Db>& helpers, std::size_t parts,
                      const std::function<void(Db&, std::size_t)>& work) {
    if (parts == 1) {
        work(conn, std::size_t{0});
        return {};
    }
    if (auto opened = open_helpers(conn, helpers, parts); !opened)
        return opened;
    std::vector<std::jthread> threads;
    for (std::size_t part = 1; part < parts; ++part) {
        try {
            threads.emplace_back([&, part] { work(helpers[part], part); });
        } catch (const std::system_error&) {
            work(helpers[part], part); // no thread to be had: the part is read in this one
        }
    }
    work(helpers[0], std::size_t{0});
    return {};
}

Result<std::vector<PhraseStats>> scan_in_parts(Db& conn, std::vector<Db>& helpers, const std::string& match,
                                               const ScanState& setup, RowRange all) {
    // The first row ids are scanned alone. A query in few of them is in few rows: the rest is scanned in one
    // go, as splitting it would cost more than it saves. Otherwise the rest is scanned in parts at once.
    const RowRange probe{all.first, std::min(all.last, all.first + kProbeRows - 1)};
    std::vector<Result<PhraseStats>> scans;
    scans.push_back(scan_range(conn, match, setup, probe));
    if (!scans.front())
        return std::unexpected(scans.front().error());
    if (probe.last < all.last) {
        const RowRange rest{probe.last + 1, all.last};
        const std::int64_t holding = static_cast<std::int64_t>(scans.front()->matches.size()) +
                                     scans.front()->uncounted + scans.front()->unchecked;
        const std::size_t parts =
            holding * kCommon < probe.last - probe.first + 1 ? 1 : parts_for(rest.last - rest.first + 1);
        const std::int64_t width =
            (rest.last - rest.first + static_cast<std::int64_t>(parts)) / static_cast<std::int64_t>(parts);
        scans.resize(parts + 1);
        auto ran = in_parts(conn, helpers, parts, [&](Db& on, std::size_t part) {
            const std::int64_t from = rest.first + static_cast<std::int64_t>(part) * width;
            scans[part + 1] =
                scan_range(on, match, setup, RowRange{from, std::min(rest.last, from + width - 1)});
        });
        if (!ran)
            return std::unexpected(ran.error());
    }
    std::vector<PhraseStats> done;
    for (Result<PhraseStats>& part : scans) {
        if (!part)
            return std::unexpected(part.error());
        done.push_back(std::move(*part));
    }
    return done;
}

} // namespace klov
