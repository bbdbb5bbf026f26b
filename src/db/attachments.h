#pragma once
// Files attached to people, copied into the tree's media folder, and portraits made from them.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "db/records.h"
#include "db/store.h"

namespace db {

// Pictures larger than this are never inlined as portraits.
inline constexpr uintmax_t kMaxPortraitBytes = 524288;

// The media type of a file name, from the text after its last "." (ASCII case ignored);
// "application/octet-stream" for anything unknown.
std::string content_type_for_name(std::string_view name);

// Standard Base64 (RFC 4648, padded).
std::string base64_encode(std::string_view bytes);

// Copies a local file into the tree's media folder, stores its row and records "Attached media: {}".
// "Invalid file name" or "Select a local file" when the path names no usable file: anything but a
// plain local file (a named pipe, a device, a kernel pseudo-file) or a path holding a NUL.
Result<Attachment> add_attachment(const Store& store, std::string_view tree_id, std::string_view person_id,
                                  std::string_view file_path);

// A person's attachments, oldest first (equal times by id).
Result<std::vector<Attachment>> list_attachments(const Store& store, std::string_view tree_id,
                                                 std::string_view person_id);

// Each given person's earliest picture as a small data URL (db::portrait_data_url), when it is a
// readable file inside the media folder within the size limit and a raster picture of a bounded
// size and cost; people without one are left out. An SVG is never made a portrait. Each picture is
// decoded once: what it made, portrait or none, is kept in the tree's "portraits" folder and
// answered from there while the media file stays the same.
Result<std::vector<Portrait>> list_portraits(const Store& store, std::string_view tree_id,
                                             const std::vector<std::string>& person_ids);

}  // namespace db
