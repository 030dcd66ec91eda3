#pragma once
// Runs a program to its end with an environment of the test's choosing and
// collects what it printed.
#include <map>
#include <string>
#include <vector>

namespace korvel::testing {

struct ProgramResult {
  int exit_status = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

// `environment` entries are added to (or replace those of) the test's own
// environment; an empty value removes the variable.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment = {});

}  // namespace korvel::testing
