#pragma once
// What a hive answered to reads, kept while the file is unchanged so that a read
// costs a header check instead of a locked SQLite transaction (the programs read
// their settings on every timer tick).
//
// "Unchanged" is SQLite's own test for its page cache: the change counter at
// offset 24 of the file header is raised by every commit in rollback-journal
// mode, and a commit writes page 1 before it completes. So when the counter read
// now equals the one read inside the transaction that produced an answer, no
// commit has completed since, and the answer is still the committed state.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace korvel {

class HiveReadCache {
 public:
  struct Value {
    std::uint32_t type = 0;
    std::string data;
  };

  // True when the answers were read at `counter`; otherwise forgets them.
  // Nothing (a file whose counter does not track commits) forgets them too.
  bool Current(std::optional<std::uint32_t> counter);

  // Tags the answers with `counter`, read inside the transaction that is about
  // to add one (the file cannot change meanwhile); a different counter or none
  // forgets the older answers first.
  void Tag(std::optional<std::uint32_t> counter);

  void Clear();

  // Found: the key id, or nothing for a key known to be missing. Not found: null.
  const std::optional<std::int64_t>* FindKey(const std::string& folded_path) const;
  void PutKey(const std::string& folded_path, std::optional<std::int64_t> key);

  const std::optional<Value>* FindValue(std::int64_t key, const std::string& folded_name) const;
  void PutValue(std::int64_t key, const std::string& folded_name, std::optional<Value> value);

 private:
  bool tagged_ = false;
  std::uint32_t counter_ = 0;
  std::map<std::string, std::optional<std::int64_t>> keys_;
  std::map<std::pair<std::int64_t, std::string>, std::optional<Value>> values_;
};

}  // namespace korvel
