/*
 * Tracks the innermost load of each thread in a thread-local pointer. A scope saves the one it
 * finds, takes its place and puts it back on destruction, so scopes must end in reverse order on
 * the thread that made them.
 */
#include "platform/linux/xml/LibxmlLoadScope.h"

#include <utility>

#include "platform/linux/xml/LibxmlFetch.h"

namespace korvel::libxml {

namespace {

thread_local LoadScope* current_scope = nullptr;

}  // namespace

LoadScope::LoadScope(const std::string& name, const Origin* named_from, bool opened_by_loader)
    : outer_(current_scope),
      remote_(IsRemoteUrl(name)),
      origin_(remote_ ? OriginOf(name) : Origin()),
      named_from_set_(named_from != nullptr),
      named_from_(named_from != nullptr ? *named_from : Origin()),
      own_opening_pending_(opened_by_loader) {
  current_scope = this;
}

LoadScope::~LoadScope() { current_scope = outer_; }

LoadScope* LoadScope::Current() { return current_scope; }

bool LoadScope::TakeOwnOpening() { return std::exchange(own_opening_pending_, false); }

void LoadScope::NoteMissing(Missing missing) { missing_.push_back(std::move(missing)); }

// The pointer leads into missing_, so a later NoteMissing may leave it dangling.
const LoadScope::Missing* LoadScope::MissingFor(const std::string& url) const {
  for (const Missing& missing : missing_) {
    if (missing.url == url) return &missing;
  }
  return nullptr;
}

void LoadScope::NoteOutOfMemory(const char* url) noexcept {
  LoadScope* scope = current_scope;
  // The first report wins: the URL kept is the one where memory first ran out.
  if (scope == nullptr || scope->out_of_memory_) return;
  scope->out_of_memory_ = true;
  try {
    scope->out_of_memory_url_ = url != nullptr ? url : "";
  } catch (...) {
    // The flag alone still fails the load; only the name is lost.
  }
}

}  // namespace korvel::libxml
