#pragma once
// Port: the product's record store, which opens data files (".kvs").
#include <cstdint>
#include <memory>
#include <string>

#include "platform/cRecords.h"

namespace korvel {

class cDataFile {
 public:
  virtual ~cDataFile() = default;

  // Mode of Open.
  static constexpr std::int32_t kOpenExisting = 0;
  static constexpr std::int32_t kCreateIfMissing = 1;

  // The record set of `folder` + `file_name`, holding all its records. `mode`
  // says whether a missing file is an error or is created empty; `options` is
  // reserved and passed empty. Raises RaisedError when the file is missing (in
  // kOpenExisting mode), cannot be opened, or is not such a data file, which is
  // then left exactly as it was.
  virtual std::unique_ptr<cRecords> Open(const std::string& folder, const std::string& file_name,
                                         std::int32_t mode, const std::string& options) = 0;
};

}  // namespace korvel
