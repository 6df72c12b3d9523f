#pragma once
// Walking a save folder (or a backup's copy of one) under the link rule, and
// removing such a tree only after the whole of it passed the rule.

#include "common/result.h"

#include <filesystem>
#include <string>
#include <vector>

namespace vmq {

// The relative paths ("a/b.sav") of every file under `root`, sorted by bytes.
// Empty folders contribute nothing. A link, a FIFO, socket or device, or a mount
// point anywhere under it stops the walk with its text; so does a file whose path
// is not UTF-8 (it could not be named in a manifest), with a text naming it.
Result<std::vector<std::string>> collect_save_files(const std::filesystem::path& root);

// Walks `path` as remove_tree_checked does before it deletes anything: the
// failure of the link rule, if any. A path that does not exist passes.
Result<void> check_tree(const std::filesystem::path& path);

// Removes `path` with everything under it, once a walk found nothing the link rule
// refuses; otherwise nothing is deleted. A path that does not exist is removed
// already.
Result<void> remove_tree_checked(const std::filesystem::path& path);

} // namespace vmq
