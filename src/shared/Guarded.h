#pragma once
// Sequences of independent steps, as the programs' start-up and shut-down run
// them: a step that fails is abandoned where it failed and the next one runs.

namespace korvel {

// Runs `step`; whatever it raises is swallowed.
template <typename Step>
void Guarded(Step&& step) {
  try {
    step();
  } catch (...) {
  }
}

}  // namespace korvel
