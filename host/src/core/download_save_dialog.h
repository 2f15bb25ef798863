#pragma once
// The native save dialog as the downloads see it. The shell implements it with the platform's
// dialog; tests answer it themselves.
#include <filesystem>
#include <string>
#include <vector>

namespace nivra {

class SaveDialog {
 public:
  struct Request {
    std::string windowLabel;    // the UI window that asked (the dialog's parent)
    std::string title;
    std::string suggestedName;  // the proposed file name, already cleaned
    std::string filterName;
    std::vector<std::string> extensions;  // lower case, without the dot
  };
  struct Answer {
    enum class Kind { Path, Cancelled, NotAPath, Failed };
    Kind kind = Kind::Cancelled;
    std::filesystem::path path;  // with Path: the chosen file
    std::string error;           // with Failed: why the dialog could not run
  };

  virtual ~SaveDialog() = default;
  // Shows the dialog and waits for the user. Called on a worker thread, never on the window
  // thread.
  virtual Answer ask(const Request& request) = 0;
};

}  // namespace nivra
