// The file record's JSON form and how it is made from a path and its metadata.
#include "commands/file_small/file_meta.h"

#include "lib/path_key.h"
#include "lib/utf8.h"
#include "platform/file_facts.h"

namespace klov {

void to_json(Json& json, const FileMeta& meta) {
    json = Json::object();
    json["path"] = meta.path;
    json["name"] = meta.name;
    json["size"] = meta.size;
    json["mtimeMs"] = meta.mtime_ms;
}

std::string file_name(std::string_view path) {
    std::string_view last;
    for_each_component(path, "/", [&](std::string_view component) { last = component; });
    if (last == "..")
        return "";
    return os_str_to_string(last);
}

FileMeta file_meta(std::string_view path, const struct stat& metadata) {
    return FileMeta{os_str_to_string(path), file_name(path), static_cast<std::uint64_t>(metadata.st_size),
                    system_time_ms(metadata)};
}

} // namespace klov
