#pragma once
// Runs a program to its end with an environment of the test's choosing and
// collects what it printed.
#include <map>
#include <string>
#include <vector>

namespace korvel::testing {

class TempFolder;

struct ProgramResult {
  int exit_status = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

// `environment` entries are added to (or replace those of) the test's own
// environment; an empty value removes the variable.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment = {});

// The environment of the product's programs run on private folders: HOME and
// the XDG folders under `home`, the folder settings cleared, and the data
// folder `data_path` (empty: the default under XDG_DATA_HOME).
std::map<std::string, std::string> PrivateHomeEnvironment(const TempFolder& home,
                                                          const std::string& data_path);

// A program left running while the test goes on; killed if the test ends first.
class BackgroundProgram {
 public:
  // Started in `working_folder`, or in the test's own when that is empty.
  BackgroundProgram(const std::string& program, const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& environment = {},
                    const std::string& working_folder = {});
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  bool Started() const { return pid_ > 0; }
  int Pid() const { return pid_; }
  // Waits up to `timeout_ms` for standard output to hold `text`; answers
  // whether it came. Everything read so far is in Output().
  bool WaitForOutput(const std::string& text, int timeout_ms);
  const std::string& Output() const { return out_; }
  void Signal(int number);
  // Waits up to `timeout_ms` for the program to end; its exit status, or -1
  // when it did not exit normally in time.
  int Wait(int timeout_ms);
  // Whether Wait saw the program end, by exit or by a signal.
  bool Ended() const { return reaped_; }
  // Whether the program is still running; one that ended is reaped.
  bool Running();
  // Closes our end of the program's standard output, as a reader that went
  // away does; what it writes from then on goes nowhere.
  void CloseOutput();

 private:
  int pid_ = -1;
  int out_fd_ = -1;
  std::string out_;
  bool reaped_ = false;
};

}  // namespace korvel::testing
