/*
 * Writes diagnostic lines to standard error, one line per call, through one process-wide
 * StderrDiagnostics.
 */
#include "core/diagnostics.h"

#include <unistd.h>

#include <string>

namespace nivra {

void StderrDiagnostics::line(std::string_view text) {
  std::string buffer(text);
  for (auto& c : buffer) {
    if (c == '\n' || c == '\r') c = ' ';  // one diagnostic, one line
  }
  buffer.push_back('\n');
  const char* data = buffer.data();
  std::size_t left = buffer.size();
  while (left > 0) {
    // Short writes are continued; a failed or zero-byte write silently drops the rest, since no
    // caller gets diagnostics.
    const ssize_t n = ::write(STDERR_FILENO, data, left);
    if (n <= 0) return;
    data += n;
    left -= static_cast<std::size_t>(n);
  }
}

Diagnostics& processDiagnostics() {
  static StderrDiagnostics diagnostics;
  return diagnostics;
}

}  // namespace nivra
