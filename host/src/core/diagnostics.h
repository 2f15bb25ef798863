#pragma once
// Diagnostics no caller receives: one line each on standard error, never a secret.
#include <string_view>

namespace nivra {

class Diagnostics {
 public:
  virtual ~Diagnostics() = default;
  virtual void line(std::string_view text) = 0;
};

// Writes each line with a single write(2), so lines from several threads never interleave.
class StderrDiagnostics final : public Diagnostics {
 public:
  void line(std::string_view text) override;
};

Diagnostics& processDiagnostics();

}  // namespace nivra
