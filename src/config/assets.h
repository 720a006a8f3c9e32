// Content that would ship inside the program. The program ships no pages, so the
// table is always empty and every lookup finds nothing: every page comes from the network.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace veluna {

// A content-security hash of an inline script or style ("sha256-...").
struct CspHash {
  std::string value;
  bool operator==(const CspHash&) const = default;
};

class AssetTable {
 public:
  AssetTable() = default;
  AssetTable(AssetTable&&) noexcept = default;
  AssetTable& operator=(AssetTable&&) noexcept = default;
  AssetTable(const AssetTable&) = delete;
  AssetTable& operator=(const AssetTable&) = delete;

  // The content under `path`, or nullptr.
  const std::vector<std::uint8_t>* find(std::string_view path) const;
  // The content-security hashes of the page under `path`, or nullptr.
  const std::vector<CspHash>* page_csp_hashes(std::string_view path) const;
  // Hashes that apply to every page.
  const std::vector<CspHash>& global_csp_hashes() const { return global_csp_hashes_; }

  bool empty() const {
    return content_.empty() && page_csp_hashes_.empty() && global_csp_hashes_.empty();
  }

 private:
  std::unordered_map<std::string, std::vector<std::uint8_t>> content_;
  std::unordered_map<std::string, std::vector<CspHash>> page_csp_hashes_;
  std::vector<CspHash> global_csp_hashes_;
};

}  // namespace veluna
