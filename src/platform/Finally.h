// try/finally: the cleanup that must run whether or not the work raised.
#pragma once

namespace orisonary {

// Runs Body, then Final, also when Body raises; Body's error then wins over
// one Final raises.
template <typename Body, typename Final>
void Finally(Body body, Final final) {
  try {
    body();
  } catch (...) {
    try {
      final();
    } catch (...) {
    }
    throw;
  }
  final();
}

}  // namespace orisonary
