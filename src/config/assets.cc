/*
 * Looks up shipped content and per-page content-security hashes by path. Each returned pointer
 * points into the table's own map and stays valid only while the table lives.
 */
#include "config/assets.h"

namespace veluna {

const std::vector<std::uint8_t>* AssetTable::find(std::string_view path) const {
  auto it = content_.find(std::string(path));
  return it == content_.end() ? nullptr : &it->second;
}

const std::vector<CspHash>* AssetTable::page_csp_hashes(std::string_view path) const {
  auto it = page_csp_hashes_.find(std::string(path));
  return it == page_csp_hashes_.end() ? nullptr : &it->second;
}

}  // namespace veluna
