/*
 * Two maps hold looked-up keys and values, and a single change counter vouches for both. A reader
 * calls Current before looking anything up, and after a miss calls Tag and then a Put function.
 * Absence is stored as well, so repeated reads of a missing name are also answered from here.
 */
#include "platform/linux/registry/HiveReadCache.h"

namespace korvel {

namespace {

// Settings programs read a handful of values; the bound only stops a caller
// that walks many names from growing the cache without end.
constexpr std::size_t kMaxEntries = 512;

}  // namespace

bool HiveReadCache::Current(std::optional<std::uint32_t> counter) {
  if (tagged_ && counter && *counter == counter_) return true;
  Clear();
  return false;
}

void HiveReadCache::Tag(std::optional<std::uint32_t> counter) {
  if (tagged_ && counter && *counter == counter_) return;
  Clear();
  if (!counter) return;
  tagged_ = true;
  counter_ = *counter;
}

void HiveReadCache::Clear() {
  tagged_ = false;
  keys_.clear();
  values_.clear();
}

const std::optional<std::int64_t>* HiveReadCache::FindKey(const std::string& folded_path) const {
  const auto it = keys_.find(folded_path);
  return it == keys_.end() ? nullptr : &it->second;
}

void HiveReadCache::PutKey(const std::string& folded_path, std::optional<std::int64_t> key) {
  // Without a tag nothing could later show that the answer still holds, so it is dropped.
  if (!tagged_) return;
  // A full map is emptied as a whole; pointers from earlier finds end with it.
  if (keys_.size() >= kMaxEntries) keys_.clear();
  keys_[folded_path] = key;
}

const std::optional<HiveReadCache::Value>* HiveReadCache::FindValue(
    std::int64_t key, const std::string& folded_name) const {
  const auto it = values_.find({key, folded_name});
  return it == values_.end() ? nullptr : &it->second;
}

void HiveReadCache::PutValue(std::int64_t key, const std::string& folded_name,
                             std::optional<Value> value) {
  if (!tagged_) return;
  if (values_.size() >= kMaxEntries) values_.clear();
  values_[{key, folded_name}] = std::move(value);
}

}  // namespace korvel
