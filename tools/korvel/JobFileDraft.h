#pragma once
// A job file written whole under a temporary name beside where it goes, so that
// the file at its own name is never half written, never merged with a stale one
// left by an add that was killed, and never there without its scheduled item:
// it takes its name only once the item has been added, and goes if it is not.
#include <string>
#include <utility>
#include <vector>

namespace korvel::tool {

class JobFileDraft {
 public:
  using Values = std::vector<std::pair<std::string, std::string>>;

  // Writes `[section]` and `values` in order, lines ending in CR LF, to a new
  // file in `folder` (which ends in "/") whose name is no longer than
  // `id` + 8 bytes. Written() tells whether it worked; Problem() why not.
  JobFileDraft(const std::string& folder, const std::string& id, const std::string& section,
               const Values& values);
  // Removes the draft unless it took its name.
  ~JobFileDraft();
  JobFileDraft(const JobFileDraft&) = delete;
  JobFileDraft& operator=(const JobFileDraft&) = delete;

  bool Written() const { return !path_.empty(); }
  const std::string& Problem() const { return problem_; }

  // Gives the draft its name, replacing a file of that name; false (and
  // Problem()) when the rename fails, and the draft is then removed.
  bool TakeName(const std::string& path);

 private:
  std::string path_;
  std::string problem_;
};

}  // namespace korvel::tool
