#pragma once
// The document being loaded on this thread: what it may pull in and what it
// had to do without. libxml2 calls the entity loader, and libcurl the fetch's
// callbacks, with nothing that says which load they serve, so the engine
// keeps the current load per thread. Loads nest: a style sheet imported while
// another compiles is loaded inside the transformation's work.
#include <string>
#include <vector>

#include "platform/linux/xml/LibxmlOrigin.h"

namespace korvel::libxml {

class LoadScope {
 public:
  // A resource the document names that was not loaded.
  struct Missing {
    std::string url;
    std::string reason;
    bool refused = false;  // kept out by the origin rule, not unreachable
    bool dtd = false;      // the document's external DTD, not an entity
  };

  // `name`: the document's path or URL; an http or https URL bounds what the
  // document pulls in to its origin. `named_from`: the origin of the remote
  // document that names this one (for an import or document()), which bounds
  // this document's own fetch and its redirects; nullptr when a local document
  // or the user named it. `opened_by_loader`: the document itself is opened
  // through the entity loader (libxslt's loader does so), as the first thing
  // it opens.
  LoadScope(const std::string& name, const Origin* named_from, bool opened_by_loader);
  ~LoadScope();
  LoadScope(const LoadScope&) = delete;
  LoadScope& operator=(const LoadScope&) = delete;

  // The innermost scope of this thread; nullptr outside any load.
  static LoadScope* Current();

  bool IsRemote() const { return remote_; }
  const Origin& DocumentOrigin() const { return origin_; }
  const Origin* NamedFrom() const { return named_from_set_ ? &named_from_ : nullptr; }
  // True once, for the document's own opening, when the entity loader opens it.
  bool TakeOwnOpening();

  void NoteMissing(Missing missing);
  const std::vector<Missing>& MissingResources() const { return missing_; }
  // The reason recorded for `url`, or nullptr.
  const Missing* MissingFor(const std::string& url) const;

  // Memory ran out in a callback of the current load while `url` was read.
  // Safe to call from any callback, with or without a scope, and never
  // throws: it records what it can.
  static void NoteOutOfMemory(const char* url) noexcept;
  bool OutOfMemory() const { return out_of_memory_; }
  const std::string& OutOfMemoryUrl() const { return out_of_memory_url_; }

 private:
  LoadScope* outer_;
  bool remote_;
  Origin origin_;
  bool named_from_set_;
  Origin named_from_;
  bool own_opening_pending_;
  std::vector<Missing> missing_;
  bool out_of_memory_ = false;
  std::string out_of_memory_url_;
};

}  // namespace korvel::libxml
